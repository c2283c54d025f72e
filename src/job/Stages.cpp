// The conversion stage, the join stage and the completion actions.
#include "app/Main.h"
#include "common/Paths.h"
#include "job/CommandLines.h"
#include "preferences/Settings.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTimer>

#include <sys/stat.h>

namespace {

// Whether a run left a usable file: present and not empty.
bool wroteFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() > 0;
}

// What a file at a path is, to tell whether a run wrote it: a file that stood there before the
// run and still has the same inode, change time and size is not the run's output.
struct FileStamp
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    qint64 changedNs = 0;
    qint64 size = 0;

    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const QString& path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {true, info.st_dev, info.st_ino,
            qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec, qint64(info.st_size)};
}

// Creates a folder (one level) unless it exists. Returns whether it exists afterwards.
bool ensureFolder(const QString& folder)
{
    const QFileInfo info(folder);
    if (info.isDir())
        return true;
    return QDir().mkdir(folder);
}

} // namespace

void TMainForm::showIdleDisplay()
{
    panBottomLeft->hide();
    panBottomCenter->show();
}

void TMainForm::removeJobFolder()
{
    FJobFolder.reset();
}

QString TMainForm::lastEncoderMessage() const
{
    for (qsizetype i = FLastLines.size() - 1; i >= 0; --i) {
        const QString line = FLastLines[i].trimmed();
        if (!line.isEmpty() && !line.startsWith(QLatin1String("Pos:")))
            return line;
    }
    return QStringLiteral("The encoder gave no message.");
}

// A run that cannot start has shown its message already; the job ends here, cleanly.
void TMainForm::endJobAfterStartFailure()
{
    stopJobTimer();
    removeJobFolder();
    showIdleDisplay();
    FJobState = 0;
}

QStringList TMainForm::jobFolderParents() const
{
    // The Temp Folder setting first, the fall-back folder when the setting is empty or its
    // folder cannot be made or hold a job folder.
    QStringList parents{G.fallbackTempDir()};
    const QString setting = SettingForm ? SettingForm->edtTempDir->text() : QString();
    if (!setting.isEmpty() && !parents.contains(AddTrailingBackslash(setting)))
        parents.prepend(AddTrailingBackslash(setting));
    return parents;
}

QString TMainForm::createJobFolder()
{
    for (const QString& parent : jobFolderParents()) {
        if (ensureFolder(parent)) {
            FJobFolder = JobFolder::create(parent);
            if (FJobFolder)
                return FJobFolder->path();
        }
    }
    return QString();
}

void TMainForm::removeAbandonedJobFolders()
{
    for (const QString& parent : jobFolderParents())
        ::removeAbandonedJobFolders(parent);
}

QString TMainForm::ConvertAll(const QString& videoFilters)
{
    // Set-up of the progress display.
    labProcessTitle->setText(QStringLiteral("Prepare (Converting):"));
    labConvertingFile->setVisible(true);
    labConvertingFile->clear();
    labElapsed->clear();
    labRemaining->clear();
    pgbCurrent->setValue(0);
    pgbTotal->setValue(0);
    labCurProgress->setText(QStringLiteral("0%"));
    labTotalProgress->setText(QStringLiteral("0%"));
    panBottomCenter->hide();
    panBottomLeft->show();

    FJobState = 1;
    FProgress = ProgressState();
    startJobTimer();
    int cancelledRow = -1;

    ltvItemData row;
    const int rows = rowCount();
    for (int i = 0; i < rows; ++i) {
        GetTaskRow(i, rfAll, row);
        FProgress.totalDuration += row.Duration;
    }

    // The job's temporary files go into a folder of its own, 0.avi, 1.avi, ... inside it.
    const QString tempFolder = createJobFolder();
    if (tempFolder.isEmpty()) {
        endJobAfterStartFailure();
        P.messageBox(this,
                     QStringLiteral("The temporary folder \"%1\" cannot be created. Please choose "
                                    "another Temp Folder in the settings.")
                         .arg(G.fallbackTempDir()),
                     QStringLiteral("Temp Folder"), MsgIcon::Information, MsgButtons::Ok);
        return QString();
    }

    for (int i = 0; i < rows; ++i) {
        processMessages();
        FProgress.position = 0;
        GetTaskRow(i, rfAll, row);
        row.Status = RowStatus::Converting;
        SetTaskRow(i, rfStatus, row);
        labConvertingFile->setText(ExtractFileName(row.InputFile));
        labConvertingFile->setToolTip(labConvertingFile->text());
        const QString outputFile = temporaryFile(tempFolder, i);
        const QString commandLine = conversionCommandLine(row.InputFile, outputFile, videoFilters);

        FProgress.fileDuration = row.Duration;
        // Stop (or closing the window) served between two runs: the next run does not start,
        // and this row is the one that was stopped.
        const bool stopped = FJobState == 2;
        if (!stopped && !RunEncoder(commandLine, EncoderStage::Conversion)) {
            row.Status = RowStatus::Failed;
            SetTaskRow(i, rfStatus, row);
            endJobAfterStartFailure();
            return QString();
        }

        cancelledRow = i;
        if (FJobState == 2) {
            stopJobTimer();
            row.Status = RowStatus::Stop;
            SetTaskRow(cancelledRow, rfStatus, row);
            removeJobFolder();
            if (!FClosingDuringJob) {
                P.messageBox(this, QStringLiteral("The Coversion is canceled."),
                             QStringLiteral("Cancel"), MsgIcon::Information, MsgButtons::Ok);
            }
            showIdleDisplay();
            return QString();
        }

        // A run that failed, or left no file to join, ends the job: joining without it would
        // give a wrong result, reported as a success.
        const bool exitedCleanly =
            FLastExit.kind == ProcessExit::Kind::Exited && FLastExit.code == 0;
        if (!exitedCleanly || !wroteFile(outputFile)) {
            stopJobTimer();
            row.Status = RowStatus::Failed;
            SetTaskRow(i, rfStatus, row);
            removeJobFolder();
            showIdleDisplay();
            FJobState = 0;
            P.messageBox(this,
                         QStringLiteral("The conversion of \"%1\" failed: %2")
                             .arg(row.InputFile, lastEncoderMessage()),
                         QStringLiteral("Conversion Failed"), MsgIcon::Information, MsgButtons::Ok);
            return QString();
        }

        FProgress.doneDuration += row.Duration;
        row.Status = RowStatus::WaitingForJoining;
        SetTaskRow(i, rfStatus, row);
        if (i != rows - 1) {
            pgbCurrent->setValue(0);
            labCurProgress->setText(QStringLiteral("0%"));
        }
        TerminateEncoder();
    }
    return tempFolder;
}

