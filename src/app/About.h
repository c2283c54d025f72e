#pragma once

#include "app/DialogWindow.h"

class QLabel;
class QPushButton;

// The About window: the product name, its version and one line about the program.
class TAboutForm : public DialogWindow
{
    Q_OBJECT

public:
    explicit TAboutForm(TMainForm& mainForm);

    QLabel* labProduct = nullptr;
    QLabel* labVersion = nullptr;
    QLabel* labAbout = nullptr;
    QPushButton* btnOK = nullptr;

protected:
    void FormShow() override;
};
