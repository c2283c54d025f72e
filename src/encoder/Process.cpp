/*
 * Runs other programs as child processes and turns stop signals into something a poll() loop can
 * wait on. SignalWatch's handlers write each signal's number as one byte into a pipe, whose read
 * end is polled beside the children's output; readStopRequest() drains those bytes and records
 * what was asked. ChildProcess::start() forks and execs with standard output and error on pipes,
 * learning of a failed exec through a third pipe. runAllAndStream() keeps up to `parallel`
 * children running, feeds their output into results or line sinks, and takes each one's status
 * once both of its pipes have closed.
 */
#include "Process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace encoder {
namespace {

// The write end of the signal pipe, for the handler. A handler can reach nothing else.
int gSignalPipe = -1;

// Does only what a handler may: one write() of the signal number as a byte. errno is saved and
// restored so the interrupted code sees its own. If the pipe is full or missing, the write fails
// and the byte is lost.
void onSignal(int signo)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe, &byte, 1);
    errno = saved;
}

// Both ends are close-on-exec, so no child inherits them; a child gets the ends it needs through
// dup2(), whose copies do not carry the flag.
bool makePipe(FileDescriptor& readEnd, FileDescriptor& writeEnd)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    return true;
}

} // namespace

// A self-move is skipped, since reset(other.release()) on itself would close the descriptor it
// then keeps.
FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

// Hands the descriptor over without closing it; from then on the caller must close it.
int FileDescriptor::release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

// Closes the descriptor held before, if any, then owns `fd`.
void FileDescriptor::reset(int fd)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

// If the pipe cannot be made, no handler is installed and every signal keeps its default action.
// The read end is non-blocking, so draining it in readStopRequest() stops at EAGAIN.
SignalWatch::SignalWatch()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    fd_.reset(fds[0]);
    writeEnd_.reset(fds[1]);
    gSignalPipe = fds[1];
    // SIGINT and SIGTERM interrupt whatever the encoder waits on (no SA_RESTART), so a blocking
    // call returns and the loop around it sees the request; SIGCHLD only wakes poll().
    struct sigaction stop = {};
    stop.sa_handler = onSignal;
    sigemptyset(&stop.sa_mask);
    ::sigaction(SIGINT, &stop, nullptr);
    ::sigaction(SIGTERM, &stop, nullptr);
    ::sigaction(SIGHUP, &stop, nullptr);
    struct sigaction child = stop;
    // SA_NOCLDSTOP: a child that is only stopped sends no SIGCHLD; only one that ends does.
    child.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    ::sigaction(SIGCHLD, &child, nullptr);
}

SignalWatch::~SignalWatch()
{
    // A stop signal from now on ends the process at once: what it would have cleaned up is
    // gone already. The pipe's write end stays open for a handler that is running right now.
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGHUP, SIG_DFL);
    ::signal(SIGCHLD, SIG_DFL);
    // The write end is released rather than closed, so a handler cannot write into a closed
    // descriptor or a number reused since.
    [[maybe_unused]] const int kept = writeEnd_.release();
}

// Reads until the pipe is empty. SIGINT sets Keep only when nothing was asked yet; SIGTERM or
// SIGHUP set Discard even over Keep. For example, SIGINT then SIGTERM gives Discard and returns
// true. SIGCHLD bytes are taken and ignored.
bool SignalWatch::readStopRequest()
{
    bool stop = false;
    unsigned char signals[64];
    ssize_t n;
    while ((n = ::read(fd_.get(), signals, sizeof signals)) > 0 || (n < 0 && errno == EINTR)) {
        for (ssize_t i = 0; i < n; ++i) {
            if (signals[i] == SIGINT) {
                stop = true;
                if (request_ == StopRequest::None)
                    request_ = StopRequest::Keep;
            } else if (signals[i] == SIGTERM || signals[i] == SIGHUP) {
                stop = true;
                request_ = StopRequest::Discard;
            }
        }
    }
    return stop;
}

