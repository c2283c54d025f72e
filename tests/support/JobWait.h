#pragma once

// Waiting for the window's job, which runs on the event loop: Start and the window's stages
// return at once, and a test serves events until what it looks at has happened.

#include "app/Main.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QToolButton>

// The longest a test waits for a job of the test encoder or of a few short clips: far more
// than one takes even under a sanitizer on a loaded machine, so only a job that never ends
// meets it.
inline constexpr int kJobLimitMs = 180000;

// Serves events until `done` holds (looked at whenever events have been served, and every few
// milliseconds), at most `limitMs`; whether it holds. The job's own events are served as they
// come, as in the program. No event loop of the test's own is run: once a termination signal
// has ended the application's loops, a new one would not run at all.
template <class Condition> [[nodiscard]] bool serveUntil(Condition done, int limitMs = kJobLimitMs)
{
    const QDeadlineTimer deadline(limitMs);
    QTimer wake; // so that the wait for events below ends in time to look again
    wake.start(5);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // Outside an event loop of its own, what was given up for deletion goes here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}

// Serves events until the window's job has ended and the window has shown its end (its boxes
// answered, Stop disabled again). True at once when the window began no job.
[[nodiscard]] inline bool waitForJobEnd(TMainForm& w, int limitMs = kJobLimitMs)
{
    return serveUntil(
        [&] {
            const Job* job = w.job();
            return !job || (job->hasFinished() && !w.tbtnStop->isEnabled());
        },
        limitMs);
}

// Serves events until the encoder run that the window's job started last has ended and been
// released.
[[nodiscard]] inline bool waitForRun(TMainForm& w, int limitMs = kJobLimitMs)
{
    return serveUntil([&] { return !w.job() || !w.job()->FEncoder; }, limitMs);
}
