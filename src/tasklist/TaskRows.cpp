// Task rows: moving one row between the list and an ltvItemData record, the time text, and the
// columns following the list's width.
#include "app/Main.h"
#include "tasklist/ColumnFit.h"
#include "tasklist/ListEditing.h"
#include "tasklist/TimeText.h"

#include <QToolButton>
#include <QTreeWidget>
#include <array>

namespace {

// The caption is column 0; sub-item n is stored in column n + 1 (only 0 to 2 have a visible
// column; the item keeps the others as data of its own columns past the header's end).
constexpr int captionColumn = 0;
int subItemColumn(int n)
{
    return n + 1;
}

std::array<QString*, TaskRowSubItems> textFields(ltvItemData& row)
{
    return {&row.LengthText, &row.SizeText,  &row.Status,    &row.BaseName,  &row.Reserved4,
            &row.Reserved5,  &row.Reserved6, &row.Reserved7, &row.Reserved8, &row.Reserved9};
}

double* valueField(ltvItemData& row, int n)
{
    switch (n) {
    case 0:
        return &row.Duration;
    case 5:
        return &row.ReservedValue5;
    case 6:
        return &row.ReservedValue6;
    case 7:
        return &row.ReservedValue7;
    case 8:
        return &row.ReservedValue8;
    case 9:
        return &row.ReservedValue9;
    default:
        return nullptr;
    }
}

} // namespace

int TMainForm::rowCount() const
{
    return ltvTask->topLevelItemCount();
}

int TMainForm::appendEmptyRow()
{
    auto* item = new QTreeWidgetItem(ltvTask);
    // A row can be dragged to another place in the list; nothing is dropped onto a row.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
    for (int n = 0; n < TaskRowSubItems; ++n)
        item->setText(subItemColumn(n), QString());
    return ltvTask->topLevelItemCount() - 1;
}

void TMainForm::enableListButtonsIfRows()
{
    if (rowCount() > 0) {
        for (QToolButton* button : {tbtnUp, tbtnDown, tbtnRemove, tbtnClear, tbtnStart})
            button->setEnabled(true);
    }
    // An add that added nothing (a cancelled dialog, a drop of files it could not take) leaves
    // the welcome panel over the empty list.
    showWelcomeIfEmpty(*this);
}

void TMainForm::GetTaskRow(int index, int field, ltvItemData& row) const
{
    const QTreeWidgetItem* item = ltvTask->topLevelItem(index);
    if (!item)
        return;
    auto texts = textFields(row);
    auto readSub = [&](int n) {
        *texts[size_t(n)] = item->text(subItemColumn(n));
        if (double* value = valueField(row, n))
            *value = ::TimeTextToSeconds(*texts[size_t(n)]);
    };
    if (field == rfAll) {
        row.InputFile = item->text(captionColumn);
        for (int n = 0; n < TaskRowSubItems; ++n)
            *texts[size_t(n)] = item->text(subItemColumn(n));
        for (int n = 0; n < TaskRowSubItems; ++n) {
            if (double* value = valueField(row, n))
                *value = ::TimeTextToSeconds(*texts[size_t(n)]);
        }
    } else if (field == rfInputFile) {
        row.InputFile = item->text(captionColumn);
    } else if (field >= 0 && field < TaskRowSubItems) {
        readSub(field);
    }
}

void TMainForm::SetTaskRow(int index, int field, ltvItemData row)
{
    QTreeWidgetItem* item = ltvTask->topLevelItem(index);
    if (!item)
        return;
    auto texts = textFields(row);
    if (field == rfAll) {
        item->setText(captionColumn, row.InputFile);
        item->setToolTip(captionColumn, row.InputFile);
        for (int n = 0; n < TaskRowSubItems; ++n)
            item->setText(subItemColumn(n), *texts[size_t(n)]);
    } else if (field == rfInputFile) {
        item->setText(captionColumn, row.InputFile);
        item->setToolTip(captionColumn, row.InputFile);
    } else if (field >= 0 && field < TaskRowSubItems) {
        item->setText(subItemColumn(field), *texts[size_t(field)]);
    }
}

QString TMainForm::SecondsToTimeText(double seconds) const
{
    return ::SecondsToTimeText(seconds);
}

double TMainForm::TimeTextToSeconds(const QString& text) const
{
    return ::TimeTextToSeconds(text);
}

ColumnFit* TMainForm::columnFit() const
{
    return ltvTask->findChild<ColumnFit*>(QString(), Qt::FindDirectChildrenOnly);
}

void TMainForm::ltvTaskResize()
{
    columnFit()->ltvTaskResize();
}

void TMainForm::fitWelcomePanel()
{
    panltvTask->setGeometry(ltvTask->contentsRect());
    panltvTask->raise();
}
