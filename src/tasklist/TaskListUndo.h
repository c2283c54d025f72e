#pragma once

#include <QList>
#include <QObject>
#include <deque>
#include <memory>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

// The steps that Undo takes back in the task list, newest last, at most `Depth` of them.
//
// A step keeps no copy of the list: a reorder (a move, a drag, a sort) keeps the new order as
// the old positions of the rows, and a removal (Remove, Clear) keeps the removed rows
// themselves with their positions, so a step costs a few bytes per row and the rows it gives
// back are exactly those that went. Rows are only ever appended between two edits, so each
// step still applies to the rows at the top of the list that it was made on.
class TaskListUndo : public QObject
{
    Q_OBJECT

public:
    static constexpr int Depth = 50;

    explicit TaskListUndo(QTreeWidget* list);
    ~TaskListUndo() override;

    // A reorder of the list's first order.size() rows (old positions from the top), with the
    // selection and focus row before it.
    void recordReorder(const QList<int>& order, const QList<bool>& selectionBefore,
                       int currentBefore);
    // Rows taken out of the list (ownership passes here), each with its position before the
    // removal, in increasing order; with the selection and focus row before it.
    void recordRemoval(const QList<int>& positions, std::vector<QTreeWidgetItem*> items,
                       const QList<bool>& selectionBefore, int currentBefore);

    bool canUndo() const { return !m_steps.empty(); }
    int steps() const { return int(m_steps.size()); }
    // Takes back the newest step: the rows, their order, the selection and the focus row are
    // as before it. False when there is nothing to take back.
    bool undo();
    void clear();

signals:
    // Undo became possible or impossible.
    void availabilityChanged(bool canUndo);

private:
    struct Step;
    void push(std::unique_ptr<Step> step);

    QTreeWidget* m_list;
    std::deque<std::unique_ptr<Step>> m_steps;
};
