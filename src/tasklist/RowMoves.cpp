#include "tasklist/RowMoves.h"

RowMovePlan planMoveUp(const QList<bool>& selected)
{
    RowMovePlan plan{{}, selected};
    QList<bool>& sel = plan.selection;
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
