#include "profiles/OutputSettings.h"

TopSettingForm::TopSettingForm(TMainForm& mainForm) : DialogWindow(mainForm)
{
    setObjectName(QStringLiteral("opSettingForm"));
    setWindowTitle(QStringLiteral("Output Settings"));
}
