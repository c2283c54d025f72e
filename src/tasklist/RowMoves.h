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

// Where the focus mark goes when the flagged rows are deleted: it stays on its row when that is
// kept; otherwise it goes to the nearest kept row above, or else to the nearest kept row below
// (as the list moves it when rows are deleted one by one from the bottom up). Returns that
// row's position among the kept rows, or -1 when no row is kept or there was no focus row.
int focusAfterRemoval(const QList<bool>& removed, int focus);
