// The progress display during a job: the lock of the window and the job timer.
#include "app/Main.h"

void TMainForm::LockControls() {}
void TMainForm::UnlockControls() {}
void TMainForm::timerTimeTimer() {}
