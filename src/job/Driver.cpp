// The job driver: Start, Stop, and the output file's Browse and Open buttons.
#include "app/Main.h"

void TMainForm::tbtnStartClick() {}
void TMainForm::tbtnStopClick() {}
void TMainForm::bbtnBrowserClick() {}
void TMainForm::bbtnOpenClick() {}
