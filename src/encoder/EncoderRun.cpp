#include "EncoderRun.h"

#include "CheckJoin.h"
#include "CommandLine.h"
#include "EncodePlan.h"
#include "FfmpegArguments.h"
#include "InputInfo.h"
#include "MediaInfoProbe.h"
#include "Process.h"
#include "Progress.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace encoder {
namespace {

using Clock = std::chrono::steady_clock;
// Records go out about 33 times a second, so a reader sees well over 20 a second even when the
// machine is busy.
constexpr auto kRecordInterval = std::chrono::milliseconds(30);
constexpr auto kStopGrace = std::chrono::seconds(15);

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

class Messages
{
public:
    explicit Messages(std::string name) : name_(std::move(name)) {}
    int fail(const std::string& text) const
    {
        writeAll(STDERR_FILENO, name_ + ": " + text + "\n");
        return 1;
    }
    void note(const std::string& text) const
    {
        writeAll(STDERR_FILENO, name_ + ": " + text + "\n");
    }

private:
    std::string name_;
};

// Identity and state of the output file before the run, to tell afterwards whether the run
// touched it.
struct FileStamp
{
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    timespec mtime{};
    off_t size = 0;

    static FileStamp of(const std::string& path)
    {
        FileStamp s;
        struct stat st;
        if (::stat(path.c_str(), &st) == 0) {
            s.exists = true;
            s.dev = st.st_dev;
            s.ino = st.st_ino;
            s.mtime = st.st_mtim;
            s.size = st.st_size;
        }
        return s;
    }

    bool sameAs(const FileStamp& o) const
    {
        return exists == o.exists && dev == o.dev && ino == o.ino &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec && size == o.size;
    }
};

// A private folder for the trial encode, removed with everything in it.
class TrialFolder
{
public:
    TrialFolder()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/asapi-XXXXXX";
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TrialFolder()
    {
        if (path_.empty())
            return;
        ::unlink(file_.c_str());
        ::rmdir(path_.c_str());
    }
    TrialFolder(const TrialFolder&) = delete;
    TrialFolder& operator=(const TrialFolder&) = delete;

    bool valid() const { return !path_.empty(); }
    const std::string& file(const std::string& extension)
    {
        file_ = path_ + "/trial" + (extension.empty() ? "" : "." + extension);
        return file_;
    }

private:
    std::string path_;
    std::string file_;
};

// Removes what a failed run left at the output's name: a file it created, or a file it had
// begun to overwrite. A file the run never touched stays.
void removeIfTouched(const std::string& path, const FileStamp& before)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    if (!before.sameAs(FileStamp::of(path)))
        ::unlink(path.c_str());
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string checkInput(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return "cannot find the input file " + quoted(path);
        return "cannot read " + quoted(path) + ": " + std::strerror(errno);
    }
    if (S_ISDIR(st.st_mode))
        return quoted(path) + " is a folder, not a video file";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "cannot read " + quoted(path) + ": " + std::strerror(errno);
    ::close(fd);
    if (S_ISREG(st.st_mode) && st.st_size == 0)
        return quoted(path) + " is empty";
    return {};
}

