#pragma once

#include <QMetaType>
#include <QString>

// How a job ended, as the job tells its listeners (the window, the desktop services).
enum class JobEnd
{
    Completed,
    Failed,
    Stopped,
    ClosedByUser,
    ClosedBySignal,
    RefusedByCheck
};

struct JobOutcome
{
    JobEnd end = JobEnd::Failed;
    QString reason;     // the cause in the user's words (empty for Completed)
    QString outputFile; // the file written (Completed), else the output file the job aimed at
};

Q_DECLARE_METATYPE(JobOutcome)
