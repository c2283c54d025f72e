#include "platform/Process.h"

#include "platform/CommandLine.h"

#include <QFile>
#include <QList>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace {

// Closes a descriptor once, whatever happens on the way.
class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

class SpawnAttributes
{
public:
    SpawnAttributes() { m_ok = ::posix_spawnattr_init(&m_attr) == 0; }
    ~SpawnAttributes()
    {
        if (m_ok)
            ::posix_spawnattr_destroy(&m_attr);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    bool ok() const { return m_ok; }
    posix_spawnattr_t* get() { return &m_attr; }

private:
    posix_spawnattr_t m_attr;
    bool m_ok = false;
};

class SpawnFileActions
{
public:
    SpawnFileActions() { m_ok = ::posix_spawn_file_actions_init(&m_actions) == 0; }
    ~SpawnFileActions()
    {
        if (m_ok)
            ::posix_spawn_file_actions_destroy(&m_actions);
    }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    bool ok() const { return m_ok; }
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
    bool m_ok = false;
};

bool executableFile(const QByteArray& path)
{
    struct stat info = {};
    return ::stat(path.constData(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.constData(), X_OK) == 0;
}

// A pidfd for a child not yet reaped (close-on-exec by default), or -1 where the system has
// none. Called through syscall(): the C library's own declaration is not usable from C++
// everywhere.
int openPidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

ProcessExit exitOf(int status)
{
    if (WIFSIGNALED(status))
        return {ProcessExit::Kind::Killed, WTERMSIG(status)};
    return {ProcessExit::Kind::Exited, WEXITSTATUS(status)};
}

} // namespace

EncoderProcess::~EncoderProcess()
{
    if (m_pid > 0) {
        terminate();
        reap(true);
    }
    closeRead();
    closeExit();
}

bool EncoderProcess::start(const QString& executable, const QString& commandLine)
{
    if (started())
        return false;

    const QByteArray path = QFile::encodeName(executable);
    if (path.isEmpty() || !executableFile(path))
        return false;

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    Fd readEnd(ends[0]);
    Fd writeEnd(ends[1]);
    // dup2 onto the same number would keep close-on-exec set, so keep the write end off the
    // standard descriptors (possible when the program runs with them closed).
    if (writeEnd.get() <= STDERR_FILENO) {
        const int moved = ::fcntl(writeEnd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (moved < 0)
            return false;
        writeEnd.reset(moved);
    }

    SpawnFileActions actions;
    SpawnAttributes attributes;
    if (!actions.ok() || !attributes.ok())
        return false;
    if (::posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDOUT_FILENO) != 0 ||
        ::posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDERR_FILENO) != 0)
        return false;

    // Own process group; no blocked signals, and the signals a program usually expects at
    // their defaults even if we ignore some of them.
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGUSR1, SIGUSR2})
        sigaddset(&defaults, signal);
    if (::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP |
                                                         POSIX_SPAWN_SETSIGMASK |
                                                         POSIX_SPAWN_SETSIGDEF) != 0 ||
        ::posix_spawnattr_setpgroup(attributes.get(), 0) != 0 ||
        ::posix_spawnattr_setsigmask(attributes.get(), &noSignals) != 0 ||
        ::posix_spawnattr_setsigdefault(attributes.get(), &defaults) != 0)
        return false;

    QList<QByteArray> arguments{path};
    for (const QString& argument : splitCommandLine(commandLine))
        arguments.append(QFile::encodeName(argument));
    QList<char*> argv;
    for (QByteArray& argument : arguments)
        argv.append(argument.data());
    argv.append(nullptr);

    // posix_spawn reports a failed exec (a file that is no program, a missing interpreter)
    // as its own failure; no child is then left to reap.
    pid_t pid = 0;
    if (::posix_spawn(&pid, path.constData(), actions.get(), attributes.get(), argv.data(),
                      environ) != 0)
        return false;

    m_pid = pid;
    m_readFd = readEnd.release();
    // Until the child is reaped its id cannot go to another process, so the pidfd names ours.
    // A system without pidfds leaves the exit to be polled.
    m_exitFd = openPidfd(pid);
    // From here on only the child holds the write end, so the output ends when it (and
    // whatever it started) has gone.
    return true;
}

bool EncoderProcess::waitReadable(int timeoutMs)
{
    if (m_readFd < 0)
        return true;
    pollfd entry{m_readFd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, timeoutMs < 0 ? 0 : timeoutMs);
    return ready > 0;
}

qsizetype EncoderProcess::read(char* buffer, qsizetype size)
{
    if (m_readFd < 0 || size <= 0)
        return 0;
    ssize_t count = 0;
    do {
        count = ::read(m_readFd, buffer, size_t(size));
    } while (count < 0 && errno == EINTR);
    if (count <= 0) {
        closeRead();
        return 0;
    }
    return qsizetype(count);
}

void EncoderProcess::interrupt(int graceMs, int signal)
{
    if (m_pid <= 0)
        return;
    if (m_killDeadline) {
        if (signal == SIGTERM && m_lastSignal != SIGTERM) {
            m_lastSignal = SIGTERM;
            ::kill(m_pid, SIGTERM);
        }
        return;
    }
    m_killDeadline = QDeadlineTimer(graceMs);
    m_lastSignal = signal;
    ::kill(m_pid, signal);
}

bool EncoderProcess::killIfOverdue()
{
    if (m_pid <= 0 || !m_killDeadline || !m_killDeadline->hasExpired())
        return false;
    terminate();
    return true;
}

void EncoderProcess::terminate()
{
    // While the child is not reaped its id stays ours, and so does the id of its group.
    if (m_pid <= 0)
        return;
    if (::kill(-m_pid, SIGKILL) != 0)
        ::kill(m_pid, SIGKILL);
}

ProcessExit EncoderProcess::wait()
{
    if (const std::optional<ProcessExit> exit = reap(true))
        return *exit;
    return {ProcessExit::Kind::Exited, -1};
}

std::optional<ProcessExit> EncoderProcess::tryWait()
{
    return reap(false);
}

std::optional<ProcessExit> EncoderProcess::reap(bool block)
{
    if (m_pid <= 0)
        return m_exit;
    int status = 0;
    pid_t done = 0;
    do {
        done = ::waitpid(m_pid, &status, block ? 0 : WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done == 0)
        return std::nullopt;
    // A child reaped elsewhere (done < 0) cannot tell how it ended.
    m_exit = done == m_pid ? exitOf(status) : ProcessExit{ProcessExit::Kind::Exited, -1};
    m_pid = 0;
    closeExit();
    return m_exit;
}

void EncoderProcess::closeRead()
{
    if (m_readFd >= 0) {
        ::close(m_readFd);
        m_readFd = -1;
    }
}

void EncoderProcess::closeExit()
{
    if (m_exitFd >= 0) {
        ::close(m_exitFd);
        m_exitFd = -1;
    }
}
