#pragma once

#include <QMetaType>
#include <QString>

// How a job ended, as the job tells its listeners (the window, the desktop services).
enum class JobEnd
{
    Completed,      // the output was written and checked
    Failed,         // the encoder could not start, a conversion or the join failed
    Stopped,        // the user pressed Stop
    ClosedByUser,   // the user closed the window and agreed to stop the job
    ClosedBySignal, // a termination signal (logout, kill) closed the program
    RefusedByCheck  // the check said the job cannot be done with these settings
};

// The end of a job, as its `finished` signal tells it.
struct JobOutcome
{
    JobEnd end = JobEnd::Failed;
    // What the user is told, and the caption it is told under; empty when the end needs no
    // message (a quiet stop, a close, or a failure that was shown as it happened).
    QString reason;
    QString caption;
    // The output file written (Completed), else the one the job was to write.
    QString outputFile;
};

Q_DECLARE_METATYPE(JobOutcome)
