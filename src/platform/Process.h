#pragma once

#include <QDeadlineTimer>
#include <QString>
#include <QtGlobal>

#include <csignal>
#include <optional>
#include <sys/types.h>

// How a child process ended.
struct ProcessExit
{
    enum class Kind
    {
        Exited, // returned from main or called exit: code is its exit status (-1: unknown)
        Killed  // ended by a signal: code is the signal number
    };
    Kind kind = Kind::Exited;
    int code = 0;

    bool operator==(const ProcessExit&) const = default;
};

// One run of an executable whose standard output and standard error both go to one pipe that
// we read. The child gets standard input and the environment from us, starts in its own
// process group (so ending it also ends whatever it started), and is given the arguments
// splitCommandLine() makes of the command line.
//
// The object owns the read end of the pipe, the child and a descriptor that becomes readable
// when the child exits: the destructor kills the child's group if the child has not been
// reaped yet, reaps it and closes both descriptors. All our descriptors are close-on-exec, so
// no other child inherits them.
//
// On the UI thread a ProcessWatch (platform/ProcessWatch.h) reads it as its output arrives and
// tells when it has ended. Without an event loop:
//     EncoderProcess encoder;
//     if (!encoder.start(path, commandLine)) ...;       // cannot start
//     char buffer[4096];
//     while (qsizetype n = encoder.read(buffer, 4095))  // 0: the output has ended
//         ...;
//     ProcessExit how = encoder.wait();
class EncoderProcess
{
public:
    EncoderProcess() = default;
    ~EncoderProcess();
    EncoderProcess(const EncoderProcess&) = delete;
    EncoderProcess& operator=(const EncoderProcess&) = delete;

    // Starts `executable` with the arguments of `commandLine` (argv[0] is the executable's
    // path). Returns false, with nothing left running or open, when the executable is missing,
    // is not a regular file we may execute, cannot be executed, or the pipe cannot be made.
    // An object starts at most one child; later calls return false.
    bool start(const QString& executable, const QString& commandLine);

    bool started() const { return m_pid > 0 || m_exit.has_value(); }
    // The child's process id while it has not been reaped, else 0.
    pid_t pid() const { return m_pid; }
    // The read end of the child's output, for watching it from an event loop; -1 once the
    // output has ended.
    int outputDescriptor() const { return m_readFd; }
    // A descriptor that becomes readable once the child has exited (a pidfd), for watching the
    // exit from an event loop; -1 once the child has been reaped, or where the system offers
    // none.
    int exitDescriptor() const { return m_exitFd; }

    // Waits at most timeoutMs milliseconds (0: just look) until read() would not block: output
    // is there, or the output has ended. Returns false when the time ran out (or a signal cut
    // the wait short). Always true before start and after the end of output.
    bool waitReadable(int timeoutMs);

    // Reads what the child has written, at most `size` bytes; blocks until there is some.
    // Returns the byte count, or 0 once the output has ended: every holder of the pipe's
    // write end is gone, or reading failed. After that the read end is closed.
    qsizetype read(char* buffer, qsizetype size);

    // Asks the child to stop: `signal` to the child itself, which then closes its output
    // properly and ends what it started (the encoder keeps what it has on SIGINT and discards
    // it on SIGTERM). Once `graceMs` milliseconds have passed, killIfOverdue() kills the group.
    // The first request sets the deadline; a later SIGTERM still reaches the child, so a close
    // after Stop discards. Does nothing once the child has been reaped.
    void interrupt(int graceMs, int signal = SIGINT);
    // Kills the child's process group when a stop asked for by interrupt() is overdue.
    // Returns whether it did.
    bool killIfOverdue();

    // Kills the child's process group with SIGKILL. Does nothing once the child has been
    // reaped (by wait, tryWait or the destructor), so it never signals a process that is no
    // longer ours, and may be called any number of times.
    void terminate();

    // Waits until the child has ended, reaps it and returns how it ended. Later calls return
    // the same record. Without a started child, or when the child was reaped behind our back
    // (SIGCHLD ignored), returns {Exited, -1}.
    ProcessExit wait();
    // Like wait(), but returns at once: nothing while the child still runs.
    std::optional<ProcessExit> tryWait();

private:
    void closeRead();
    void closeExit();
    std::optional<ProcessExit> reap(bool block);

    pid_t m_pid = 0;
    int m_readFd = -1;
    int m_exitFd = -1;
    std::optional<QDeadlineTimer> m_killDeadline; // set by interrupt()
    int m_lastSignal = 0;                         // the latest signal interrupt() sent
    std::optional<ProcessExit> m_exit;
};
