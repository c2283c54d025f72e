// Adding inputs: the open dialog, folders, drops and the command line, and the media probe.
#include "app/Main.h"

void TMainForm::BuildInputExtensions() {}
void TMainForm::ProbeMedia(const QString&) {}
void TMainForm::AddTaskFile(const QString&) {}
void TMainForm::AddTaskFolder(const QString&) {}
bool TMainForm::IsSupportedFile(const QString&, const QStringList&) const
{
    return false;
}
void TMainForm::tbtnAddFileClick() {}
void TMainForm::tbtnAddDirClick() {}
void TMainForm::WMDropFiles(const QStringList&) {}
void TMainForm::TakeCommandLine(const QStringList&) {}
