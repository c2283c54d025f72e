#pragma once

#include "app/DialogWindow.h"

// The Output Settings dialog: the loaded profile's choice lists, adjustable for this run.
class TopSettingForm : public DialogWindow
{
    Q_OBJECT

public:
    explicit TopSettingForm(TMainForm& mainForm);
};
