#pragma once

#include "job/JobFolder.h"
#include "job/JobOutcome.h"
#include "job/OutputTail.h"
#include "job/ProgressParser.h"
#include "platform/Process.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>
#include <sys/types.h>

class ProcessWatch;

// What a job is doing.
enum class JobState
{
    Idle,       // not started yet, or over
    Checking,   // the encoder checks the join before anything is converted
    Converting, // the inputs are converted into temporary files
    Joining,    // the temporary files are joined into the output
    Stopping    // Stop or a close was asked for; the running stage unwinds
};

// One input of a job, as the task list holds it when the job begins.
struct JobInput
{
    QString file;
    double duration = 0; // seconds
};

// Everything a job is given when it begins. The output is worked out once, before the job, so
// the check, the join and the completion all name the same file.
struct JobRequest
{
    QString encoderPath;
    QList<JobInput> inputs;
    QString outputFile;
    // Where the job may make its own folder for temporary files, in the order tried.
    QStringList folderParents;
    // The folder named when no job folder can be made.
    QString fallbackTempDir;
};

// How the whole job runs, read from the settings once when it begins: the join runs with the
// options that were checked.
struct JobPlan
{
    QString joinOptions;  // the join's options (for a copying join, its " -ovc copy ...")
    QString videoFilters; // what every conversion passes after "-vf"
    bool copy = false;    // after the check, the inputs themselves are joined, streams copied
};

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

// The clock of a job: started when the conversions begin, read by the window's timer.
struct JobClock
{
    QElapsedTimer FJobClock; // monotonic
    int FElapsedSeconds = 0;
    int FRemainingSeconds = 0;

    void start()
    {
        FElapsedSeconds = 0;
        FRemainingSeconds = 0;
        FJobClock.start();
    }
};

// One job: the check of the join, the conversion of every input into a temporary file and the
// join of those into the output. It runs the encoder, keeps its own folder for the temporary
// files and knows how far it is; it tells all of it through its signals and knows nothing of
// any window.
//
// It runs on the events of the caller's thread and never waits: each call below starts
// something and returns at once, and the job goes on from the event loop as the encoder writes
// and ends (a stage moves to its next step when a run has ended, or, between rows, once the
// events that came meanwhile have been served). Stop, a close and a termination signal only
// change its state and ask the encoder to stop; the stage sees that when its run has ended (or
// at its next step), cleans up as that stage does, and the job finishes. Its listeners learn
// the end from `finished`, sent exactly once.
class Job final : public QObject
{
    Q_OBJECT

public:
    explicit Job(JobRequest request, QObject* parent = nullptr);
    ~Job() override;

    const JobRequest& request() const { return m_request; }
    JobState state() const { return FJobState; }
    // Checking, converting or joining: a stop or a close would cut something short.
    bool isRunning() const;
    bool hasFinished() const { return m_finished; }
    const JobOutcome& outcome() const { return m_outcome; }
    // The close that was asked for while the job ran (ClosedByUser or ClosedBySignal), if any.
    std::optional<JobEnd> closeRequest() const { return m_closeRequest; }

    // The whole job: the check before the first conversion, then the conversions and the join
    // of the converted files, or, for a plan that copies, the join of the inputs themselves.
    // Returns at once; `finished` tells how it ended.
    void Start(JobPlan plan);

    // Enters a stage: `started` comes with the first one. A stage asked to stop before it
    // began stays stopping.
    void enterStage(JobState stage);

    // The stages one by one; each returns at once. ConvertAll converts every input into the
    // job's folder with these video filters after "-vf"; `converted` names that folder when
    // every conversion went through (the join follows in a whole job), else the job finishes.
    void ConvertAll(const QString& videoFilters);
    // Joins the temporary files in `tempFolder` into the output; the job finishes either way.
    void JoinAll(const QString& joinOptions, const QString& tempFolder);
    // Joins the original inputs by copying their streams (a profile that does not re-encode,
    // after a check that found them matching); the job finishes either way.
    void JoinWithoutReencoding(const QString& joinOptions);

    // Starts one run of the encoder: its output becomes the progress, its last lines and exit
    // are kept in FLastLines and FLastExit when it has ended, and FEncoder is released then.
    // False when the encoder cannot start (encoderFailedToStart has been sent).
    bool RunEncoder(const QString& commandLine, EncoderStage stage);
    // Asks the running encoder to stop; harmless between runs.
    void TerminateEncoder();

