#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

// Turns SIGTERM, SIGHUP and SIGINT (a logout, `kill`, Ctrl+C in a terminal) into a call on the
// UI thread, so the program can end the way it ends when the user closes it. The handler only
// writes one byte into a pipe (a self-pipe); a QSocketNotifier on the pipe's read end makes the
// call from the event loop, where everything is allowed.
//
// While the object lives its handlers are installed; the destructor puts back the ones it
// found and closes the pipe. One object at a time: a second one throws.
class TerminationSignals
{
public:
    explicit TerminationSignals(std::function<void()> onSignal);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    void readPipe();

    std::function<void()> m_onSignal;
    int m_readFd = -1;
    int m_writeFd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    struct Saved;
    std::unique_ptr<Saved> m_saved;
};
