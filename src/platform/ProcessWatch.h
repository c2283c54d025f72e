#pragma once

#include "platform/Process.h"

#include <QByteArray>
#include <QObject>

class QSocketNotifier;
class QTimer;

// Follows a started EncoderProcess from the event loop, the way a window follows anything that
// takes its time: its output is read as it arrives, one read of at most `chunkBytes` bytes at
// a time (each read is one `output`), and once the output has ended and the child has exited,
// the child is reaped and `finished` says how it ended. Nothing here waits: socket notifiers
// watch the output and the exit (the process's pidfd; where the system has none, the exit is
// looked at every few milliseconds once the output has ended).
//
// While the listeners of `output` run, no further output is read: a listener that opens a box
// (a loop of its own) never sees the next chunk before it has dealt with this one.
class ProcessWatch final : public QObject
{
    Q_OBJECT

public:
    // `process` has been started and stays until `finished`, or until stop().
    ProcessWatch(EncoderProcess& process, qsizetype chunkBytes, QObject* parent = nullptr);
    ~ProcessWatch() override;
    ProcessWatch(const ProcessWatch&) = delete;
    ProcessWatch& operator=(const ProcessWatch&) = delete;

    // Watches no more: nothing is read and no signal comes after this, so the process may go.
    // Safe to call from a listener of this watch.
    void stop();

signals:
    void output(const QByteArray& chunk);
    // After the last `output`, once.
    void finished(const ProcessExit& exit);

private:
    void readOutput();
    void watchExit();
    void lookForExit();

    EncoderProcess& m_process;
    qsizetype m_chunkBytes;
    bool m_stopped = false;
    QSocketNotifier* m_output = nullptr; // children of the watch
    QSocketNotifier* m_exit = nullptr;
    QTimer* m_exitPoll = nullptr;
};
