// List editing: moving, removing, clearing and opening rows.
#include "app/Main.h"

void TMainForm::tbtnUpClick() {}
void TMainForm::tbtnDownClick() {}
void TMainForm::tbtnRemoveClick() {}
void TMainForm::tbtnClearClick() {}
void TMainForm::ltvTaskKeyDown(int, Qt::KeyboardModifiers) {}
void TMainForm::ppmTaskPopup() {}
void TMainForm::ltvTaskDblClick() {}
