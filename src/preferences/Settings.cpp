#include "preferences/Settings.h"

TSettingForm::TSettingForm(TMainForm& mainForm) : DialogWindow(mainForm)
{
    setObjectName(QStringLiteral("SettingForm"));
    setWindowTitle(QStringLiteral("Settings"));
}
