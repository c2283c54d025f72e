#include "job/Job.h"

#include "common/Paths.h"
#include "job/CommandLines.h"
#include "platform/Errors.h"
#include "platform/ProcessWatch.h"
#include "tasklist/TaskRow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstring>
#include <sys/stat.h>
#include <utility>

namespace {

// How often a stop that the encoder has not obeyed yet is looked at.
constexpr int kOverdueCheckMs = 50;
// How long a stopped encoder may take to close its output before its group is killed: the
// encoder's own grace for finishing what it writes (5 s), and time to rename and sync after.
// Killing it sooner would leave its hidden partial files behind.
constexpr int kStopGraceMs = 8000;

// The line the encoder ends a stopped run with when it kept what it had written.
const QRegularExpression& keptLine()
{
    static const QRegularExpression line(
        QStringLiteral("^Kept the incomplete output as \"(.+)\"\\.$"));
    return line;
}

// Whether a run left a usable file: present and not empty.
bool wroteFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() > 0;
}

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

// Whether the output's container keeps chapters (MP4, QuickTime, Matroska).
bool holdsChapters(const QString& outputFile)
{
    const QString ext = QFileInfo(outputFile).suffix().toLower();
    return ext == QLatin1String("mp4") || ext == QLatin1String("mov") ||
           ext == QLatin1String("mkv");
}

bool exitedCleanly(const ProcessExit& exit)
{
    return exit.kind == ProcessExit::Kind::Exited && exit.code == 0;
}

} // namespace

Job::Job(JobRequest request, QObject* parent) : QObject(parent), m_request(std::move(request))
{
    m_outcome.outputFile = m_request.outputFile;
    m_overdue.setInterval(kOverdueCheckMs);
    connect(&m_overdue, &QTimer::timeout, this, [this] {
        if (FEncoder)
            FEncoder->killIfOverdue();
    });
}

Job::~Job() = default;

bool Job::isRunning() const
{
    return FJobState == JobState::Checking || FJobState == JobState::Converting ||
           FJobState == JobState::Joining;
}

void Job::setState(JobState state)
{
    if (FJobState == state)
        return;
    FJobState = state;
    emit stateChanged(state);
}

void Job::enterStage(JobState stage)
{
    if (!m_started) {
        m_started = true;
        emit started();
    }
    if (FJobState != JobState::Stopping)
        setState(stage);
}

void Job::stop()
{
    if (!isRunning())
        return;
    setState(JobState::Stopping);
    TerminateEncoder();
}

void Job::closeWindow(JobEnd how)
{
    m_closeRequest = how;
    if (isRunning())
        setState(JobState::Stopping);
    // Nobody is left to tell of a partial output: the encoder discards what it has, so no cut
    // video is left under the output's name or beside it.
    if (FEncoder) {
        FEncoder->interrupt(kStopGraceMs, SIGTERM);
        m_overdue.start();
    }
}

void Job::abandon()
{
    if (!m_finished)
        finish({JobEnd::Failed, QString(), QString(), m_request.outputFile});
}

void Job::finish(JobOutcome outcome)
{
    if (m_finished)
        return;
    m_finished = true;
    m_afterRun = AfterRun::Nothing;
    // Rows converted for a join that will not come are ready for the next job again.
    if (outcome.end != JobEnd::Completed) {
        for (int k = 0; k < m_rowStatus.size(); ++k) {
            if (m_rowStatus[k] == RowStatus::WaitingForJoining)
                setRowStatus(k, RowStatus::OK);
        }
    }
    releaseRun();
    FJobFolder.reset();
    m_outcome = std::move(outcome);
    setState(JobState::Idle);
    emit finished(m_outcome);
}

JobOutcome Job::stoppedOutcome(const QString& message) const
{
    if (m_closeRequest)
        return {*m_closeRequest, QString(), QString(), m_request.outputFile};
    return {JobEnd::Stopped, message, message.isEmpty() ? QString() : QStringLiteral("Cancel"),
            m_request.outputFile};
}

void Job::setRowStatus(int row, const QString& status)
{
    if (row >= m_rowStatus.size())
        m_rowStatus.resize(row + 1);
    m_rowStatus[row] = status;
    emit rowStatusChanged(row, status);
}

void Job::setAllRowStatuses(const QString& status)
{
    for (int k = 0; k < m_request.inputs.size(); ++k)
        setRowStatus(k, status);
}

void Job::setBars(int current, int total)
{
    if (current >= 0)
        m_currentBar = current;
    if (total >= 0)
        m_totalBar = total;
    emit barsChanged(current, total);
    if (total >= 0)
        emit progress(m_totalBar / 100.0);
}

