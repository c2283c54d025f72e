#pragma once

#include <QList>

// Moving the selected rows of the task list one place up or down.
//
// The rows are walked in the direction of the move (from the top for Up, from the bottom for
// Down); every selected row met is exchanged with its neighbour on that side, and the selection
// goes with it: the neighbour's position becomes selected, the row's old position loses its
// selection. A block of adjacent selected rows therefore moves as a whole, and a row already at
// the edge it moves towards stays where it is.
struct RowMovePlan
{
    // The exchanges, in the order they are made: an entry p exchanges the rows at positions p
    // and p + 1.
    QList<int> swaps;
    // The selection afterwards, one flag per position.
    QList<bool> selection;
};

RowMovePlan planMoveUp(const QList<bool>& selected);
RowMovePlan planMoveDown(const QList<bool>& selected);
