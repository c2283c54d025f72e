#pragma once

#include "app/DialogWindow.h"
#include "platform/IniFile.h"
#include "preferences/OverwritePolicy.h"

#include <QString>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

// The Settings dialog. Its controls are the live copy of the general preferences: they are
// loaded from "Preferences.ini" once, when the dialog is created, and the job reads them
// straight from here. OK stores them (and the output file goes to the main window), Cancel
// brings back what they held when the dialog was shown, the close box keeps the edits for
// this run without storing them.
class TSettingForm : public DialogWindow
{
    Q_OBJECT

public:
    explicit TSettingForm(TMainForm& mainForm);

    QLabel* labOutputFile = nullptr;
    QLineEdit* edtOutputFile = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QLabel* labTempDir = nullptr;
    QLineEdit* edtTempDir = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    QFrame* bvlDivider = nullptr;
    QCheckBox* chkOpenDir = nullptr;
    QCheckBox* chkExit = nullptr;
    QCheckBox* chkTurnoff = nullptr;
    QGroupBox* gpbOverWrite = nullptr;
    QRadioButton* rdbAsk = nullptr;
    QRadioButton* rdbOverWrite = nullptr;
    QRadioButton* rdbRename = nullptr;
    QPushButton* btnDefault = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    // Reads the general settings of section "Main" into the controls.
    void LoadPreferences();
    // Writes the general settings from the controls to section "Main", every key every time.
    void SavePreferences();

    void btnOKClick();
    void btnCancelClick();
    void btnDefaultClick();
    void SpeedButton1Click();
    void SpeedButton2Click();

    // The policy the three radio buttons hold.
    OverwritePolicy overwritePolicy() const;
    // Applies the three stored values to the radio buttons (see overwritePolicyOf).
    void setOverwritePolicy(bool ask, bool overwrite, bool rename);

protected:
    void FormShow() override;

private:
    // The controls' values at the moment the dialog was shown; Cancel puts them back.
    struct Snapshot
    {
        QString outputFile;
        QString tempDir;
        bool openDir = false;
        bool exit = false;
        bool turnOff = false;
        bool ask = false;
        bool overwrite = false;
        bool rename = false;
    };

    void buildControls();
    void connectHandlers();
    IniFile preferences() const;
    // Runs one handler of this dialog inside the error guard, with messages owned by the
    // dialog (the main window is disabled while the dialog is shown).
    template <class Handler> void handle(Handler&& handler);

    Snapshot FSnapshot;
};
