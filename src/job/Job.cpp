#include "job/Job.h"

#include "common/Paths.h"
#include "job/CommandLines.h"
#include "job/OutputTail.h"
#include "platform/Guard.h"
#include "tasklist/TaskRow.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <array>
#include <cstring>
#include <sys/stat.h>

namespace {

// Longest wait for output before the caller's events are served again.
constexpr int kPumpIntervalMs = 50;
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
    if (FEncoder)
        FEncoder->interrupt(kStopGraceMs, SIGTERM);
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
    // Rows converted for a join that will not come are ready for the next job again.
    if (outcome.end != JobEnd::Completed) {
        for (int k = 0; k < m_rowStatus.size(); ++k) {
            if (m_rowStatus[k] == RowStatus::WaitingForJoining)
                setRowStatus(k, RowStatus::OK);
        }
    }
    FEncoder.reset();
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

// ---- The check of the join ----

bool Job::checkJoin(const QString& joinOptions, const QString& videoFilters)
{
    const QString commandLine =
        checkJoinCommandLine(inputFiles(), m_request.outputFile, joinOptions, videoFilters);

    enterStage(JobState::Checking);
    const bool ran = RunEncoder(commandLine, EncoderStage::Join);
    if (FJobState == JobState::Stopping) {
        finish(stoppedOutcome(QString()));
        return false;
    }
    if (!ran) {
        // The encoder's failure to start has been told as it happened.
        finish({JobEnd::Failed, QString(), QString(), m_request.outputFile});
        return false;
    }
    if (exitedCleanly(FLastExit))
        return true;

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
    return false;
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

QString Job::ConvertAll(const QString& videoFilters)
{
    FProgress = ProgressState();
    FClock.start();
    enterStage(JobState::Converting);
    setBars(0, 0);

    const int rows = int(m_request.inputs.size());
    for (const JobInput& input : m_request.inputs)
        FProgress.totalDuration += input.duration;

    // The job's temporary files go into a folder of its own, 0.avi, 1.avi, ... inside it.
    const QString tempFolder = createJobFolder();
    if (tempFolder.isEmpty()) {
        finish({JobEnd::Failed,
                QStringLiteral("The temporary folder \"%1\" cannot be created. Please choose "
                               "another Temp Folder in the settings.")
                    .arg(m_request.fallbackTempDir),
                QStringLiteral("Temp Folder"), m_request.outputFile});
        return QString();
    }

    for (int i = 0; i < rows; ++i) {
        processMessages();
        FProgress.position = 0;
        const JobInput& input = m_request.inputs[i];
        setRowStatus(i, RowStatus::Converting);
        emit conversionStarted(i, ExtractFileName(input.file));
        const QString outputFile = temporaryFile(tempFolder, i);
        const QString commandLine = conversionCommandLine(input.file, outputFile, videoFilters);

        FProgress.fileDuration = input.duration;
        // Stop (or closing the window) served between two runs: the next run does not start,
        // and this row is the one that was stopped.
        const bool stoppedBefore = FJobState == JobState::Stopping;
        if (!stoppedBefore && !RunEncoder(commandLine, EncoderStage::Conversion)) {
            setRowStatus(i, RowStatus::Failed);
            finish({JobEnd::Failed, QString(), QString(), m_request.outputFile});
            return QString();
        }

        if (FJobState == JobState::Stopping) {
            setRowStatus(i, RowStatus::Stop);
            FJobFolder.reset();
            finish(stoppedOutcome(QStringLiteral("The Coversion is canceled.")));
            return QString();
        }

        // A run that failed, or left no file to join, ends the job: joining without it would
        // give a wrong result, reported as a success.
        if (!exitedCleanly(FLastExit) || !wroteFile(outputFile)) {
            setRowStatus(i, RowStatus::Failed);
            FJobFolder.reset();
            finish({JobEnd::Failed,
                    QStringLiteral("The conversion of \"%1\" failed: %2")
                        .arg(input.file, lastEncoderMessage()),
                    QStringLiteral("Conversion Failed"), m_request.outputFile});
            return QString();
        }

        FProgress.doneDuration += input.duration;
        setRowStatus(i, RowStatus::WaitingForJoining);
        if (i != rows - 1)
            setBars(0, -1);
        TerminateEncoder();
    }
    return tempFolder;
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

    const int rows = int(m_request.inputs.size());
    for (int i = 0; i < rows; ++i) {
        processMessages();
        setRowStatus(i, RowStatus::Joining);
        FProgress.totalDuration += m_request.inputs[i].duration;
    }
    const QString outputFile = m_request.outputFile;

    const FileStamp before = stampOf(outputFile);
    // Stop served while the rows were marked: the join does not start.
    if (FJobState != JobState::Stopping && !RunEncoder(commandLine, EncoderStage::Join)) {
        setAllRowStatuses(RowStatus::Failed);
        finish({JobEnd::Failed, QString(), QString(), outputFile});
        return;
    }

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
    if (!exitedCleanly(FLastExit) || !wroteFile(outputFile) || stampOf(outputFile) == before) {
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
    for (int k = 0; k < rows; ++k) {
        processMessages();
        setRowStatus(k, RowStatus::Complete);
    }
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
    // stays on show. A stop that the encoder has not obeyed in time ends it from here too.
    OutputTail tail;
    int chunkIndex = 0;
    bool ended = false;
    bool reading = false;
    QSocketNotifier notifier(FEncoder->outputDescriptor(), QSocketNotifier::Read);
    const auto readChunk = [&] {
        if (ended || reading)
            return;
        reading = true;
        std::array<char, kEncoderChunkBytes + 1> buffer{};
        const qsizetype bytes = FEncoder->read(buffer.data(), kEncoderChunkBytes);
        if (bytes <= 0) {
            // The output has ended: exit, failure or termination.
            ended = true;
            notifier.setEnabled(false);
        } else {
            FLastChunk = chunkText(buffer.data(), bytes);
            tail.append(FLastChunk);
            if (chunkShowsProgress(chunkIndex++))
                showChunkProgress(stage);
        }
        reading = false;
    };
    connect(&notifier, &QSocketNotifier::activated, this, readChunk);
    QTimer overdue;
    overdue.setInterval(kPumpIntervalMs);
    connect(&overdue, &QTimer::timeout, this, [this] { FEncoder->killIfOverdue(); });
    overdue.start();

    // Serves Stop, the timer and painting between reads; never blocks longer than a pump
    // interval, so the window stays alive while the encoder is silent.
    while (!ended) {
        processMessages();
        FEncoder->killIfOverdue();
        if (!ended && FEncoder->waitReadable(kPumpIntervalMs))
            readChunk();
    }

    // The output has ended; the encoder may still be finishing. Keep the events served until
    // it has, then release the process and the pipe.
    std::optional<ProcessExit> exit = FEncoder->tryWait();
    while (!exit) {
        processMessages();
        FEncoder->killIfOverdue();
        QThread::msleep(10);
        exit = FEncoder->tryWait();
    }
    overdue.stop();
    FLastExit = *exit;
    FLastLines = tail.lines();
    FEncoder.reset();
    return true;
}

void Job::TerminateEncoder()
{
    // A polite stop first, so that the encoder closes what it is writing into a file that
    // plays; the run's pumps kill the encoder's whole group if it has not ended in time.
    // Harmless between runs: a finished run has released its process already.
    if (FEncoder)
        FEncoder->interrupt(kStopGraceMs);
}
