#pragma once

#include <QList>

// The columns follow the list's width: a width change D is shared out 0.49, 0.17, 0.15 and
// 0.19 over the four columns, each share rounded on its own (halves to even).
QList<int> distributeWidthChange(const QList<int>& widths, int delta);

// The widths for a list that has grown by delta since the columns were base: each column
// gets its share of delta as above. Should the rounding give more than delta in all, the last
// column gives back the excess, so columns that filled the list never need a scroll bar.
QList<int> fitColumns(const QList<int>& base, int delta);