// Printable bytes and bytes from 0x80 on pass unchanged, so UTF-8 is kept. Carriage return,
// newline and tab become two-character escapes. Any other control byte or DEL becomes \x and two
// capital hex digits, e.g. 0x1B gives "\x1B".
std::string escapeControls(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte >= 0x20 && byte != 0x7f) {
            out += ch;
        } else if (ch == '\r') {
            out += "\\r";
        } else if (ch == '\n') {
            out += "\\n";
        } else if (ch == '\t') {
            out += "\\t";
        } else {
            static const char hex[] = "0123456789ABCDEF";
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

// `named` reads like "SIGSEGV, Segmentation fault", or "signal 99" for a number the C library has
// no name for. The reports for a reached limit do not name the program.
std::string signalDeathText(const std::string& program, int signal)
{
    const char* abbrev = ::sigabbrev_np(signal);
    const char* description = ::sigdescr_np(signal);
    const std::string name =
        abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(signal);
    const std::string named = description ? name + ", " + description : name;
    switch (signal) {
    case SIGXFSZ:
        return "the file size limit (ulimit -f) was reached";
    case SIGKILL:
        return program + " was killed (SIGKILL), perhaps because the memory ran out";
    case SIGSEGV:
    case SIGBUS:
    case SIGILL:
    case SIGFPE:
    case SIGABRT:
    case SIGSYS:
        return program + " crashed (" + named + ")";
    case SIGINT:
    case SIGTERM:
    case SIGHUP:
    case SIGQUIT:
        return program + " was stopped from outside (" + named + ")";
    case SIGXCPU:
        return "the processor time limit (ulimit -t) was reached";
    default:
        return program + " was ended by the signal " + named;
    }
}

ChildProcess::~ChildProcess()
{
    killAndReap();
}

// Only a child not yet reaped is killed. SIGKILL cannot be caught, so waitpid() returns, and the
// status is stored so that a second call does nothing.
void ChildProcess::killAndReap()
{
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        int st = 0;
        while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
        }
        status_ = st;
    }
}

// Kills and reaps the child held so far before taking the other's. The other's pid becomes -1, so
// its destructor leaves the moved child alone.
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        killAndReap();
        pid_ = other.pid_;
        out_ = std::move(other.out_);
        err_ = std::move(other.err_);
        status_ = other.status_;
        other.pid_ = -1;
    }
    return *this;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), out_(std::move(other.out_)), err_(std::move(other.err_)),
      status_(other.status_)
{
    other.pid_ = -1;
}

// For ENOENT and "prog" this gives "cannot start prog: there is no prog on PATH (No such file or
// directory)"; an errno without a case gets only strerror's text.
std::string startErrorText(const std::string& program, int error)
{
    std::string cause;
    switch (error) {
    case ENOENT:
        cause = "there is no " + program + " on PATH";
        break;
    case E2BIG:
        cause = "its command line is longer than the system allows";
        break;
    case EACCES:
    case EPERM:
        cause = "it may not be run";
        break;
    case ENOMEM:
    case EAGAIN:
        cause = "the system has no memory or processes to spare";
        break;
    default:
        break;
    }
    const std::string what = std::strerror(error);
    return "cannot start " + program + ": " + (cause.empty() ? what : cause + " (" + what + ")");
}