std::string checkOutput(const EncoderSettings& s)
{
    const std::string folder = folderOf(s.output);
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "the output folder " + quoted(folder) + " does not exist";
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return "cannot write into the output folder " + quoted(folder);
    if (::stat(s.output.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return quoted(s.output) + " is a folder";
        if (!S_ISREG(st.st_mode))
            return quoted(s.output) + " is not a regular file";
        if (::access(s.output.c_str(), W_OK) != 0)
            return "cannot overwrite " + quoted(s.output) + ": " + std::strerror(errno);
        for (const std::string& input : s.inputs) {
            struct stat in;
            if (::stat(input.c_str(), &in) == 0 && in.st_dev == st.st_dev && in.st_ino == st.st_ino)
                return "the output file " + quoted(s.output) + " is also an input";
        }
    }
    return {};
}

std::string rateText(Rational r)
{
    char buf[32];
    if (r.den == 1)
        std::snprintf(buf, sizeof buf, "%ld", r.num);
    else
        std::snprintf(buf, sizeof buf, "%.3f", r.value());
    return buf;
}

std::string describe(const EncodePlan& p)
{
    std::string text =
        p.inputs.size() == 1
            ? "Converting " + quoted(p.inputs.front()) + " into " + quoted(p.output)
            : "Joining " + std::to_string(p.inputs.size()) + " files into " + quoted(p.output);
    text += " (" + std::string(p.container.label) + ": " + std::string(p.video->name) + " " +
            std::to_string(p.width) + "x" + std::to_string(p.height) + " at " +
            rateText(p.frameRate) + " fps, " +
            (p.audio->name == "pcm" ? std::string("PCM") : std::string(p.audio->name)) + " " +
            std::to_string(p.sampleRate) + " Hz " + channelLayoutName(p.channels) + ")";
    return text;
}

double secondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

int encode(const EncodePlan& plan, SignalWatch& signals, const Messages& messages)
{
    writeAll(STDOUT_FILENO, describe(plan) + "\n");
    const FileStamp before = FileStamp::of(plan.output);
    std::string startError;
    ChildProcess ffmpeg = ChildProcess::start(ffmpegArguments(plan), startError);
    if (!ffmpeg.valid())
        return messages.fail(startError + " (FFmpeg must be installed)");

    ProgressReader progress;
    std::string errors;
    const Clock::time_point started = Clock::now();
    Clock::time_point nextRecord = started;
    Clock::time_point killAt{};
    bool stopping = false;
    const auto stop = [&] {
        // ffmpeg finishes the output file properly on SIGINT.
        if (!stopping)
            killAt = Clock::now() + kStopGrace;
        stopping = true;
        ffmpeg.signal(SIGINT);
    };

    while (ffmpeg.outFd() >= 0 || ffmpeg.errFd() >= 0 || !ffmpeg.poll()) {
        const Clock::time_point now = Clock::now();
        if (!stopping && now >= nextRecord) {
            // A reader that falls behind misses records rather than holding up the encoding.
            pollfd out = {STDOUT_FILENO, POLLOUT, 0};
            const bool ready = ::poll(&out, 1, 0) == 1;
            if (ready && (out.revents & POLLERR)) {
                // Nobody reads the progress any more: the program that started this run has
                // gone (it crashed or was killed), so the run stops as if it had been asked to.
                stop();
            } else if (ready && (out.revents & POLLOUT)) {
                const ProgressRecord r =
                    makeRecord(progress.state(), plan.totalDuration, secondsSince(started), false);
                writeAll(STDOUT_FILENO, formatRecord(r));
            }
            nextRecord += kRecordInterval;
            if (nextRecord <= now)
                nextRecord = now + kRecordInterval;
        }
        if (stopping && now >= killAt)
            ffmpeg.signal(SIGKILL);
        const Clock::time_point wake = stopping ? killAt : nextRecord;
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now);
        const int timeout = int(std::clamp<long long>(wait.count(), 0, 200));

        pollfd fds[3] = {
            {ffmpeg.outFd(), POLLIN, 0}, {ffmpeg.errFd(), POLLIN, 0}, {signals.fd(), POLLIN, 0}};
        if (::poll(fds, 3, timeout) < 0 && errno != EINTR)
            break;
        if (fds[0].revents) {
            std::string chunk;
            if (readAvailable(ffmpeg.outFd(), chunk))
                progress.feed(chunk);
            else
                ffmpeg.closeOut();
        }
        if (fds[1].revents && !readAvailable(ffmpeg.errFd(), errors, 65536))
            ffmpeg.closeErr();
        if (fds[2].revents && signals.readStopRequest())
            stop();
    }

    const int status = ffmpeg.status();
    if (stopping || signals.stopRequested()) {
        writeAll(STDOUT_FILENO, "\n");
        messages.note("stopped; " + quoted(plan.output) + " holds what was encoded so far");
        return 2;
    }
    struct stat st;
    const bool written =
        ::stat(plan.output.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    const bool exitedWell = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!exitedWell || !written || progress.state().frames <= 0) {
        removeIfTouched(plan.output, before);
        writeAll(STDOUT_FILENO, "\n");
        std::string cause = ffmpegErrorLine(errors);
        if (cause.empty()) {
            if (WIFSIGNALED(status))
                cause = "ffmpeg was ended by signal " + std::to_string(WTERMSIG(status));
            else if (!exitedWell)
                cause = "ffmpeg failed with status " + std::to_string(WEXITSTATUS(status));
            else
                cause = "no picture was encoded";
        }
        return messages.fail("cannot write " + quoted(plan.output) + ": " + cause);
    }

    const ProgressState& end = progress.state();
    writeAll(STDOUT_FILENO,
             formatRecord(makeRecord(end, plan.totalDuration, secondsSince(started), true)));
    char summary[128];
    std::snprintf(summary, sizeof summary, " (%.1f s, %ld frames, %.1f MB)\n", end.position,
                  end.frames, double(st.st_size) / (1024.0 * 1024.0));
    writeAll(STDOUT_FILENO, "\nWritten to " + quoted(plan.output) + summary);
    return 0;
}

} // namespace

