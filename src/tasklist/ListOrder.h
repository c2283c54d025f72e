#pragma once

#include <QDateTime>
#include <QList>
#include <QStringList>

// New orders of the task list's rows, as plain functions: each gives the order afterwards as
// the old positions of the rows, from the top: {2, 0, 1} puts the old third row first.

// Dropping the selected rows (flags, one per row) before the row at `destination` (0 to the
// row count; the count drops them at the end): the selected rows, in their order, stand
// together there; the others keep their order around them. A destination inside the dragged
// block, or right after it, leaves every row where it is.
QList<int> orderAfterDrop(const QList<bool>& selected, int destination);

// The positions of the selected rows after a reorder: the selection travels with its rows.
QList<bool> selectionAfterReorder(const QList<bool>& selected, const QList<int>& order);

// Whether an order leaves every row where it is.
bool isIdentityOrder(const QList<int>& order);

// The order of rows by their paths' file names in natural order (the whole path breaks ties).
QList<int> orderByName(const QStringList& paths);

// The order of rows by time, earliest first; rows without a time go last; ties by name.
QList<int> orderByTime(const QList<QDateTime>& times, const QStringList& paths);