QString TMainForm::joinOutputFile() const
{
    const QString outputText = edtOutputFile->text();
    const bool rename = SettingForm && SettingForm->rdbRename->isChecked();
    if (QFileInfo(outputText).isFile() && rename)
        return renamedOutputFile(outputText, G.OutputExt);
    return outputText;
}

void TMainForm::JoinAll(const QString& options, const QString& tempFolder)
{
    labProcessTitle->setText(QStringLiteral("Final Step: Joining all files..."));
    labConvertingFile->hide();
    panBottomCenter->hide();
    panBottomLeft->show();

    FJobState = 1;
    const QString outputText = edtOutputFile->text();
    FProgress = ProgressState();

    ltvItemData row;
    const int rows = rowCount();
    for (int i = 0; i < rows; ++i) {
        processMessages();
        GetTaskRow(i, rfAll, row);
        row.Status = RowStatus::Joining;
        SetTaskRow(i, rfStatus, row);
        FProgress.totalDuration += row.Duration;
    }
    const QString inputList = joinInputList(tempFolder, rows);

    const QString outputFile = joinOutputFile();
    const QString commandLine = joinCommandLine(inputList, outputFile, options);

    auto markRows = [&](const QString& status) {
        for (int k = 0; k < rows; ++k) {
            GetTaskRow(k, rfAll, row);
            row.Status = status;
            SetTaskRow(k, rfStatus, row);
        }
    };

    const FileStamp before = stampOf(outputFile);
    // Stop served while the rows were marked: the join does not start.
    if (FJobState != 2 && !RunEncoder(commandLine, EncoderStage::Join)) {
        markRows(RowStatus::Failed);
        endJobAfterStartFailure();
        return;
    }

    if (FJobState == 2) {
        stopJobTimer();
        markRows(RowStatus::Stop);
        removeJobFolder();
        if (!FClosingDuringJob) {
            P.messageBox(this, QStringLiteral("The Joining is canceled."), QStringLiteral("Cancel"),
                         MsgIcon::Information, MsgButtons::Ok);
        }
        showIdleDisplay();
        FJobState = 0;
        return;
    }
    if (FJobState != 1)
        return;

    // Success needs the encoder's word (it checks what it wrote) and an output this run wrote:
    // an earlier file left as it was is no result of the job.
    const bool exitedCleanly = FLastExit.kind == ProcessExit::Kind::Exited && FLastExit.code == 0;
    if (!exitedCleanly || !wroteFile(outputFile) || stampOf(outputFile) == before) {
        // Nothing is removed at the output path: a file there may be the user's, and the
        // encoder, which alone knows what it wrote, removes what it left unfinished.
        stopJobTimer();
        markRows(RowStatus::Failed);
        removeJobFolder();
        showIdleDisplay();
        FJobState = 0;
        P.messageBox(this, QStringLiteral("The joining failed: %1").arg(lastEncoderMessage()),
                     QStringLiteral("Joining Failed"), MsgIcon::Information, MsgButtons::Ok);
        return;
    }

    // Completion.
    pgbCurrent->setValue(100);
    pgbTotal->setValue(100);
    labCurProgress->setText(QStringLiteral("100%"));
    labTotalProgress->setText(QStringLiteral("100%"));
    stopJobTimer();
    for (int k = 0; k < rows; ++k) {
        processMessages();
        GetTaskRow(k, rfAll, row);
        row.Status = RowStatus::Complete;
        SetTaskRow(k, rfStatus, row);
    }
    removeJobFolder();

    const bool turnOff = SettingForm && SettingForm->chkTurnoff->isChecked();
    const bool exitProgram = SettingForm && SettingForm->chkExit->isChecked();
    const bool openFolder = SettingForm && SettingForm->chkOpenDir->isChecked();
    if (turnOff) {
        TurnOffComputer();
        FClosingAfterJob = true;
        close();
    } else if (exitProgram) {
        FClosingAfterJob = true;
        close();
    } else {
        P.messageBox(this, QStringLiteral("The joining is completed successfully."),
                     QStringLiteral("Complete"), MsgIcon::Information, MsgButtons::Ok);
        if (openFolder) {
            QString folder = ExtractFilePath(outputText);
            if (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
                folder.chop(1);
            openWithShell(folder);
        }
        FJobState = 0;
        showIdleDisplay();
    }
}

void TMainForm::TurnOffComputer()
{
    try {
        EnableShutdownPrivilege();
    } catch (...) {
        // Not needed to power off here; nothing it raises stops the request.
    }
    P.powerOff();
}

void TMainForm::EnableShutdownPrivilege()
{
    // The login manager decides whether this session may power the computer off; there is no
    // privilege for the program to switch on first.
}
