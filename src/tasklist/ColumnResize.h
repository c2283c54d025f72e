#pragma once

#include <QList>

// The columns follow the list's width: a width change D is shared out 0.49, 0.17, 0.15 and
// 0.19 over the four columns, each share rounded on its own (halves to even).
QList<int> distributeWidthChange(const QList<int>& widths, int delta);
