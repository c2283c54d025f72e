#pragma once

#include <QString>

class TMainForm;

// The task list's actions beyond the toolbar's, for the main window's menu and keys.

// Runs the popup menu's entry named `action`: "SortByName1", "SortByTime1" or "Undo1".
void ppmTaskListAction(TMainForm& w, const QString& action);

// Takes back the list's last reorder or removal, then sets the buttons and the welcome panel
// for the rows it gave back. False when there was nothing to take back.
bool undoListChange(TMainForm& w);

// The welcome panel covers the list exactly while it has no rows.
void showWelcomeIfEmpty(TMainForm& w);
