// The encoder runner: one run of the encoder, its output turned into the progress display.
#include "app/Main.h"

bool TMainForm::RunEncoder(const QString&, Stage)
{
    return false;
}
void TMainForm::TerminateEncoder() {}
