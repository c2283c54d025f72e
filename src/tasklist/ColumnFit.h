#pragma once

#include <QList>
#include <QObject>

class QTreeWidget;

// Keeps the four columns of the task list filling its width. Owned by the list (a child of
// it): it follows the list's resizes and the user's drags of a column's edge.
class ColumnFit final : public QObject
{
    Q_OBJECT

public:
    explicit ColumnFit(QTreeWidget* list);

    // The list's viewport has its new width: every column takes its share of the change.
    void ltvTaskResize();
    // The widths of the four columns as they are now.
    QList<int> columnWidths() const;

    // The width of the list's viewport at its last resize (the designed columns' sum, 670,
    // until the list is first shown).
    int FListWidth = 670;
    // Where the rule measures from: the column widths and the viewport width of the first
    // show, or of the user's last drag of a column's edge. Every resize shares out the whole
    // change since then, so rounding never adds up over many small resizes.
    QList<int> FColumnBase;
    int FListBase = 0;
    // True while the rule itself sets the widths, so its own changes are no user's drag.
    bool FFittingColumns = false;

private:
    void columnDragged();

    QTreeWidget* m_list;
};
