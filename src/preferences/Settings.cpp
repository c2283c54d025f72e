/*
 * Builds the Settings dialog by hand with fixed geometry, routes each button's click through the
 * dialog's error guard, and moves the general preferences between the controls and the "Main"
 * section of the preferences file. The constructor builds, connects and then loads, so the
 * controls hold stored values before the dialog is first shown. FormShow pulls in the main
 * window's output file and records a snapshot. OK pushes the output file back and saves every key,
 * Cancel restores the snapshot, and Load Default fills the controls from the "Default" section
 * without saving. Loading, defaults and Cancel set the overwrite radios through
 * setOverwritePolicy, which can leave all three cleared.
 */
#include "preferences/Settings.h"

#include "app/Main.h"
#include "app/OutputFile.h"
#include "app/Remembered.h"
#include "common/Paths.h"
#include "platform/Guard.h"
#include "platform/IniFile.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>
#include <algorithm>

#include <utility>

namespace {

// "Main" and "Default" are section names. The other strings are key names, and both sections use
// the same keys.
const QString kMain = QStringLiteral("Main");
const QString kDefault = QStringLiteral("Default");
const QString kOutputFile = QStringLiteral("Output File");
const QString kTempDir = QStringLiteral("Temp Dir");
const QString kAutoOpenDir = QStringLiteral("Auto Open Dir");
const QString kAutoExit = QStringLiteral("Auto Exit");
const QString kAutoTurnOff = QStringLiteral("Auto Turn Off");
const QString kAsk = QStringLiteral("Ask");
const QString kOverwrite = QStringLiteral("Overwrite");
const QString kRename = QStringLiteral("Rename");

// Returns the same pointer it was given, so a widget can be created and named in one expression,
// and the template keeps the widget's concrete type for the caller.
template <class Widget> Widget* named(Widget* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// A button that neither Enter nor Esc presses.
QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* button = named(new QPushButton(caption, parent), name);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// Checks or clears one radio button of an exclusive group. Clearing the selected button
// leaves the group with none selected, which an exclusive group does not allow by itself.
void setRadio(QRadioButton* button, bool checked)
{
    // Checking a button needs no trick, because checking one auto-exclusive button clears its
    // siblings. Clearing a button that is already clear needs none either. Only clearing the
    // checked button takes the detour below.
    if (checked || !button->isChecked()) {
        button->setChecked(checked);
        return;
    }
    // Exclusivity is off only around this single setChecked(false) and is restored right after, so
    // later clicks still behave as one group.
    button->setAutoExclusive(false);
    button->setChecked(false);
    button->setAutoExclusive(true);
}

} // namespace

TSettingForm::TSettingForm(TMainForm& mainForm) : DialogWindow(mainForm)
{
    setObjectName(QStringLiteral("SettingForm"));
    setWindowTitle(QStringLiteral("Settings"));
    // Controls must exist before connectHandlers takes their pointers, and before LoadPreferences
    // writes into them.
    buildControls();
    connectHandlers();
    // The fixed size holds the hand-placed geometry: the bottom buttons end at 336 + 28 = 364 and
    // the rightmost edge is 375, inside 380 by 391.
    setFixedSize(391, 380);
    LoadPreferences();
}

void TSettingForm::buildControls()
{
    const QIcon browse = style()->standardIcon(QStyle::SP_DirOpenIcon);

    labOutputFile =
        named(new QLabel(QStringLiteral("Default Output File:"), this), "labOutputFile");
    // The edit boxes start where the longer label ends, whatever the desktop's font.
    const int labelWidth =
        labOutputFile->fontMetrics().horizontalAdvance(labOutputFile->text()) + 4;
    // For a label whose text is 100 px wide, labelWidth is 104, max(104, 106) is 106 and editLeft
    // is 128. That gives an edit box 340 - 128 = 212 px wide, ending before the browse button at
    // 347.
    const int editLeft = 16 + std::max(labelWidth, 106) + 6;
    // The width editLeft - 22 equals max(labelWidth, 106), so the label exactly fills the space
    // left of the edit box.
    labOutputFile->setGeometry(16, 22, editLeft - 22, 20);
    edtOutputFile = named(new QLineEdit(this), "edtOutputFile");
    edtOutputFile->setGeometry(editLeft, 20, 340 - editLeft, 24);
    labOutputFile->setBuddy(edtOutputFile);
    SpeedButton1 = named(new QToolButton(this), "SpeedButton1");
    SpeedButton1->setIcon(browse);
    SpeedButton1->setAccessibleName(QStringLiteral("Browse"));
    SpeedButton1->setGeometry(347, 20, 26, 24);

    labTempDir = named(new QLabel(QStringLiteral("Temp Folder:"), this), "labTempDir");
    labTempDir->setGeometry(16, 58, editLeft - 22, 20);
    edtTempDir = named(new QLineEdit(this), "edtTempDir");
    edtTempDir->setGeometry(editLeft, 56, 340 - editLeft, 24);
    labTempDir->setBuddy(edtTempDir);
    SpeedButton2 = named(new QToolButton(this), "SpeedButton2");
    SpeedButton2->setIcon(browse);
    SpeedButton2->setAccessibleName(QStringLiteral("Browse"));
    SpeedButton2->setGeometry(347, 56, 26, 24);

    bvlDivider = named(new QFrame(this), "bvlDivider");
    bvlDivider->setFrameShape(QFrame::HLine);
    bvlDivider->setFrameShadow(QFrame::Sunken);
    bvlDivider->setGeometry(16, 94, 359, 4);

    chkOpenDir =
        named(new QCheckBox(
                  QStringLiteral("Open the output directory when the task is completed. "), this),
              "chkOpenDir");
    chkOpenDir->setGeometry(16, 108, 359, 22);
    chkExit =
        named(new QCheckBox(QStringLiteral("Exit the program when the task is completed."), this),
              "chkExit");
    chkExit->setGeometry(16, 134, 359, 22);
    chkTurnoff = named(
        new QCheckBox(QStringLiteral("Turn off the computer when the task is completed."), this),
        "chkTurnoff");
    chkTurnoff->setGeometry(16, 160, 359, 22);

    gpbOverWrite =
        named(new QGroupBox(QStringLiteral("Output File Overwrite"), this), "gpbOverWrite");
    gpbOverWrite->setGeometry(16, 194, 359, 124);
    rdbAsk = named(new QRadioButton(QStringLiteral("Ask me."), gpbOverWrite), "rdbAsk");
    rdbAsk->setGeometry(16, 26, 327, 22);
    rdbOverWrite =
        named(new QRadioButton(QStringLiteral("Overwrite"), gpbOverWrite), "rdbOverWrite");
    rdbOverWrite->setGeometry(16, 56, 327, 22);
    rdbRename =
        named(new QRadioButton(QStringLiteral("Not overwrite (Rename to <Filename> + Index"),
                               gpbOverWrite),
              "rdbRename");
    rdbRename->setGeometry(16, 86, 327, 22);
    // Ask is the state at build time only; LoadPreferences may replace it or clear all three.
    rdbAsk->setChecked(true);

    btnDefault = makeButton(this, "btnDefault", QStringLiteral("&Load Default"));
    btnDefault->setGeometry(16, 336, 110, 28);
    btnOK = makeButton(this, "btnOK", QStringLiteral("&OK"));
    btnOK->setGeometry(196, 336, 85, 28);
    btnCancel = makeButton(this, "btnCancel", QStringLiteral("&Cancel"));
    btnCancel->setGeometry(290, 336, 85, 28);
}

template <class Handler> void TSettingForm::handle(Handler&& handler)
{
    guarded(MainForm.platform(), this, std::forward<Handler>(handler));
}

void TSettingForm::connectHandlers()
{
    // The member-function pointer is captured by value, so each connection calls its own handler,
    // always wrapped by handle().
    auto on = [this](auto* button, void (TSettingForm::*handler)()) {
        connect(button, &QAbstractButton::clicked, this,
                [this, handler] { handle([&] { (this->*handler)(); }); });
    };
    on(btnOK, &TSettingForm::btnOKClick);
    on(btnCancel, &TSettingForm::btnCancelClick);
    on(btnDefault, &TSettingForm::btnDefaultClick);
    on(SpeedButton1, &TSettingForm::SpeedButton1Click);
    on(SpeedButton2, &TSettingForm::SpeedButton2Click);
}

IniFile TSettingForm::preferences() const
{
    // Returned by value and fetched again on each call, so each method works on its own IniFile
    // object.
    return MainForm.globals().preferences();
}

OverwritePolicy TSettingForm::overwritePolicy() const
{
    // Checked in the order Ask, Overwrite, Rename. None is returned when setOverwritePolicy has
    // cleared every button.
    if (rdbAsk->isChecked())
        return OverwritePolicy::Ask;
    if (rdbOverWrite->isChecked())
        return OverwritePolicy::Overwrite;
    if (rdbRename->isChecked())
        return OverwritePolicy::Rename;
    return OverwritePolicy::None;
}

void TSettingForm::setOverwritePolicy(bool ask, bool overwrite, bool rename)
{
    // Each button is set true only for its own policy, so a None policy clears all three through
    // setRadio.
    const OverwritePolicy policy = overwritePolicyOf(ask, overwrite, rename);
    setRadio(rdbAsk, policy == OverwritePolicy::Ask);
    setRadio(rdbOverWrite, policy == OverwritePolicy::Overwrite);
    setRadio(rdbRename, policy == OverwritePolicy::Rename);
}

void TSettingForm::LoadPreferences()
{
    const IniFile ini = preferences();
    // Without a stored output file the main window offers one; so does this dialog.
    const QString output = ini.readString(kMain, kOutputFile, QString());
    // With no stored output file, or an empty one, the box shows defaultOutputFile built from the
    // globals' OutputExt.
    edtOutputFile->setText(output.isEmpty() ? defaultOutputFile(MainForm.globals().OutputExt)
                                            : output);
    // The fallback temp folder from the globals is only the read default. A stored value, even an
    // odd one, is shown as it stands.
    edtTempDir->setText(ini.readString(kMain, kTempDir, MainForm.globals().fallbackTempDir()));
    // Stored defaults here: open the folder on, exit and turn off off, and Ask selected.
    chkOpenDir->setChecked(ini.readBool(kMain, kAutoOpenDir, true));
    chkExit->setChecked(ini.readBool(kMain, kAutoExit, false));
    chkTurnoff->setChecked(ini.readBool(kMain, kAutoTurnOff, false));
    const bool ask = ini.readBool(kMain, kAsk, true);
    const bool overwrite = ini.readBool(kMain, kOverwrite, false);
    const bool rename = ini.readBool(kMain, kRename, false);
    setOverwritePolicy(ask, overwrite, rename);
}

void TSettingForm::SavePreferences()
{
    IniFile ini = preferences();
    // The text is written even when empty; the next LoadPreferences then shows the default output
    // file instead.
    ini.writeString(kMain, kOutputFile, edtOutputFile->text());
    ini.writeString(kMain, kTempDir, edtTempDir->text());
    ini.writeBool(kMain, kAutoOpenDir, chkOpenDir->isChecked());
    ini.writeBool(kMain, kAutoExit, chkExit->isChecked());
    ini.writeBool(kMain, kAutoTurnOff, chkTurnoff->isChecked());
    // Each radio is written on its own, so a state with none selected stores three false values,
    // and the next load maps them back through setOverwritePolicy.
    ini.writeBool(kMain, kAsk, rdbAsk->isChecked());
    ini.writeBool(kMain, kOverwrite, rdbOverWrite->isChecked());
    ini.writeBool(kMain, kRename, rdbRename->isChecked());
}

void TSettingForm::FormShow()
{
    // The main window is already disabled (DialogWindow). The dialog opens on the main
    // window's current output file, whatever an earlier editing left here.
    edtOutputFile->setText(MainForm.edtOutputFile->text());
    // The snapshot is taken after the output file is pulled from the main window, so Cancel brings
    // back the main window's value, not an earlier edit in this dialog.
    FSnapshot.outputFile = edtOutputFile->text();
    FSnapshot.tempDir = edtTempDir->text();
    FSnapshot.openDir = chkOpenDir->isChecked();
    FSnapshot.exit = chkExit->isChecked();
    FSnapshot.turnOff = chkTurnoff->isChecked();
    FSnapshot.ask = rdbAsk->isChecked();
    FSnapshot.overwrite = rdbOverWrite->isChecked();
    FSnapshot.rename = rdbRename->isChecked();
}

void TSettingForm::btnOKClick()
{
    // The main window gets the output file before the save, so it is updated even when the save
    // fails partway through.
    MainForm.edtOutputFile->setText(edtOutputFile->text());
    // A failed write leaves here: the dialog stays open, the keys after it unwritten.
    SavePreferences();
    close();
}

void TSettingForm::btnCancelClick()
{
    close();
    // The controls go back to the snapshot taken in FormShow; the job reads these controls, so
    // this undoes the edits for the run as well.
    edtOutputFile->setText(FSnapshot.outputFile);
    edtTempDir->setText(FSnapshot.tempDir);
    chkOpenDir->setChecked(FSnapshot.openDir);
    chkExit->setChecked(FSnapshot.exit);
    chkTurnoff->setChecked(FSnapshot.turnOff);
    // Going through setOverwritePolicy lets a snapshot with no radio selected clear all three.
    setOverwritePolicy(FSnapshot.ask, FSnapshot.overwrite, FSnapshot.rename);
}

void TSettingForm::btnDefaultClick()
{
    const MsgAnswer answer = MainForm.platform().messageBox(
        this, QStringLiteral("Are you sure to load the default preferences?"),
        QStringLiteral("Load Default"), MsgIcon::Question, MsgButtons::YesNo);
    // Any answer other than Yes leaves every control as it was.
    if (answer != MsgAnswer::Yes)
        return;
    // The factory settings; there is no default temporary folder, so it stays as it is.
    const IniFile ini = preferences();
    // Unlike LoadPreferences, an empty default output file is shown as empty, with no
    // defaultOutputFile substitute. Nothing is saved until OK.
    edtOutputFile->setText(ini.readString(kDefault, kOutputFile, QString()));
    // The fallback here is off, while LoadPreferences falls back to on for the same key.
    chkOpenDir->setChecked(ini.readBool(kDefault, kAutoOpenDir, false));
    chkExit->setChecked(ini.readBool(kDefault, kAutoExit, false));
    chkTurnoff->setChecked(ini.readBool(kDefault, kAutoTurnOff, false));
    const bool ask = ini.readBool(kDefault, kAsk, true);
    const bool overwrite = ini.readBool(kDefault, kOverwrite, false);
    const bool rename = ini.readBool(kDefault, kRename, false);
    setOverwritePolicy(ask, overwrite, rename);
}

void TSettingForm::SpeedButton1Click()
{
    // The main window's output-file dialog, with its filter and default extension, opening
    // where this dialog's output file is.
    const FileDialogSpec dialog =
        outputFileDialog(MainForm.OutputTypes, edtOutputFile->text(), MainForm.globals().OutputExt,
                         lastDialogFolder(preferences(), kOutputFileFolder));
    // An empty name, as from a cancelled dialog, keeps the box's current text.
    const QString file = MainForm.platform().saveFileName(this, dialog);
    if (!file.isEmpty())
        edtOutputFile->setText(file);
}

void TSettingForm::SpeedButton2Click()
{
    QString folder;
    // BrowseForFolder fills folder and returns whether one was chosen. The chosen folder goes into
    // the box with a trailing backslash added.
    if (BrowseForFolder(MainForm.platform(), this, QStringLiteral("Select the output directory."),
                        folder))
        edtTempDir->setText(AddTrailingBackslash(folder));
}
