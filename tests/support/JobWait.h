#pragma once

// Waiting for the window's job, which runs on the event loop: Start and the window's stages
// return at once, and a test serves events until what it looks at has happened.

#include "app/Main.h"

#include <QTest>
#include <QToolButton>

// The longest a test waits for a job of the test encoder or of a few short clips: far more
// than one takes even under a sanitizer on a loaded machine, so only a job that never ends
// meets it.
inline constexpr int kJobLimitMs = 180000;

// Serves events until the window's job has ended and the window has shown its end (its boxes
// answered, Stop disabled again). True at once when the window began no job.
[[nodiscard]] inline bool waitForJobEnd(TMainForm& w, int limitMs = kJobLimitMs)
{
    return QTest::qWaitFor(
        [&] {
            const Job* job = w.job();
            return !job || (job->hasFinished() && !w.tbtnStop->isEnabled());
        },
        limitMs);
}

// Serves events until the encoder run that the window's job started last has ended and been
// released.
[[nodiscard]] inline bool waitForRun(TMainForm& w, int limitMs = kJobLimitMs)
{
    return QTest::qWaitFor([&] { return !w.job() || !w.job()->FEncoder; }, limitMs);
}
