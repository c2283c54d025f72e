/*
 * Keeps a bounded stack of task-list edits to undo. Each Step is either a reorder (order filled)
 * or a removal (positions and the removed items), with the selection and current row from before.
 * push drops the oldest steps past Depth and signals only when undo becomes available; undo pops
 * the newest step, puts the rows back with repainting paused, then restores the selection and
 * current row.
 */
#include "tasklist/TaskListUndo.h"

#include "tasklist/ListSelection.h"

#include <QTreeWidget>

struct TaskListUndo::Step
{
    QList<int> order;     // a reorder: the new order as old positions
    QList<int> positions; // a removal: where the rows stood
    // Owned by the step while it is stored: a step dropped past Depth or by clear deletes its
    // rows.
    std::vector<std::unique_ptr<QTreeWidgetItem>> items;
    QList<bool> selection;
    int current = -1;
};

TaskListUndo::TaskListUndo(QTreeWidget* list) : QObject(list), m_list(list)
{
    setObjectName(QStringLiteral("taskListUndo"));
}

TaskListUndo::~TaskListUndo() = default;

void TaskListUndo::push(std::unique_ptr<Step> step)
{
    const bool was = canUndo();
    m_steps.push_back(std::move(step));
    while (int(m_steps.size()) > Depth)
        m_steps.pop_front();
    if (!was)
        emit availabilityChanged(true);
}

void TaskListUndo::recordReorder(const QList<int>& order, const QList<bool>& selectionBefore,
                                 int currentBefore)
{
    auto step = std::make_unique<Step>();
    step->order = order;
    step->selection = selectionBefore;
    step->current = currentBefore;
    push(std::move(step));
}

void TaskListUndo::recordRemoval(const QList<int>& positions, std::vector<QTreeWidgetItem*> items,
                                 const QList<bool>& selectionBefore, int currentBefore)
{
    auto step = std::make_unique<Step>();
    step->positions = positions;
    for (QTreeWidgetItem* item : items)
        step->items.emplace_back(item);
    step->selection = selectionBefore;
    step->current = currentBefore;
    push(std::move(step));
}

bool TaskListUndo::undo()
{
    if (m_steps.empty())
        return false;
    std::unique_ptr<Step> step = std::move(m_steps.back());
    m_steps.pop_back();

    ListRepaintPause pause(m_list);
    m_list->selectionModel()->clearSelection();
    if (!step->items.empty()) {
        // Each row back at its old position, from the top, so the positions hold as they fill.
        for (size_t k = 0; k < step->items.size(); ++k) {
            // The clamp keeps a position past the present end in range: that row goes last.
            const int at = std::min(step->positions[qsizetype(k)], m_list->topLevelItemCount());
            m_list->insertTopLevelItem(at, step->items[k].release());
        }
    } else {
        // The rows now at position p came from order[p]: each goes back there.
        const qsizetype n = step->order.size();
        // A list now shorter than the recorded order keeps its rows as they are; the selection and
        // current row are still restored.
        if (n <= m_list->topLevelItemCount()) {
            QList<QTreeWidgetItem*> all = m_list->invisibleRootItem()->takeChildren();
            QList<QTreeWidgetItem*> back = all;
            for (qsizetype p = 0; p < n; ++p)
                back[step->order[p]] = all[p];
            m_list->addTopLevelItems(back);
        }
    }
    // After the rows are back, since the flags and the current row count positions from before the
    // edit.
    setSelectedRowFlags(m_list, step->selection);
    setCurrentRow(m_list, step->current);
    if (m_steps.empty())
        emit availabilityChanged(false);
    return true;
}

void TaskListUndo::clear()
{
    // No signal when already empty, as push and undo signal only a change of availability.
    if (m_steps.empty())
        return;
    m_steps.clear();
    emit availabilityChanged(false);
}
