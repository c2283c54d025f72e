/*
 * Computes row moves and focus on flag lists alone: the exchanges that move the selected rows one
 * place, and the kept-row index the focus goes to after a deletion.
 */
#include "tasklist/RowMoves.h"

#include <algorithm>

RowMovePlan planMoveUp(const QList<bool>& selected)
{
    RowMovePlan plan{{}, selected};
    QList<bool>& sel = plan.selection;
    // Walking down, a row that moved up has freed its old slot before the row below is met:
    // [F,T,T] gives swaps 0 then 1 and selection [T,T,F].
    for (qsizetype p = 1; p < sel.size(); ++p) {
        if (sel[p]) {
            plan.swaps.append(int(p - 1));
            sel[p - 1] = true;
            sel[p] = false;
        }
    }
    return plan;
}

RowMovePlan planMoveDown(const QList<bool>& selected)
{
    RowMovePlan plan{{}, selected};
    QList<bool>& sel = plan.selection;
    for (qsizetype p = sel.size() - 2; p >= 0; --p) {
        if (sel[p]) {
            plan.swaps.append(int(p));
            sel[p + 1] = true;
            sel[p] = false;
        }
    }
    return plan;
}

int focusAfterRemoval(const QList<bool>& removed, int focus)
{
    const int rows = int(removed.size());
    if (focus < 0 || focus >= rows)
        return -1;
    int row = focus;
    while (row >= 0 && removed[row])
        --row;
    if (row < 0) {
        row = focus;
        while (row < rows && removed[row])
            ++row;
        if (row == rows)
            return -1;
    }
    // Counts the kept rows above it: with removed [F,T,F], focus 1 falls back to row 0 and gives
    // 0, while focus 2 stays and gives 1.
    return int(std::count(removed.begin(), removed.begin() + row, false));
}
