#pragma once

#include "app/DialogWindow.h"

// The Settings dialog: its controls are the live copy of the general preferences.
class TSettingForm : public DialogWindow
{
    Q_OBJECT

public:
    explicit TSettingForm(TMainForm& mainForm);
};
