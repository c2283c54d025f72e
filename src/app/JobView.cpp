// The job in the window: Start, Stop, the output file's Browse and Open buttons, the stages as
// the window's operations, and the window showing what its job tells.
#include "app/Main.h"
#include "common/Paths.h"
#include "desktop/PowerOffCountdown.h"
#include "job/CommandLines.h"
#include "job/RunDetails.h"
#include "preferences/Settings.h"
#include "profiles/JoinValues.h"
#include "profiles/OutputSettings.h"
#include "profiles/Profile.h"
#include "tasklist/RowDisplay.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEventLoopLocker>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>

// ---- Start and Stop ----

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
    // A name that cannot be kept in the preferences or on the encoder's command line.
    if (const QString problem = outputNameProblem(edtOutputFile->text()); !problem.isEmpty()) {
        notice(problem, QStringLiteral("Icorrect Filename"));
        edtOutputFile->setFocus();
        return;
    }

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

    // Every value of the profile and the Output Settings is a value, never an option: one that
    // would read as an option is refused before anything runs.
    if (!isCopyProfile(profilePath()) && opSettingForm) {
        if (const QString problem = checkJoinValues(opSettingForm->choices(), profilePath());
            !problem.isEmpty()) {
            notice(problem, QStringLiteral("Output Settings"));
            return;
        }
    }

    // A new job, with the output named once: the check, the join and the completion all
    // name this file.
    FJob.reset();
    Job& job = beginJob();
    try {
        // The settings are read once: the join runs with the options that were checked. A
        // profile that does not re-encode joins the inputs themselves once the check finds
        // them matching.
        JobPlan plan;
        plan.copy = isCopyProfile(profilePath());
        plan.videoFilters = GetConversionFilter(profilePath());
        plan.joinOptions = plan.copy ? copyJoinOptions() : BuildJoinOptions(profilePath());
        // Returns at once: the job goes on from the event loop, and the window shows it as it
        // goes.
        job.Start(std::move(plan));
    } catch (...) {
        // An error before the job got going ends it, which removes its folder and unlocks the
        // window; the guard shows the error.
        job.abandon();
        throw;
    }
}

