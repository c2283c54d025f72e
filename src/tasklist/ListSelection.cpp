#include "tasklist/ListSelection.h"

#include <QItemSelection>
#include <QTreeWidget>

QList<bool> selectedRowFlags(const QTreeWidget* list)
{
    QList<bool> flags(list->topLevelItemCount(), false);
    const QItemSelection selection = list->selectionModel()->selection();
    for (const QItemSelectionRange& range : selection) {
        if (range.parent().isValid() || range.left() > 0 || range.right() < 0)
            continue;
        const int last = std::min(range.bottom(), int(flags.size()) - 1);
        for (int p = std::max(range.top(), 0); p <= last; ++p)
            flags[p] = true;
    }
    return flags;
}

void setSelectedRowFlags(QTreeWidget* list, const QList<bool>& flags)
{
    // Whole rows, one range per run of selected rows. The old selection is dropped first and
    // the new one then set from nothing: replacing one long selection by another in a single
    // call makes the selection model compare every old range with every new one.
    QItemSelection selection;
    const QAbstractItemModel* model = list->model();
    const int lastColumn = model->columnCount() - 1;
    const int rows = std::min(int(flags.size()), list->topLevelItemCount());
    for (int p = 0; p < rows; ++p) {
        if (!flags[p])
            continue;
        int last = p;
        while (last + 1 < rows && flags[last + 1])
            ++last;
        selection.append(QItemSelectionRange(model->index(p, 0), model->index(last, lastColumn)));
        p = last;
    }
    QItemSelectionModel* selectionModel = list->selectionModel();
    selectionModel->clearSelection();
    selectionModel->select(selection, QItemSelectionModel::Select);
}

int currentRow(const QTreeWidget* list)
{
    const QModelIndex current = list->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void setCurrentRow(QTreeWidget* list, int row)
{
    if (row < 0 || row >= list->topLevelItemCount())
        return;
    list->selectionModel()->setCurrentIndex(list->model()->index(row, 0),
                                            QItemSelectionModel::NoUpdate);
}

ListRepaintPause::ListRepaintPause(QWidget* widget)
    : m_widget(widget), m_was(widget->updatesEnabled())
{
    m_widget->setUpdatesEnabled(false);
}

ListRepaintPause::~ListRepaintPause()
{
    m_widget->setUpdatesEnabled(m_was);
}