QString Job::lastEncoderMessage() const
{
    for (qsizetype i = FLastLines.size() - 1; i >= 0; --i) {
        const QString line = FLastLines[i].trimmed();
        if (!line.isEmpty() && !line.startsWith(QLatin1String("Pos:")))
            return line;
    }
    // An encoder ended by a signal did not get to say why: the signal is the reason.
    if (FLastExit.kind == ProcessExit::Kind::Killed) {
        const char* name = ::strsignal(FLastExit.code);
        return QStringLiteral("The encoder was ended by signal %1 (%2).")
            .arg(FLastExit.code)
            .arg(QString::fromLocal8Bit(name ? name : "unknown"));
    }
    return QStringLiteral("The encoder gave no message.");
}

QString Job::keptIncompleteOutput() const
{
    for (const QString& line : FLastLines) {
        const QRegularExpressionMatch match = keptLine().match(line.trimmed());
        if (match.hasMatch() && QFileInfo(match.captured(1)).isFile())
            return match.captured(1);
    }
    return QString();
}

// ---- The steps ----

template <class Step> void Job::advance(Step&& step)
{
    QString error;
    try {
        std::forward<Step>(step)();
        return;
    } catch (const PlaitError& e) {
        error = e.text();
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
    } catch (...) {
        error = QStringLiteral("Unknown error.");
    }
    if (!m_finished)
        finish({JobEnd::Failed, error, QCoreApplication::applicationName(), m_request.outputFile});
}

void Job::queueStep(void (Job::*step)())
{
    QMetaObject::invokeMethod(
        this,
        [this, step] {
            if (!m_finished)
                advance([&] { (this->*step)(); });
        },
        Qt::QueuedConnection);
}

void Job::Start(JobPlan plan)
{
    m_plan = std::move(plan);
    // The check works out the conversions' frame size even where they keep the pictures' own.
    checkJoin(m_plan->joinOptions,
              m_plan->videoFilters.isEmpty() ? QStringLiteral("scale=:") : m_plan->videoFilters);
}

// ---- The check of the join ----

void Job::checkJoin(const QString& joinOptions, const QString& videoFilters)
{
    const QString commandLine =
        checkJoinCommandLine(inputFiles(), m_request.outputFile, joinOptions, videoFilters);

    enterStage(JobState::Checking);
    if (startRun(commandLine, EncoderStage::Join, AfterRun::CheckEnded))
        return;
    if (FJobState == JobState::Stopping) {
        finish(stoppedOutcome(QString()));
        return;
    }
    // The encoder's failure to start has been told as it happened.
    finish({JobEnd::Failed, QString(), QString(), m_request.outputFile});
}

