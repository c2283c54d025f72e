// List editing: moving, removing, clearing and opening rows.
//
// The selection is read once, as one flag per row, from the selection model's ranges, and a
// changed selection is written back in one call: asking the view row by row (and selecting or
// deselecting one row at a time) costs time in proportion to the number of selected ranges, so
// a long list with every other row selected would take seconds instead of milliseconds. The
// list does not repaint while a handler rewrites it; it repaints once at the end.
#include "app/Main.h"
#include "tasklist/RowMoves.h"

#include <QAction>
#include <QItemSelection>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// Holds a widget's painting off for the lifetime of the guard, then repaints it once.
class NoRepaint
{
public:
    explicit NoRepaint(QWidget* widget) : m_widget(widget), m_was(widget->updatesEnabled())
    {
        m_widget->setUpdatesEnabled(false);
    }
    ~NoRepaint() { m_widget->setUpdatesEnabled(m_was); }
    NoRepaint(const NoRepaint&) = delete;
    NoRepaint& operator=(const NoRepaint&) = delete;

private:
    QWidget* m_widget;
    bool m_was;
};

// One flag per row: whether the row is selected.
QList<bool> selectedRows(const QTreeWidget* list)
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

// Makes the selection exactly the flagged rows; the current (focus) row stays where it is.
void setSelectedRows(QTreeWidget* list, const QList<bool>& flags)
{
    // Whole rows, one range per run of selected rows. The old selection is dropped first and
    // the new one then set from nothing: replacing one long selection by another in a single
    // call makes the selection model compare every old range with every new one.
    QItemSelection selection;
    const QAbstractItemModel* model = list->model();
    const int lastColumn = model->columnCount() - 1;
    for (int p = 0; p < flags.size(); ++p) {
        if (!flags[p])
            continue;
        int last = p;
        while (last + 1 < flags.size() && flags[last + 1])
            ++last;
        selection.append(QItemSelectionRange(model->index(p, 0), model->index(last, lastColumn)));
        p = last;
    }
    QItemSelectionModel* selectionModel = list->selectionModel();
    selectionModel->clearSelection();
    selectionModel->select(selection, QItemSelectionModel::Select);
}

void swapRows(TMainForm& w, int a, int b)
{
    ltvItemData first;
    ltvItemData second;
    w.GetTaskRow(a, rfAll, first);
    w.GetTaskRow(b, rfAll, second);
    w.SetTaskRow(a, rfAll, second);
    w.SetTaskRow(b, rfAll, first);
}

// Makes the exchanges of a move in their order, then moves the selection along.
void applyMove(TMainForm& w, const QList<bool>& selected, const RowMovePlan& plan)
{
    NoRepaint noRepaint(w.ltvTask);
    for (int p : plan.swaps)
        swapRows(w, p, p + 1);
    if (plan.selection != selected)
        setSelectedRows(w.ltvTask, plan.selection);
}

// Deletes the flagged rows; the others keep their order. The focus mark stays on its row; when
// its row goes, it moves to the nearest row left above it, or else to the nearest one below,
// as the list does when rows are deleted one by one from the bottom up.
//
// The rows are taken out all at once and the kept ones put back, rather than deleted one run
// at a time: every single deletion makes the model walk all the indexes it has ever kept for
// the selection, so with every other row of a long list selected the deletions one by one
// would take most of a second.
void removeRows(QTreeWidget* list, const QList<bool>& flags)
{
    NoRepaint noRepaint(list);
    const QModelIndex current = list->currentIndex();
    const int focusAfter = focusAfterRemoval(flags, current.isValid() ? current.row() : -1);

    list->selectionModel()->clearSelection();
    QList<QTreeWidgetItem*> items = list->invisibleRootItem()->takeChildren();
    QList<QTreeWidgetItem*> kept;
    kept.reserve(items.size());
    for (qsizetype p = 0; p < items.size(); ++p) {
        if (flags.value(p))
            delete items[p];
        else
            kept.append(items[p]);
    }
    list->addTopLevelItems(kept);
    if (focusAfter >= 0) {
        list->selectionModel()->setCurrentIndex(list->model()->index(focusAfter, 0),
                                                QItemSelectionModel::NoUpdate);
    }
}

void disableListButtons(TMainForm& w)
{
    for (QToolButton* button : {w.tbtnUp, w.tbtnDown, w.tbtnRemove, w.tbtnClear, w.tbtnStart})
        button->setEnabled(false);
}

} // namespace

void TMainForm::tbtnUpClick()
{
    const QList<bool> selected = selectedRows(ltvTask);
    if (!selected.contains(true))
        return;
    applyMove(*this, selected, planMoveUp(selected));
}

void TMainForm::tbtnDownClick()
{
    const QList<bool> selected = selectedRows(ltvTask);
    if (!selected.contains(true))
        return;
    applyMove(*this, selected, planMoveDown(selected));
}

void TMainForm::tbtnRemoveClick()
{
    const QList<bool> selected = selectedRows(ltvTask);
    if (selected.contains(true))
        removeRows(ltvTask, selected);
    if (rowCount() == 0)
        disableListButtons(*this);
}

void TMainForm::tbtnClearClick()
{
    ltvTask->clear();
    disableListButtons(*this);
}

void TMainForm::ltvTaskKeyDown(int key, Qt::KeyboardModifiers)
{
    // The buttons' actions, whether or not the buttons are enabled; the key goes on to the list.
    if (key == Qt::Key_Backspace)
        tbtnClearClick();
    else if (key == Qt::Key_Delete)
        tbtnRemoveClick();
}

void TMainForm::ppmTaskPopup()
{
    const bool selected = selectedRows(ltvTask).contains(true);
    Open1->setEnabled(selected);
    AddFiles1->setEnabled(true);
    AddDirectorys1->setEnabled(true);
    Remove1->setEnabled(selected);
    Clear1->setEnabled(rowCount() > 0);
}

void TMainForm::ltvTaskDblClick()
{
    const QList<bool> selected = selectedRows(ltvTask);
    const qsizetype first = selected.indexOf(true);
    if (first < 0)
        return;
    ltvItemData row;
    GetTaskRow(int(first), rfInputFile, row);
    openWithShell(row.InputFile);
}