// On any failure the returned child is not valid and `error` says why. The exec pipe's write end
// closes when execvp() succeeds, so the parent's read returns 0; on failure the child writes its
// errno there instead.
ChildProcess ChildProcess::start(const std::vector<std::string>& argv, std::string& error,
                                 int extraInput)
{
    ChildProcess child;
    FileDescriptor outRead, outWrite, errRead, errWrite, execRead, execWrite;
    if (!makePipe(outRead, outWrite) || !makePipe(errRead, errWrite) ||
        !makePipe(execRead, execWrite)) {
        error = std::string("cannot create a pipe: ") + std::strerror(errno);
        return child;
    }
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid < 0) {
        error = startErrorText(argv[0], errno);
        return child;
    }
    if (pid == 0) {
        // The child: die with the encoder, even if it was killed before this line ran.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the encoder died before prctl(), the child already has a new parent and would never
        // get the signal, so it ends.
        if (::getppid() != parent)
            ::_exit(127);
        // exec keeps the blocked-signal mask and any ignored signals, so the program would
        // otherwise start with the encoder's.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGHUP, SIG_DFL);
        ::signal(SIGCHLD, SIG_DFL);
        // Standard input is /dev/null. If `extraInput` is already 3, dup2() onto itself would
        // leave its close-on-exec flag set, so the flag is cleared with fcntl().
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull < 0 || ::dup2(devNull, 0) < 0 || ::dup2(outWrite.get(), 1) < 0 ||
            ::dup2(errWrite.get(), 2) < 0 ||
            (extraInput >= 0 &&
             (extraInput == 3 ? ::fcntl(3, F_SETFD, 0) : ::dup2(extraInput, 3)) < 0)) {
            const int e = errno;
            [[maybe_unused]] auto n = ::write(execWrite.get(), &e, sizeof e);
            ::_exit(127);
        }
        ::execvp(args[0], args.data());
        const int e = errno;
        [[maybe_unused]] auto n = ::write(execWrite.get(), &e, sizeof e);
        ::_exit(127);
    }

    child.pid_ = pid;
    // The parent's write ends must close first; otherwise reading the exec pipe would never see
    // its end, and the output pipes would never report end of file.
    outWrite.reset();
    errWrite.reset();
    execWrite.reset();
    int execErrno = 0;
    ssize_t n;
    while ((n = ::read(execRead.get(), &execErrno, sizeof execErrno)) < 0 && errno == EINTR) {
    }
    // A whole errno means exec never happened: the child has called _exit(127), so it is reaped
    // here, and pid -1 marks the object invalid.
    if (n == ssize_t(sizeof execErrno)) {
        int st = 0;
        while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        child.status_ = st;
        error = startErrorText(argv[0], execErrno);
        child.pid_ = -1;
        return child;
    }
    child.out_ = std::move(outRead);
    child.err_ = std::move(errRead);
    return child;
}

void ChildProcess::signal(int sig) const
{
    if (pid_ > 0 && !status_)
        ::kill(pid_, sig);
}

// WNOHANG: gives nullopt while the child runs; once it is reaped, the status stays and no further
// waitpid() is made.
std::optional<int> ChildProcess::poll()
{
    if (pid_ > 0 && !status_) {
        int st = 0;
        const pid_t r = ::waitpid(pid_, &st, WNOHANG);
        if (r == pid_)
            status_ = st;
    }
    return status_;
}

// True only for a child that started, was not stopped, did not overflow its output and exited with
// 0. Death by a signal fails here too.
bool CaptureResult::succeeded() const
{
    return started && !stopped && !outputTooLong && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Returns true while more may come (EINTR and EAGAIN included), false at end of file or on another
// error. Only the last `limit` bytes are kept: with limit 65536 and 70000 bytes read, the first
// 4464 are dropped.
bool readAvailable(int fd, std::string& into, size_t limit)
{
    char buf[65536];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0)
        return errno == EINTR || errno == EAGAIN;
    if (n == 0)
        return false;
    into.append(buf, size_t(n));
    if (into.size() > limit)
        into.erase(0, into.size() - limit);
    return true;
}

// Retries after EINTR and continues after partial writes. A write that fails or returns 0 gives
// false.
bool writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

namespace {

// Reads what a child wrote to its standard output: kept whole in `r.out` (up to
// kMaxCapturedOutput), or handed to `sink` line by line with only the unfinished last line
// kept. False at end of file or on error.
bool readOutput(int fd, CaptureResult& r, const LineSink* sink, std::string& pending)
{
    char buf[65536];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0)
        return errno == EINTR || errno == EAGAIN;
    if (n == 0) {
        if (sink && !pending.empty())
            (*sink)(pending);
        pending.clear();
        return false;
    }
    if (!sink) {
        if (r.out.size() + size_t(n) > kMaxCapturedOutput)
            r.outputTooLong = true;
        else
            r.out.append(buf, size_t(n));
        return true;
    }
    // A line split across reads is gathered in `pending` and handed on whole; a complete line
    // inside one chunk goes to the sink without a copy.
    std::string_view chunk(buf, size_t(n));
    while (!chunk.empty()) {
        const size_t end = chunk.find('\n');
        if (end == std::string_view::npos) {
            pending.append(chunk);
            break;
        }
        if (pending.empty()) {
            (*sink)(chunk.substr(0, end));
        } else {
            pending.append(chunk.substr(0, end));
            (*sink)(pending);
            pending.clear();
        }
        chunk.remove_prefix(end + 1);
    }
    return true;
}

} // namespace