void Job::checkEnded()
{
    if (FJobState == JobState::Stopping) {
        finish(stoppedOutcome(QString()));
        return;
    }
    if (exitedCleanly(FLastExit)) {
        // The check passed: on to the whole job's next stage.
        if (m_plan && m_plan->copy)
            JoinWithoutReencoding(m_plan->joinOptions);
        else if (m_plan)
            ConvertAll(m_plan->videoFilters);
        return;
    }

    // The encoder's message without its name in front; an encoder that crashed has none.
    QString reason =
        FLastExit.kind == ProcessExit::Kind::Killed
            ? QStringLiteral("the encoder ended unexpectedly (signal %1)").arg(FLastExit.code)
            : lastEncoderMessage();
    const QString prefix = ExtractFileName(m_request.encoderPath) + QStringLiteral(": ");
    if (reason.startsWith(prefix))
        reason.remove(0, prefix.size());
    while (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    finish({JobEnd::RefusedByCheck,
            QStringLiteral("The job cannot be done with these videos and output settings: %1.")
                .arg(reason),
            QStringLiteral("Output Settings"), m_request.outputFile});
}

// ---- The conversion stage ----

QString Job::createJobFolder()
{
    for (const QString& parent : m_request.folderParents) {
        if (ensureFolder(parent)) {
            FJobFolder = JobFolder::create(parent);
            if (FJobFolder)
                return FJobFolder->path();
        }
    }
    return QString();
}

void Job::ConvertAll(const QString& videoFilters)
{
    FProgress = ProgressState();
    FClock.start();
    enterStage(JobState::Converting);
    setBars(0, 0);

    for (const JobInput& input : m_request.inputs)
        FProgress.totalDuration += input.duration;

    // The job's temporary files go into a folder of its own, 0.avi, 1.avi, ... inside it.
    m_tempFolder = createJobFolder();
    if (m_tempFolder.isEmpty()) {
        finish({JobEnd::Failed,
                QStringLiteral("The temporary folder \"%1\" cannot be created. Please choose "
                               "another Temp Folder in the settings.")
                    .arg(m_request.fallbackTempDir),
                QStringLiteral("Temp Folder"), m_request.outputFile});
        return;
    }
    m_videoFilters = videoFilters;
    m_row = 0;
    queueStep(&Job::convertRow);
}

void Job::convertRow()
{
    const int i = m_row;
    if (i >= m_request.inputs.size()) {
        conversionsDone();
        return;
    }
    FProgress.position = 0;
    const JobInput& input = m_request.inputs[i];
    setRowStatus(i, RowStatus::Converting);
    emit conversionStarted(i, ExtractFileName(input.file));
    const QString commandLine =
        conversionCommandLine(input.file, temporaryFile(m_tempFolder, i), m_videoFilters);

    FProgress.fileDuration = input.duration;
    // Stop (or closing the window) served between two runs: the next run does not start,
    // and this row is the one that was stopped.
    if (FJobState == JobState::Stopping) {
        conversionEnded();
        return;
    }
    if (!startRun(commandLine, EncoderStage::Conversion, AfterRun::ConversionEnded)) {
        setRowStatus(i, RowStatus::Failed);
        finish({JobEnd::Failed, QString(), QString(), m_request.outputFile});
    }
}

void Job::conversionEnded()
{
    const int i = m_row;
    const int rows = int(m_request.inputs.size());
    const JobInput& input = m_request.inputs[i];
    if (FJobState == JobState::Stopping) {
        setRowStatus(i, RowStatus::Stop);
        FJobFolder.reset();
        finish(stoppedOutcome(QStringLiteral("The Coversion is canceled.")));
        return;
    }

    // A run that failed, or left no file to join, ends the job: joining without it would
    // give a wrong result, reported as a success.
    if (!exitedCleanly(FLastExit) || !wroteFile(temporaryFile(m_tempFolder, i))) {
        setRowStatus(i, RowStatus::Failed);
        FJobFolder.reset();
        finish({JobEnd::Failed,
                QStringLiteral("The conversion of \"%1\" failed: %2")
                    .arg(input.file, lastEncoderMessage()),
                QStringLiteral("Conversion Failed"), m_request.outputFile});
        return;
    }

    FProgress.doneDuration += input.duration;
    setRowStatus(i, RowStatus::WaitingForJoining);
    if (i != rows - 1)
        setBars(0, -1);
    TerminateEncoder();
    ++m_row;
    // The next row starts once what came meanwhile has been served: a Stop pressed as this
    // row ended stops before the next run.
    if (m_row < rows)
        queueStep(&Job::convertRow);
    else
        conversionsDone();
}

void Job::conversionsDone()
{
    emit converted(m_tempFolder);
    // The join runs only after a conversion stage that went through: not after Stop, a start
    // failure or a failed conversion, which all end the job.
    if (m_plan && !m_finished)
        JoinAll(m_plan->joinOptions, m_tempFolder);
}

// ---- The join stage ----

QStringList Job::inputFiles() const
{
    QStringList files;
    for (const JobInput& input : m_request.inputs)
        files << input.file;
    return files;
}

void Job::JoinAll(const QString& joinOptions, const QString& tempFolder)
{
    // A container that holds chapters gets one per input, named after the input's file (the
    // temporary files have no names worth showing).
    QString options = joinOptions;
    if (holdsChapters(m_request.outputFile))
        options += chaptersOption(inputFiles());
    joinWith(joinCommandLine(joinInputList(tempFolder, int(m_request.inputs.size())),
                             m_request.outputFile, options));
}

void Job::JoinWithoutReencoding(const QString& joinOptions)
{
    // The inputs already match: no conversion stage, the streams are copied into the output.
    if (!FClock.FJobClock.isValid())
        FClock.start();
    m_joinIsWholeJob = true;
    setBars(0, 0);
    joinWith(copyJoinCommandLine(inputFiles(), m_request.outputFile, joinOptions));
}

void Job::joinWith(const QString& commandLine)
{
    enterStage(JobState::Joining);
    FProgress = ProgressState();
    m_joinCommandLine = commandLine;
    m_row = 0;
    queueStep(&Job::markJoinRow);
}

void Job::markJoinRow()
{
    // One row at a time, serving what comes between: a Stop while the rows are marked keeps
    // the join from starting.
    const int rows = int(m_request.inputs.size());
    if (m_row < rows) {
        setRowStatus(m_row, RowStatus::Joining);
        FProgress.totalDuration += m_request.inputs[m_row].duration;
        if (++m_row < rows) {
            queueStep(&Job::markJoinRow);
            return;
        }
    }
    startJoin();
}

void Job::startJoin()
{
    m_outputBefore = stampOf(m_request.outputFile);
    if (FJobState == JobState::Stopping) {
        joinEnded();
        return;
    }
    if (!startRun(m_joinCommandLine, EncoderStage::Join, AfterRun::JoinEnded)) {
        setAllRowStatuses(RowStatus::Failed);
        finish({JobEnd::Failed, QString(), QString(), m_request.outputFile});
    }
}

void Job::joinEnded()
{
    const QString outputFile = m_request.outputFile;
    if (FJobState == JobState::Stopping) {
        setAllRowStatuses(RowStatus::Stop);
        FJobFolder.reset();
        // Stop keeps what was joined so far under a name of its own, never the output's; the
        // message says where.
        QString message = QStringLiteral("The Joining is canceled.");
        if (const QString kept = keptIncompleteOutput(); !kept.isEmpty())
            message += QStringLiteral(" The part joined so far is kept in \"%1\".").arg(kept);
        finish(stoppedOutcome(message));
        return;
    }

    // Success needs the encoder's word (it checks what it wrote) and an output this run wrote:
    // an earlier file left as it was is no result of the job.
    if (!exitedCleanly(FLastExit) || !wroteFile(outputFile) ||
        stampOf(outputFile) == m_outputBefore) {
        // Nothing is removed at the output path: a file there may be the user's, and the
        // encoder, which alone knows what it wrote, removes what it left unfinished.
        setAllRowStatuses(RowStatus::Failed);
        FJobFolder.reset();
        finish({JobEnd::Failed, QStringLiteral("The joining failed: %1").arg(lastEncoderMessage()),
                QStringLiteral("Joining Failed"), outputFile});
        return;
    }

    // Completion.
    setBars(100, 100);
    setAllRowStatuses(RowStatus::Complete);
    FJobFolder.reset();
    finish({JobEnd::Completed, QString(), QString(), outputFile});
}

// ---- The encoder runner ----

void Job::showChunkProgress(EncoderStage stage)
{
    takePositionText(FProgress, FLastChunk);
    try {
        const BarUpdate bars = updateProgress(FProgress, stage);
        // A join that is the whole job moves the total bar with it from the start.
        const std::optional<int> total = m_joinIsWholeJob ? bars.current : bars.total;
        setBars(bars.current.value_or(-1), total.value_or(-1));
    } catch (...) {
        // A chunk that cannot be shown is skipped; the run goes on.
    }
}

bool Job::RunEncoder(const QString& commandLine, EncoderStage stage)
{
    return startRun(commandLine, stage, AfterRun::Nothing);
}

bool Job::startRun(const QString& commandLine, EncoderStage stage, AfterRun next)
{
    releaseRun();
    FLastExit = ProcessExit();
    FLastLines.clear();
    FLastCommandLine = commandLine;
    FEncoder = std::make_unique<EncoderProcess>();
    if (!FEncoder->start(m_request.encoderPath, commandLine)) {
        FEncoder.reset();
        emit encoderFailedToStart();
        return false;
    }

    // The output is read whenever it arrives, also while a message box or dialog runs a loop
    // of its own: a question shown during the job never holds the encoder up, and its progress
    // stays on show.
    m_afterRun = next;
    m_runStage = stage;
    m_tail.clear();
    m_chunkIndex = 0;
    m_watch = new ProcessWatch(*FEncoder, kEncoderChunkBytes, this);
    connect(m_watch, &ProcessWatch::output, this,
            [this](const QByteArray& chunk) { advance([&] { takeChunk(chunk); }); });
    connect(m_watch, &ProcessWatch::finished, this,
            [this](const ProcessExit& exit) { advance([&] { runFinished(exit); }); });
    return true;
}

void Job::takeChunk(const QByteArray& chunk)
{
    FLastChunk = chunkText(chunk.constData(), chunk.size());
    m_tail.append(FLastChunk);
    if (chunkShowsProgress(m_chunkIndex++))
        showChunkProgress(m_runStage);
}

void Job::runFinished(const ProcessExit& exit)
{
    // The output has ended and the encoder has been reaped: release the process and the pipe,
    // then the stage takes its next step.
    FLastExit = exit;
    FLastLines = m_tail.lines();
    releaseRun();
    switch (std::exchange(m_afterRun, AfterRun::Nothing)) {
    case AfterRun::Nothing:
        break;
    case AfterRun::CheckEnded:
        checkEnded();
        break;
    case AfterRun::ConversionEnded:
        conversionEnded();
        break;
    case AfterRun::JoinEnded:
        joinEnded();
        break;
    }
}

void Job::releaseRun()
{
    m_overdue.stop();
    if (m_watch) {
        // Possibly inside the watch's own signal: it goes once that is over.
        m_watch->stop();
        m_watch->deleteLater();
        m_watch = nullptr;
    }
    FEncoder.reset();
}

void Job::TerminateEncoder()
{
    // A polite stop first, so that the encoder closes what it is writing into a file that
    // plays; its whole group is killed if it has not ended in time. Harmless between runs: a
    // finished run has released its process already.
    if (FEncoder) {
        FEncoder->interrupt(kStopGraceMs);
        m_overdue.start();
    }
}
