// The main window's profile list and the encoder options built from the chosen profile.
#include "app/Main.h"

QStringList TMainForm::ListFilesWithExt(const QString&, const QString&) const
{
    return {};
}
void TMainForm::FillProfileList() {}
void TMainForm::cmbProfileChange() {}
QString TMainForm::profilePath() const
{
    return QString();
}
QString TMainForm::GetOutputSize(const QString&) const
{
    return QString();
}
QString TMainForm::BuildJoinOptions(const QString&) const
{
    return QString();
}
