// The job driver: Start, Stop, and the output file's Browse and Open buttons.
#include "app/Main.h"
#include "common/Paths.h"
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
        const MsgAnswer answer = P.messageBox(
            this,
            QStringLiteral("The output file is existent. Do you want to continue and overwrite "
                           "it? \n\rClick \"No\" to specify another output filename."),
            QStringLiteral("File Exists"), MsgIcon::Question, MsgButtons::YesNo);
        if (answer != MsgAnswer::Yes) {
            edtOutputFile->setFocus();
            return;
        }
    }
    if (rowCount() == 0)
        return;

    LockControls();
    UnlockOnExit unlock(*this);
    const QString scale = GetOutputSize(profilePath());
    const QString tempFolder = ConvertAll(scale);
    // The join runs only after a conversion stage that went through: not after Stop, a start
    // failure or a failed conversion, which all leave the job no longer running.
    if (FJobState == 1 && !tempFolder.isEmpty()) {
        const QString options = BuildJoinOptions(profilePath());
        JoinAll(options, tempFolder);
    }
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
        P.shellOpen(text);
        return;
    }
    const QString folder = ExtractFilePath(text);
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        P.shellOpen(folder);
}
