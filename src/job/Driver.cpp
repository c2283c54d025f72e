// The job driver: Start, Stop, and the output file's Browse and Open buttons.
#include "app/Main.h"
#include "common/Paths.h"
#include "job/CommandLines.h"
#include "preferences/Settings.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QTreeWidget>

namespace {

// Unlocks the window and removes the job folder when a job ends, however it ends (an
// exception included).
class UnlockOnExit
{
public:
    explicit UnlockOnExit(TMainForm& form) : m_form(form) {}
    ~UnlockOnExit()
    {
        m_form.removeJobFolder();
        m_form.UnlockControls();
    }
    UnlockOnExit(const UnlockOnExit&) = delete;
    UnlockOnExit& operator=(const UnlockOnExit&) = delete;

private:
    TMainForm& m_form;
};

// Keeps the profile box, the output file and the Output Settings button out of reach while
// the job's settings are checked, so that what was checked is what runs.
class DisableWhileChecking
{
public:
    explicit DisableWhileChecking(QWidget* panel) : m_panel(panel) { m_panel->setEnabled(false); }
    ~DisableWhileChecking() { m_panel->setEnabled(true); }
    DisableWhileChecking(const DisableWhileChecking&) = delete;
    DisableWhileChecking& operator=(const DisableWhileChecking&) = delete;

private:
    QWidget* m_panel;
};

// Asks the encoder whether the join at the end of the job can be done with these inputs and
// output settings, before anything is converted: a value the encoder cannot use would else
// show only after every conversion had run. Returns whether the job may start. A refusal is
// told in a notice; an encoder that cannot start has shown its own message; Stop during the
// check ends the job quietly.
bool joinCanBeDone(TMainForm& form, const QString& options, const QString& videoFilters)
{
    QStringList inputs;
    ltvItemData row;
    for (int i = 0; i < form.rowCount(); ++i) {
        form.GetTaskRow(i, rfAll, row);
        inputs << row.InputFile;
    }
    const QString commandLine =
        checkJoinCommandLine(inputs, form.joinOutputFile(), options, videoFilters);

    form.FJobState = 1;
    const bool ran = [&] {
        DisableWhileChecking keep(form.panBottomCenter);
        return form.RunEncoder(commandLine, EncoderStage::Join);
    }();
    const bool stopped = form.FJobState == 2;
    form.FJobState = 0;
    if (!ran || stopped)
        return false;
    if (form.FLastExit.kind == ProcessExit::Kind::Exited && form.FLastExit.code == 0)
        return true;

    // The encoder's message without its name in front; an encoder that crashed has none.
    QString reason =
        form.FLastExit.kind == ProcessExit::Kind::Killed
            ? QStringLiteral("the encoder ended unexpectedly (signal %1)").arg(form.FLastExit.code)
            : form.lastEncoderMessage();
    const QString prefix = ExtractFileName(form.FEncoderPath) + QStringLiteral(": ");
    if (reason.startsWith(prefix))
        reason.remove(0, prefix.size());
    while (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    form.platform().messageBox(
        &form,
        QStringLiteral("The job cannot be done with these videos and output settings: %1.")
            .arg(reason),
        QStringLiteral("Output Settings"), MsgIcon::Information, MsgButtons::Ok);
    return false;
}

} // namespace

void TMainForm::tbtnStartClick()
{
    auto notice = [this](const QString& text, const QString& caption) {
        P.messageBox(this, text, caption, MsgIcon::Information, MsgButtons::Ok);
    };

    if (rowCount() < 2) {
        notice(QStringLiteral("Please add at least 2 videos to the task for joining."),
               QStringLiteral("Add More Videos"));
        return;
    }
    ltvTask->setFocus();

    const QString folder = ExtractFilePath(edtOutputFile->text());
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        notice(QStringLiteral("The output path does not exist. Please specify another one."),
               QStringLiteral("Output path does not exist"));
        edtOutputFile->setFocus();
        return;
    }
    if (ExtractFileName(edtOutputFile->text()).isEmpty()) {
        notice(QStringLiteral("Please specify the output file."),
               QStringLiteral("Icorrect Filename"));
        edtOutputFile->setFocus();
        return;
    }

    if (!SameExtension(ExtractFileExt(edtOutputFile->text()), G.OutputExt))
        edtOutputFile->setText(edtOutputFile->text() + G.OutputExt);

    const bool ask = SettingForm && SettingForm->rdbAsk->isChecked();
    if (QFileInfo(edtOutputFile->text()).isFile() && ask) {
        // No is the default: Enter keeps the existing file.
        const MsgAnswer answer = P.question(
            this,
            QStringLiteral("The output file is existent. Do you want to continue and overwrite "
                           "it? \n\rClick \"No\" to specify another output filename."),
            QStringLiteral("File Exists"), MsgAnswer::No);
        if (answer != MsgAnswer::Yes) {
            edtOutputFile->setFocus();
            return;
        }
    }
    if (rowCount() == 0)
        return;

    LockControls();
    UnlockOnExit unlock(*this);
    // The settings are read once: the join runs with the options that were checked.
    const QString videoFilters = GetConversionFilter(profilePath());
    const QString options = BuildJoinOptions(profilePath());
    if (!joinCanBeDone(*this, options, videoFilters))
        return;
    const QString tempFolder = ConvertAll(videoFilters);
    // The join runs only after a conversion stage that went through: not after Stop, a start
    // failure or a failed conversion, which all leave the job no longer running.
    if (FJobState == 1 && !tempFolder.isEmpty())
        JoinAll(options, tempFolder);
}

void TMainForm::tbtnStopClick()
{
    if (FJobState == 1) {
        FJobState = 2;
        TerminateEncoder();
    }
}

void TMainForm::bbtnBrowserClick()
{
    const QString chosen = P.saveFileName(this, SaveDialog1);
    if (!chosen.isEmpty())
        edtOutputFile->setText(chosen);
}

void TMainForm::bbtnOpenClick()
{
    const QString text = edtOutputFile->text();
    if (QFileInfo(text).isFile()) {
        openWithShell(text);
        return;
    }
    const QString folder = ExtractFilePath(text);
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        openWithShell(folder);
}
