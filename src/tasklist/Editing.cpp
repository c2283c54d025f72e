// List editing: moving, removing, clearing and opening rows.
#include "app/Main.h"

#include <QAction>
#include <QToolButton>
#include <QTreeWidget>

namespace {

void swapRows(TMainForm& w, int a, int b)
{
    ltvItemData first;
    ltvItemData second;
    w.GetTaskRow(a, rfAll, first);
    w.GetTaskRow(b, rfAll, second);
    w.SetTaskRow(a, rfAll, second);
    w.SetTaskRow(b, rfAll, first);
}

} // namespace

void TMainForm::tbtnUpClick()
{
    if (ltvTask->selectedItems().isEmpty())
        return;
    for (int p = 1; p < rowCount(); ++p) {
        if (ltvTask->topLevelItem(p)->isSelected()) {
            swapRows(*this, p, p - 1);
            ltvTask->topLevelItem(p - 1)->setSelected(true);
            ltvTask->topLevelItem(p)->setSelected(false);
        }
    }
}

void TMainForm::tbtnDownClick()
{
    if (ltvTask->selectedItems().isEmpty())
        return;
    for (int p = rowCount() - 2; p >= 0; --p) {
        if (ltvTask->topLevelItem(p)->isSelected()) {
            swapRows(*this, p, p + 1);
            ltvTask->topLevelItem(p + 1)->setSelected(true);
            ltvTask->topLevelItem(p)->setSelected(false);
        }
    }
}

void TMainForm::tbtnRemoveClick()
{
    for (int p = rowCount() - 1; p >= 0; --p) {
        if (ltvTask->topLevelItem(p)->isSelected())
            delete ltvTask->takeTopLevelItem(p);
    }
    if (rowCount() == 0) {
        for (QToolButton* button : {tbtnUp, tbtnDown, tbtnRemove, tbtnClear, tbtnStart})
            button->setEnabled(false);
    }
}

void TMainForm::tbtnClearClick()
{
    for (int p = rowCount() - 1; p >= 0; --p)
        delete ltvTask->takeTopLevelItem(p);
    for (QToolButton* button : {tbtnUp, tbtnDown, tbtnRemove, tbtnClear, tbtnStart})
        button->setEnabled(false);
}

void TMainForm::ltvTaskKeyDown(int key, Qt::KeyboardModifiers)
{
    if (key == Qt::Key_Backspace)
        tbtnClearClick();
    else if (key == Qt::Key_Delete)
        tbtnRemoveClick();
}

void TMainForm::ppmTaskPopup()
{
    const bool selected = !ltvTask->selectedItems().isEmpty();
    Open1->setEnabled(selected);
    AddFiles1->setEnabled(true);
    AddDirectorys1->setEnabled(true);
    Remove1->setEnabled(selected);
    Clear1->setEnabled(rowCount() > 0);
}

void TMainForm::ltvTaskDblClick()
{
    for (int p = 0; p < rowCount(); ++p) {
        if (ltvTask->topLevelItem(p)->isSelected()) {
            ltvItemData row;
            GetTaskRow(p, rfInputFile, row);
            P.shellOpen(row.InputFile);
            return;
        }
    }
}