// One command, run alone; its result is the only element.
CaptureResult runAndCapture(const std::vector<std::string>& argv, SignalWatch& signals)
{
    return runAllAndCapture({argv}, signals, 1).front();
}

std::vector<CaptureResult> runAllAndCapture(const std::vector<std::vector<std::string>>& commands,
                                            SignalWatch& signals, size_t parallel)
{
    return runAllAndStream(commands, {}, signals, parallel);
}

// Results line up with `commands` by index. A command that cannot start gets started false and its
// startError, and the next one is tried.
std::vector<CaptureResult> runAllAndStream(const std::vector<std::vector<std::string>>& commands,
                                           const std::vector<LineSink>& sinks, SignalWatch& signals,
                                           size_t parallel)
{
    std::vector<CaptureResult> results(commands.size());
    struct Running
    {
        size_t index;
        ChildProcess child;
        std::string pending; // an output line not yet ended
    };
    std::vector<Running> running;
    size_t next = 0;
    bool stopped = false;
    while (true) {
        while (!stopped && next < commands.size() &&
               running.size() < std::max<size_t>(1, parallel)) {
            CaptureResult& r = results[next];
            ChildProcess child = ChildProcess::start(commands[next], r.startError);
            r.started = child.valid();
            if (r.started)
                running.push_back(Running{next, std::move(child), {}});
            ++next;
        }
        if (running.empty())
            break;

        std::vector<pollfd> fds;
        for (const Running& r : running) {
            fds.push_back({r.child.outFd(), POLLIN, 0});
            fds.push_back({r.child.errFd(), POLLIN, 0});
        }
        fds.push_back({signals.fd(), POLLIN, 0});
        // The 200 ms limit makes sure a child whose pipes are both closed is checked again even
        // when no SIGCHLD wakes poll(). Descriptors of -1 are ignored by poll().
        if (::poll(fds.data(), fds.size(), 200) < 0 && errno != EINTR)
            break;
        // fds[2*i] and fds[2*i+1] match running[i] because no child leaves `running` before this
        // loop ends.
        for (size_t i = 0; i < running.size(); ++i) {
            Running& run = running[i];
            CaptureResult& r = results[run.index];
            const LineSink* sink =
                run.index < sinks.size() && sinks[run.index] ? &sinks[run.index] : nullptr;
            if (fds[2 * i].revents && !readOutput(run.child.outFd(), r, sink, run.pending))
                run.child.closeOut();
            if (fds[2 * i + 1].revents && !readAvailable(run.child.errFd(), r.err, 65536))
                run.child.closeErr();
        }
        // A stop kills every running child and starts no more; the commands never started are
        // marked stopped after the loop.
        if (fds.back().revents && signals.readStopRequest()) {
            stopped = true;
            for (Running& r : running) {
                r.child.signal(SIGKILL);
                results[r.index].stopped = true;
            }
        }
        for (size_t i = running.size(); i-- > 0;) {
            ChildProcess& child = running[i].child;
            // A child leaves `running` only once both pipes are closed and it has ended, so none
            // of its output is lost.
            if (child.outFd() < 0 && child.errFd() < 0 && child.poll()) {
                results[running[i].index].status = child.status();
                running.erase(running.begin() + std::ptrdiff_t(i));
            }
        }
    }
    for (size_t i = next; i < commands.size(); ++i)
        results[i].stopped = true;
    return results;
}

} // namespace encoder
