#pragma once

#include "job/JobFolder.h"
#include "job/JobOutcome.h"
#include "job/ProgressParser.h"
#include "platform/Process.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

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
// any window. Its stages run on the caller's thread and serve the caller's events while the
// encoder works, so the window stays live and Stop acts.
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

    // Enters a stage: `started` comes with the first one. A stage asked to stop before it
    // began stays stopping.
    void enterStage(JobState stage);

    // The check before the first conversion: whether the join at the end of the job can be
    // done with these inputs, join options and the conversions' video filters (the frame size
    // and the fit). True when the job may go on; else the job has finished (refused, stopped,
    // or the encoder could not start).
    bool checkJoin(const QString& joinOptions, const QString& videoFilters);
    // Converts every input into the job's folder with these video filters after "-vf".
    // Returns that folder when every conversion went through; else the job has finished and
    // the result is empty.
    QString ConvertAll(const QString& videoFilters);
    // Joins the temporary files in `tempFolder` into the output; the job finishes either way.
    void JoinAll(const QString& joinOptions, const QString& tempFolder);
    // Joins the original inputs by copying their streams (a profile that does not re-encode,
    // after a check that found them matching); the job finishes either way.
    void JoinWithoutReencoding(const QString& joinOptions);

    // One run of the encoder: its output becomes the progress, its last lines and exit are
    // kept. False when the encoder cannot start (encoderFailedToStart has been sent).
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
    // The encoder could not be started at all (missing or not executable).
    void encoderFailedToStart();
    // Exactly once per job, however it ends.
    void finished(const JobOutcome& outcome);

private:
    void setState(JobState state);
    void setBars(int current, int total);
    void showChunkProgress(EncoderStage stage);
    void setRowStatus(int row, const QString& status);
    void setAllRowStatuses(const QString& status);
    QString createJobFolder();
    QStringList inputFiles() const;
    // The join stage over a join command line: rows, run, and the job's end.
    void joinWith(const QString& commandLine);
    // The end of a stage that was stopped: Stopped with `message`, or the close asked for.
    JobOutcome stoppedOutcome(const QString& message) const;
    void finish(JobOutcome outcome);

    JobRequest m_request;
    std::optional<JobEnd> m_closeRequest;
    bool m_started = false;
    bool m_finished = false;
    JobOutcome m_outcome;
    QStringList m_rowStatus;       // the statuses this job gave its rows
    bool m_joinIsWholeJob = false; // no conversion stage came before the join
    int m_currentBar = 0;
    int m_totalBar = 0;
};
