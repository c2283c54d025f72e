#pragma once

#include <QList>

class QTreeWidget;
class QWidget;

// The task list's selection as one flag per row, read and written in one pass each.
//
// The selection is read from the selection model's ranges and written back in one call: asking
// the view row by row (and selecting or deselecting one row at a time) costs time in proportion
// to the number of selected ranges, so a long list with every other row selected would take
// seconds instead of milliseconds.

// One flag per row: whether the row is selected.
QList<bool> selectedRowFlags(const QTreeWidget* list);

// Makes the selection exactly the flagged rows (rows past the flags are not selected); the
// current (focus) row stays where it is.
void setSelectedRowFlags(QTreeWidget* list, const QList<bool>& flags);

// The focus row, or -1.
int currentRow(const QTreeWidget* list);
// Puts the focus mark on a row without changing the selection; -1 or a row past the end
// leaves it where it is.
void setCurrentRow(QTreeWidget* list, int row);

// Holds a widget's painting off while it lives, then lets it paint again (once, at the next
// message pump).
class ListRepaintPause
{
public:
    explicit ListRepaintPause(QWidget* widget);
    ~ListRepaintPause();
    ListRepaintPause(const ListRepaintPause&) = delete;
    ListRepaintPause& operator=(const ListRepaintPause&) = delete;

private:
    QWidget* m_widget;
    bool m_was;
};