void TMainForm::tbtnStopClick()
{
    if (FJob)
        FJob->stop();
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

// ---- The job's operations ----

void TMainForm::ConvertAll(const QString& videoFilters)
{
    beginJob().ConvertAll(videoFilters);
}

void TMainForm::JoinAll(const QString& options, const QString& tempFolder)
{
    beginJob().JoinAll(options, tempFolder);
}

bool TMainForm::RunEncoder(const QString& commandLine, EncoderStage stage)
{
    return beginJob().RunEncoder(commandLine, stage);
}

void TMainForm::TerminateEncoder()
{
    if (FJob)
        FJob->TerminateEncoder();
}

Job& TMainForm::beginJob()
{
    if (FJob && !FJob->hasFinished())
        return *FJob;
    FJob = std::make_unique<Job>(jobRequest());
    showJob(*FJob);
    emit jobBegun(FJob.get());
    return *FJob;
}

JobRequest TMainForm::jobRequest() const
{
    JobRequest request;
    request.encoderPath = FEncoderPath;
    ltvItemData row;
    for (int i = 0; i < rowCount(); ++i) {
        GetTaskRow(i, rfAll, row);
        request.inputs.append({row.InputFile, row.Duration});
    }
    request.outputFile = joinOutputFile();
    request.folderParents = jobFolderParents();
    request.fallbackTempDir = G.fallbackTempDir();
    return request;
}

QString TMainForm::joinOutputFile() const
{
    const QString outputText = edtOutputFile->text();
    const bool rename = SettingForm && SettingForm->rdbRename->isChecked();
    if (QFileInfo(outputText).isFile() && rename)
        return renamedOutputFile(outputText, G.OutputExt);
    return outputText;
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

void TMainForm::removeAbandonedJobFolders()
{
    for (const QString& parent : jobFolderParents())
        ::removeAbandonedJobFolders(parent);
}

// ---- The window shows its job ----

void TMainForm::showJob(Job& job)
{
    // The job calls from the event loop: each reaction runs inside the guard.
    connect(&job, &Job::started, this, [this] {
        handle([&] { LockControls(); });
        // A running job keeps the program alive: a close lets it unwind (the encoder drops
        // what it wrote, the job's folder goes) before the program ends.
        FJobKeepsProgram = std::make_unique<QEventLoopLocker>();
    });
    connect(&job, &Job::stateChanged, this,
            [this](JobState state) { handle([&] { jobStateChanged(state); }); });
    connect(&job, &Job::barsChanged, this,
            [this](int current, int total) { handle([&] { jobBarsChanged(current, total); }); });
    connect(&job, &Job::conversionStarted, this, [this](int row, const QString& fileName) {
        handle([&] {
            labConvertingFile->setText(fileName);
            labConvertingFile->setToolTip(fileName);
            // The row being converted stands out and shows its own percentage.
            showRowProgress(ltvTask, row, 0);
        });
    });
    connect(&job, &Job::rowStatusChanged, this, [this](int index, const QString& status) {
        handle([&] {
            ltvItemData row;
            row.Status = status;
            SetTaskRow(index, rfStatus, row);
        });
    });
    // The window's boxes open once the job's other listeners have heard what they are about:
    // a box left open holds up none of them.
    connect(
        &job, &Job::encoderFailedToStart, this,
        [this] {
            handle([&] {
                P.messageBox(this, QStringLiteral("Error. Please re-install ") + G.ProductName,
                             QCoreApplication::applicationName(), MsgIcon::Error, MsgButtons::Ok);
            });
        },
        Qt::QueuedConnection);
    connect(&job, &Job::finished, this,
            [this, ended = QPointer<Job>(&job)](const JobOutcome& outcome) {
                stopJobTimer();
                FJobKeepsProgram.reset();
                // What the window says of the end, and the completion actions, come after
                // every other listener of `finished` (whenever it connected): the notification
                // is on its way, sleep is allowed again, the title and the launcher are clear,
                // before a box or the power-off countdown waits for the user.
                QMetaObject::invokeMethod(
                    this, [this, ended, outcome] { handle([&] { jobFinished(outcome, ended); }); },
                    Qt::QueuedConnection);
            });
}

void TMainForm::jobStateChanged(JobState state)
{
    if (state != JobState::Converting)
        clearRowProgress(ltvTask);
    // The profile, the output file and the Output Settings button are out of reach while the
    // job's settings are checked, so that what was checked is what runs.
    panBottomCenter->setEnabled(state != JobState::Checking);

    if (state == JobState::Converting) {
        labProcessTitle->setText(QStringLiteral("Prepare (Converting):"));
        labConvertingFile->setVisible(true);
        labConvertingFile->clear();
        labElapsed->clear();
        labRemaining->clear();
        panBottomCenter->hide();
        panBottomLeft->show();
        startJobTimer();
    } else if (state == JobState::Joining) {
        labProcessTitle->setText(QStringLiteral("Final Step: Joining all files..."));
        labConvertingFile->hide();
        panBottomCenter->hide();
        panBottomLeft->show();
        // A join without a conversion stage before it starts the timer itself.
        if (!timerTime->isActive() && FJob && FJob->FClock.FJobClock.isValid()) {
            labElapsed->clear();
            labRemaining->clear();
            startJobTimer();
        }
    }
}

void TMainForm::jobBarsChanged(int current, int total)
{
    if (current >= 0)
        pgbCurrent->setValue(current);
    if (current >= 0 && jobState() == JobState::Converting)
        showActiveRowProgress(ltvTask, current);
    if (total >= 0)
        pgbTotal->setValue(total);
    // The labels show the bars' own positions, after the bars have limited them.
    labCurProgress->setText(barLabel(pgbCurrent->value()));
    labTotalProgress->setText(barLabel(pgbTotal->value()));
}

void TMainForm::showIdleDisplay()
{
    panBottomLeft->hide();
    panBottomCenter->show();
}

void TMainForm::jobFinished(const JobOutcome& outcome, const Job* ended)
{
    // A job that a newer one has replaced meanwhile is not the window's to show any more.
    if (!ended || ended != job())
        return;
    const auto notice = [&] {
        if (outcome.reason.isEmpty())
            return;
        // A failed encoder run tells, under "Details", what was run and what it said last.
        if (outcome.end == JobEnd::Failed && !ended->FLastCommandLine.isEmpty())
            P.messageBoxWithDetails(this, outcome.reason, outcome.caption, MsgIcon::Information,
                                    encoderRunDetails(FEncoderPath, ended->FLastCommandLine,
                                                      ended->FLastExit, ended->FLastLines));
        else
            P.messageBox(this, outcome.reason, outcome.caption, MsgIcon::Information,
                         MsgButtons::Ok);
    };
    switch (outcome.end) {
    case JobEnd::Completed:
        completionActions(outcome);
        break;
    case JobEnd::Stopped:
        notice();
        showIdleDisplay();
        break;
    case JobEnd::ClosedByUser:
    case JobEnd::ClosedBySignal:
        showIdleDisplay();
        break;
    case JobEnd::Failed:
    case JobEnd::RefusedByCheck:
        showIdleDisplay();
        notice();
        break;
    }
    UnlockControls();
}

void TMainForm::completionActions(const JobOutcome& outcome)
{
    const bool turnOff = SettingForm && SettingForm->chkTurnoff->isChecked();
    const bool exitProgram = SettingForm && SettingForm->chkExit->isChecked();
    const bool openFolder = SettingForm && SettingForm->chkOpenDir->isChecked();
    // Turning off counts down first; a cancel or a refusal leaves the program open and idle.
    if (turnOff && !TurnOffComputer()) {
        showIdleDisplay();
        return;
    }
    if (turnOff || exitProgram) {
        // The window closes with the dialogs it holds: nothing is left to ask.
        hideDialogs();
        close();
        return;
    }
    // The output box names the file written: under "Not overwrite" that is a new name.
    QString done = QStringLiteral("The joining is completed successfully.");
    if (outcome.outputFile != edtOutputFile->text()) {
        done += QStringLiteral(" The output is \"%1\".").arg(outcome.outputFile);
        edtOutputFile->setText(outcome.outputFile);
    }
    P.messageBox(this, done, QStringLiteral("Complete"), MsgIcon::Information, MsgButtons::Ok);
    if (openFolder) {
        QString folder = ExtractFilePath(outcome.outputFile);
        if (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
            folder.chop(1);
        openWithShell(folder);
    }
    showIdleDisplay();
}

bool TMainForm::TurnOffComputer()
{
    try {
        EnableShutdownPrivilege();
    } catch (...) {
        // Not needed to power off here; nothing it raises stops the request.
    }
    return confirmPowerOff(this, P, G.PowerOffCountdownSeconds);
}

void TMainForm::EnableShutdownPrivilege()
{
    // The login manager decides whether this session may power the computer off; there is no
    // privilege for the program to switch on first.
}
