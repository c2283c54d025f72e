// List editing: moving, removing, clearing and opening rows, sorting, and Undo.
//
// The selection is read once, as one flag per row, and a changed selection is written back in
// one call (see ListSelection.h). The list does not repaint while a handler rewrites it; it
// repaints once at the end. Every move, removal, clear and sort is recorded in the list's Undo
// steps.
#include "app/Main.h"
#include "tasklist/ListEditing.h"
#include "tasklist/ListSelection.h"
#include "tasklist/RowMoves.h"
#include "tasklist/TaskListUndo.h"
#include "tasklist/TaskListView.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>
#include <QTreeWidget>
#include <numeric>

namespace {

TaskListView& view(TMainForm& w)
{
    return *TaskListView::of(w.ltvTask);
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
    const int current = currentRow(w.ltvTask);
    QList<int> order(selected.size());
    std::iota(order.begin(), order.end(), 0);
    {
        ListRepaintPause pause(w.ltvTask);
        for (int p : plan.swaps) {
            swapRows(w, p, p + 1);
            std::swap(order[p], order[p + 1]);
        }
        if (plan.selection != selected)
            setSelectedRowFlags(w.ltvTask, plan.selection);
    }
    view(w).recordReorder(order, selected, current);
}

void disableListButtons(TMainForm& w)
{
    for (QToolButton* button : {w.tbtnUp, w.tbtnDown, w.tbtnRemove, w.tbtnClear, w.tbtnStart})
        button->setEnabled(false);
}

} // namespace

void TMainForm::tbtnUpClick()
{
    const QList<bool> selected = selectedRowFlags(ltvTask);
    if (!selected.contains(true))
        return;
    applyMove(*this, selected, planMoveUp(selected));
}

void TMainForm::tbtnDownClick()
{
    const QList<bool> selected = selectedRowFlags(ltvTask);
    if (!selected.contains(true))
        return;
    applyMove(*this, selected, planMoveDown(selected));
}

void TMainForm::tbtnRemoveClick()
{
    const QList<bool> selected = selectedRowFlags(ltvTask);
    if (selected.contains(true))
        view(*this).removeRows(selected);
    if (rowCount() == 0) {
        disableListButtons(*this);
        showWelcomeIfEmpty(*this);
    }
}

void TMainForm::tbtnClearClick()
{
    view(*this).clearRows();
    disableListButtons(*this);
    showWelcomeIfEmpty(*this);
}

void TMainForm::ltvTaskKeyDown(int key, Qt::KeyboardModifiers shift)
{
    // While a job runs the list can be read but not edited.
    if (view(*this).isReadOnly())
        return;
    // The buttons' actions, whether or not the buttons are enabled; the key goes on to the list.
    const bool ctrl = shift & Qt::ControlModifier;
    if (ctrl && key == Qt::Key_Up)
        tbtnUpClick();
    else if (ctrl && key == Qt::Key_Down)
        tbtnDownClick();
    else if (ctrl && key == Qt::Key_Z)
        undoListChange(*this);
    else if (key == Qt::Key_Backspace)
        tbtnClearClick();
    else if (key == Qt::Key_Delete)
        tbtnRemoveClick();
}

void TMainForm::ppmTaskPopup()
{
    const bool selected = selectedRowFlags(ltvTask).contains(true);
    Open1->setEnabled(selected);
    AddFiles1->setEnabled(true);
    AddDirectorys1->setEnabled(true);
    Remove1->setEnabled(selected);
    Clear1->setEnabled(rowCount() > 0);
    for (const char* name : {"SortByName1", "SortByTime1"}) {
        if (QAction* sort = ppmTask->findChild<QAction*>(QLatin1String(name)))
            sort->setEnabled(rowCount() > 1);
    }
    if (QAction* undo = ppmTask->findChild<QAction*>(QStringLiteral("Undo1")))
        undo->setEnabled(view(*this).undoSteps().canUndo());
}

void TMainForm::ltvTaskDblClick()
{
    const QList<bool> selected = selectedRowFlags(ltvTask);
    const qsizetype first = selected.indexOf(true);
    if (first < 0)
        return;
    ltvItemData row;
    GetTaskRow(int(first), rfInputFile, row);
    openWithShell(row.InputFile);
}

void ppmTaskListAction(TMainForm& w, const QString& action)
{
    if (view(w).isReadOnly())
        return;
    if (action == QLatin1String("SortByName1"))
        view(w).sortByName();
    else if (action == QLatin1String("SortByTime1"))
        view(w).sortByRecordingTime();
    else if (action == QLatin1String("Undo1"))
        undoListChange(w);
}

bool undoListChange(TMainForm& w)
{
    if (!view(w).undo())
        return false;
    if (w.rowCount() > 0)
        w.enableListButtonsIfRows();
    else
        disableListButtons(w);
    showWelcomeIfEmpty(w);
    return true;
}

void showWelcomeIfEmpty(TMainForm& w)
{
    const bool empty = w.rowCount() == 0;
    if (empty == w.panltvTask->isHidden()) {
        w.panltvTask->setVisible(empty);
        if (empty)
            w.fitWelcomePanel();
    }
}