    // Stop: the running stage ends at its next chance, and so does the job.
    void stop();
    // The window is closing (by the user's choice or a termination signal): as Stop, and the
    // job ends quietly with that end.
    void closeWindow(JobEnd how);
    // Ends a job that has not finished (an error cut its stage short): quietly, as failed.
    void abandon();

    // Why the latest run failed, for messages: the encoder's last line that is not progress,
    // or the signal that ended it.
    QString lastEncoderMessage() const;
    // The file a stopped run kept its partial output in, as the encoder said; empty when none.
    QString keptIncompleteOutput() const;

    // ---- What the running job knows ----
    JobState FJobState = JobState::Idle;
    std::unique_ptr<JobFolder> FJobFolder;    // the job's folder for its temporary files
    std::unique_ptr<EncoderProcess> FEncoder; // the running encoder, released after each run
    ProgressState FProgress;                  // the running stage's progress values
    QString FLastChunk;                       // the latest chunk of the encoder's output
    ProcessExit FLastExit;                    // how the latest run ended
    QStringList FLastLines;                   // the last lines the latest run wrote
    QString FLastCommandLine;                 // the latest run's command line
    JobClock FClock;

signals:
    void started();
    void stateChanged(JobState state);
    // The total progress, 0 to 1, each time the total bar moves.
    void progress(double totalFraction);
    // New positions of the two bars, 0 to 100; -1 leaves a bar as it is.
    void barsChanged(int current, int total);
    // A conversion begins: its row and the input's file name.
    void conversionStarted(int row, const QString& fileName);
    void rowStatusChanged(int row, const QString& status);
    // The conversion stage went through: every input is converted into `tempFolder`.
    void converted(const QString& tempFolder);
    // The encoder could not be started at all (missing or not executable).
    void encoderFailedToStart();
    // Exactly once per job, however it ends.
    void finished(const JobOutcome& outcome);

private:
    // What comes when the running encoder has ended.
    enum class AfterRun
    {
        Nothing,         // a run of its own (RunEncoder)
        CheckEnded,      // the check's verdict
        ConversionEnded, // the row m_row has been converted
        JoinEnded        // the join has been written
    };

    void setState(JobState state);
    void setBars(int current, int total);
    void showChunkProgress(EncoderStage stage);
    void setRowStatus(int row, const QString& status);
    void setAllRowStatuses(const QString& status);
    QString createJobFolder();
    QStringList inputFiles() const;

    // The steps of the stages, each run from the event loop.
    void checkJoin(const QString& joinOptions, const QString& videoFilters);
    void checkEnded();
    void convertRow();
    void conversionEnded();
    void conversionsDone();
    // The join stage over a join command line: rows, run, and the job's end.
    void joinWith(const QString& commandLine);
    void markJoinRow();
    void startJoin();
    void joinEnded();
    // Runs `step` once the events that came before it have been served.
    void queueStep(void (Job::*step)());
    // Runs one step; an error in it ends the job instead of crossing the event loop.
    template <class Step> void advance(Step&& step);

    bool startRun(const QString& commandLine, EncoderStage stage, AfterRun next);
    void takeChunk(const QByteArray& chunk);
    void runFinished(const ProcessExit& exit);
    // Lets the encoder of the current run go (killing it if it still runs).
    void releaseRun();

    // The end of a stage that was stopped: Stopped with `message`, or the close asked for.
    JobOutcome stoppedOutcome(const QString& message) const;
    void finish(JobOutcome outcome);

    JobRequest m_request;
    std::optional<JobPlan> m_plan; // the whole job's, from Start
    std::optional<JobEnd> m_closeRequest;
    bool m_started = false;
    bool m_finished = false;
    JobOutcome m_outcome;
    QStringList m_rowStatus;       // the statuses this job gave its rows
    bool m_joinIsWholeJob = false; // no conversion stage came before the join
    int m_currentBar = 0;
    int m_totalBar = 0;

    // The stage's place: the row it is at, the conversions' filters and folder, the join.
    int m_row = 0;
    QString m_videoFilters;
    QString m_tempFolder;
    QString m_joinCommandLine;
    FileStamp m_outputBefore; // the output file as it was before the join ran

    // The running encoder's run.
    ProcessWatch* m_watch = nullptr; // a child of the job
    AfterRun m_afterRun = AfterRun::Nothing;
    EncoderStage m_runStage = EncoderStage::Conversion;
    OutputTail m_tail;
    int m_chunkIndex = 0;
    QTimer m_overdue; // kills an encoder that has not stopped within its grace
};
