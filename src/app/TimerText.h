#pragma once

#include <QtGlobal>

// The figures of the job timer, apart from the window that shows them.

// The whole seconds a job has run, from its monotonic clock in milliseconds. The timer ticks
// once a second, so a tick normally reads close to a whole second; the nearest one is taken,
// which keeps a tick that arrives a little early from showing the second before. A tick that
// comes late (the window was busy and missed ticks) shows the time that really passed.
int elapsedJobSeconds(qint64 clockMs);

// The estimate of the seconds still needed when elapsedSeconds have passed and the total
// progress bar stands at totalPercent (0 to 100): elapsed / (P / 100) - elapsed, rounded to
// the nearest whole number with halves to the even neighbour. At 0 % nothing can be estimated
// and lastEstimate is kept.
int estimateRemainingSeconds(int elapsedSeconds, int totalPercent, int lastEstimate);
