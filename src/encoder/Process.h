#pragma once
// Child processes of the encoder (ffprobe and ffmpeg) and the signals that stop a run.
// Children die with the encoder (PR_SET_PDEATHSIG), stay in its process group, read nothing
// from standard input (/dev/null) and write their standard output and error into pipes.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace encoder {

class FileDescriptor
{
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// How a run was asked to stop: SIGINT keeps what was encoded so far (where it is worth
// keeping), SIGTERM and SIGHUP discard it. A discard request outranks a keep request.
enum class StopRequest
{
    None,
    Keep,
    Discard
};

// SIGINT, SIGTERM, SIGHUP and SIGCHLD delivered through a descriptor (a handler writes each one
// into a pipe), so one poll() loop serves pipes, timers and signals. The signals are never
// blocked: a stop request interrupts any call the encoder waits in. One SignalWatch at a time.
// The handlers stay in place (writing into a pipe that stays open) until the process ends, so
// a signal that arrives while the watch is torn down never writes into a closed descriptor.
class SignalWatch
{
public:
    SignalWatch();
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    int fd() const { return fd_.get(); }
    // Reads pending signals; returns true when a stop signal was among them.
    bool readStopRequest();
    bool stopRequested() const { return request_ != StopRequest::None; }
    StopRequest request() const { return request_; }

private:
    FileDescriptor fd_;
    FileDescriptor writeEnd_;
    StopRequest request_ = StopRequest::None;
};

// Text with its control characters (CR, LF, tab, escape, ...) written as \r, \n, \t, \xNN,
// so that a value holding them can never break or overwrite the line it is shown in.
std::string escapeControls(const std::string& text);

// Why `program` could not be started (the errno of the failed start), in words that point at
// the cause: "cannot start ffmpeg: its command line is longer than the system allows
// (Argument list too long)".
std::string startErrorText(const std::string& program, int error);

// How a child that a signal ended went, in words: "the file size limit (ulimit -f) was
// reached" for SIGXFSZ, "ffmpeg crashed (SIGSEGV, Segmentation fault)", ...
std::string signalDeathText(const std::string& program, int signal);

class ChildProcess
{
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0], looked up on PATH. On failure returns an invalid process and sets
    // `error` (for instance when the program is not installed). `extraInput`, when given, is
    // the child's descriptor 3 (FFmpeg reads it as "pipe:3").
    static ChildProcess start(const std::vector<std::string>& argv, std::string& error,
                              int extraInput = -1);

    bool valid() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    int outFd() const { return out_.get(); }
    int errFd() const { return err_.get(); }
    void closeOut() { out_.reset(); }
    void closeErr() { err_.reset(); }

    void signal(int sig) const;
    // The wait status once the child has ended; nullopt while it runs.
    std::optional<int> poll();
    bool ended() const { return status_.has_value(); }
    int status() const { return status_.value_or(-1); }

private:
    void killAndReap();

    pid_t pid_ = -1;
    FileDescriptor out_;
    FileDescriptor err_;
    std::optional<int> status_;
};

struct CaptureResult
{
    bool started = false;
    bool stopped = false; // SIGINT or SIGTERM arrived; the child was killed
    int status = -1;      // wait status
    // The child's whole standard output, unless it was handed to a line sink (see below).
    std::string out;
    // Its output ran past kMaxCapturedOutput: `out` holds only the start and must not be
    // taken as the child's answer (succeeded() is false).
    bool outputTooLong = false;
    std::string err; // the last 64 KiB of its error output, for messages
    std::string startError;

    bool succeeded() const;
};

// The most of a child's standard output kept in memory. Listings that grow with the input
// (packets) are read line by line as they come instead (see LineSink).
constexpr size_t kMaxCapturedOutput = 16u << 20;

// Takes a child's standard output one line at a time (without its line end), as it arrives;
// the last line also when it has no line end.
using LineSink = std::function<void(std::string_view line)>;

// Runs a short-lived child to its end, collecting its output; a stop request kills it.
CaptureResult runAndCapture(const std::vector<std::string>& argv, SignalWatch& signals);

// Runs several short-lived children, at most `parallel` at a time, and returns their results
// in the order of `commands`. A stop request kills those running and starts no more (their
// results say stopped).
std::vector<CaptureResult> runAllAndCapture(const std::vector<std::vector<std::string>>& commands,
                                            SignalWatch& signals, size_t parallel);

// The same, with each child's standard output handed to `sinks[i]` line by line instead of
// being kept: memory does not grow with what the child writes, and nothing of it is dropped.
std::vector<CaptureResult> runAllAndStream(const std::vector<std::vector<std::string>>& commands,
                                           const std::vector<LineSink>& sinks, SignalWatch& signals,
                                           size_t parallel);

// Reads what is available, keeping at most the last `limit` bytes of `into` (for error
// output, where the last lines tell); false at end of file or on error.
bool readAvailable(int fd, std::string& into, size_t limit);

// Writes all of `text` with one write() call where the pipe allows; false when it cannot be
// written whole (callers that write to a reader that may be gone ignore it).
bool writeAll(int fd, const std::string& text);

} // namespace encoder