int runEncoder(const std::string& programName, const std::vector<std::string>& args)
{
    ::signal(SIGPIPE, SIG_IGN);
    const Messages messages(programName);
    SignalWatch signals;

    const ParseResult parsed = parseCommandLine(args);
    if (!parsed.ok())
        return messages.fail(parsed.error);
    const EncoderSettings& settings = parsed.settings;

    if (const std::string e = checkOutput(settings); !e.empty())
        return messages.fail(e);
    for (const std::string& input : settings.inputs) {
        if (const std::string e = checkInput(input); !e.empty())
            return messages.fail(e);
    }

    // MediaInfo reads most inputs in-process; ffprobe, a few at a time since starting it takes
    // a while, reads the rest and tells why an input cannot be read.
    std::vector<InputInfo> infos(settings.inputs.size());
    std::vector<size_t> unread;
    for (size_t i = 0; i < settings.inputs.size(); ++i) {
        if (const auto info = probeWithMediaInfo(settings.inputs[i]))
            infos[i] = *info;
        else
            unread.push_back(i);
    }
    std::vector<std::vector<std::string>> probes;
    for (size_t i : unread)
        probes.push_back(probeArguments(settings.inputs[i]));
    const std::vector<CaptureResult> probed = runAllAndCapture(probes, signals, 4);
    for (size_t k = 0; k < probed.size(); ++k) {
        const CaptureResult& probe = probed[k];
        const std::string& input = settings.inputs[unread[k]];
        if (probe.stopped)
            return 2;
        if (!probe.started)
            return messages.fail(probe.startError + " (FFmpeg must be installed)");
        if (!probe.succeeded()) {
            const std::string cause = ffmpegErrorLine(probe.err);
            return messages.fail(
                "cannot read " + quoted(input) +
                (cause.empty() ? std::string(": not a video file") : ": " + cause));
        }
        infos[unread[k]] = parseProbeOutput(probe.out);
    }
    if (signals.readStopRequest() || signals.stopRequested())
        return 2;

    if (settings.checkJoin) {
        const std::string reason = checkJoin(settings, infos);
        return reason.empty() ? 0 : messages.fail(reason);
    }

    const std::string extension = extensionOf(settings.output);
    PlanResult planned = makePlan(settings, infos, containerForExtension(extension));
    if (!planned.ok())
        return messages.fail(planned.error);

    if (planned.plan.container.kind == ContainerKind::Other) {
        // Let FFmpeg show, on a fraction of a second of made-up picture in a private folder,
        // whether it knows this extension and can put the codecs into it.
        TrialFolder folder;
        if (!folder.valid())
            return messages.fail(std::string("cannot create a temporary folder: ") +
                                 std::strerror(errno));
        const CaptureResult trial =
            runAndCapture(trialArguments(planned.plan, folder.file(extension)), signals);
        if (trial.stopped)
            return 2;
        if (!trial.started)
            return messages.fail(trial.startError + " (FFmpeg must be installed)");
        if (!trial.succeeded()) {
            if (trial.err.find("suitable output format") == std::string::npos &&
                trial.err.find("choose an output format") == std::string::npos)
                return messages.fail("cannot write " + quoted(settings.output) + ": " +
                                     ffmpegErrorLine(trial.err));
            planned = makePlan(settings, infos, aviContainer());
            if (!planned.ok())
                return messages.fail(planned.error);
        }
    }
    if (signals.readStopRequest() || signals.stopRequested())
        return 2;
    return encode(planned.plan, signals, messages);
}

} // namespace encoder
