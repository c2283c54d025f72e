#include "EncoderRun.h"

#include "Chapters.h"
#include "CheckJoin.h"
#include "CommandLine.h"
#include "CopyJoin.h"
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
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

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

// A private folder for the trial encode, removed with everything in it whatever a muxer
// wrote there.
class TrialFolder
{
public:
    TrialFolder()
    {
        const char* tmp = std::getenv("TMPDIR");
        parent_ = tmp && *tmp ? tmp : "/tmp";
        std::string pattern = parent_ + "/asapi-XXXXXX";
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
        else
            error_ = errno;
    }
    ~TrialFolder()
    {
        if (!path_.empty())
            removeTree(path_);
    }
    TrialFolder(const TrialFolder&) = delete;
    TrialFolder& operator=(const TrialFolder&) = delete;

    bool valid() const { return !path_.empty(); }
    // Where the folder was to be made, and why it could not be.
    const std::string& parent() const { return parent_; }
    int error() const { return error_; }
    std::string file(const std::string& extension) const
    {
        return path_ + "/trial" + (extension.empty() ? "" : "." + extension);
    }
    // Entries in the folder: a muxer that writes one file leaves exactly one.
    int entries() const
    {
        int n = 0;
        if (DIR* d = ::opendir(path_.c_str())) {
            while (const dirent* e = ::readdir(d)) {
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    ++n;
            }
            ::closedir(d);
        }
        return n;
    }

private:
    static void removeTree(const std::string& path)
    {
        ::nftw(
            path.c_str(),
            [](const char* name, const struct stat*, int, FTW*) {
                ::remove(name);
                return 0;
            },
            16, FTW_DEPTH | FTW_PHYS);
    }

    std::string parent_;
    std::string path_;
    int error_ = 0;
};

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string fileNameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes the hidden files of earlier runs to the same output that were killed before they
// could remove their own: those whose lock nobody holds. A run still writing holds its lock.
void removeAbandonedParts(const std::string& folder, const std::string& prefix,
                          const std::string& suffix)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    constexpr size_t kUnique = 6; // the letters mkstemps puts in place of XXXXXX
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() != prefix.size() + kUnique + suffix.size() ||
            name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string path = folder + "/" + name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(dir);
}

// The file ffmpeg writes: a hidden name of its own beside the output, so that the output
// appears only whole and checked, by a rename, and whatever stood at the output's name stays
// untouched until then. Removed unless moved into place; locked while this run lives, so that
// a later run can tell one left by a killed run from one still being written.
class TemporaryOutput
{
public:
    explicit TemporaryOutput(const std::string& output) : output_(output)
    {
        const std::string extension = extensionOf(output);
        const std::string suffix = extension.empty() ? "" : "." + extension;
        // Short enough for any file system's name limit, whatever the output's name.
        std::string base = fileNameOf(output).substr(0, 120);
        const std::string prefix = "." + base + ".part-";
        removeAbandonedParts(folderOf(output), prefix, suffix);
        std::string pattern = folderOf(output) + "/" + prefix + "XXXXXX" + suffix;
        const int fd = ::mkostemps(pattern.data(), int(suffix.size()), O_CLOEXEC);
        if (fd < 0) {
            error_ = errno;
            return;
        }
        path_ = pattern;
        lockFd_ = fd;
        ::flock(fd, LOCK_EX | LOCK_NB);
        // The permissions a new file gets, or those of the file it replaces.
        struct stat st;
        mode_t mode;
        if (::stat(output.c_str(), &st) == 0) {
            mode = st.st_mode & 07777;
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        ::fchmod(fd, mode);
    }
    ~TemporaryOutput()
    {
        discard();
        if (lockFd_ >= 0)
            ::close(lockFd_);
    }
    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;

    bool valid() const { return !path_.empty(); }
    int error() const { return error_; }
    const std::string& path() const { return path_; }
    off_t size() const
    {
        struct stat st;
        return ::stat(path_.c_str(), &st) == 0 ? st.st_size : 0;
    }
    // Flushes the file to the device; errno on failure, else 0.
    int sync() const
    {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return errno;
        const int result = ::fsync(fd) == 0 ? 0 : errno;
        ::close(fd);
        return result;
    }
    // Moves the file over the output; errno on failure, else 0. With `replace` false a file
    // at the output's name is never replaced: EEXIST then, and the file stays ours.
    int moveIntoPlace(bool replace = true)
    {
        if (replace) {
            if (::rename(path_.c_str(), output_.c_str()) != 0)
                return errno;
        } else if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, output_.c_str(),
                               RENAME_NOREPLACE) != 0) {
            // A file system without that kind of rename: a new link fails as well where a
            // file stands.
            if (errno != EINVAL || ::link(path_.c_str(), output_.c_str()) != 0)
                return errno;
            ::unlink(path_.c_str());
        }
        path_.clear();
        return 0;
    }
    void discard()
    {
        if (!path_.empty())
            ::unlink(path_.c_str());
        path_.clear();
    }

private:
    std::string output_;
    std::string path_;
    int error_ = 0;
    int lockFd_ = -1;
};

// Which folder stands at a path (device and inode), to tell whether it is still the one the
// run began in; nullopt when there is no folder there.
std::optional<std::pair<dev_t, ino_t>> folderIdentity(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return std::make_pair(st.st_dev, st.st_ino);
}

// Formats that write a playlist with many pieces beside it, not one video file.
bool isPlaylistExtension(const std::string& extension)
{
    for (const char* e : {"m3u8", "m3u", "mpd", "ism", "isml", "f4m"}) {
        if (extension == e)
            return true;
    }
    return false;
}

std::string checkInput(const std::string& path)
{
    // Looked at before it is opened: opening a named pipe waits for a writer, and a device or
    // socket is no video file.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return "cannot find the input file " + quoted(path);
        return "cannot read " + quoted(path) + ": " + std::strerror(errno);
    }
    if (S_ISDIR(st.st_mode))
        return quoted(path) + " is a folder, not a video file";
    if (S_ISFIFO(st.st_mode))
        return quoted(path) + " is a named pipe, not a video file";
    if (S_ISSOCK(st.st_mode))
        return quoted(path) + " is a socket, not a video file";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return quoted(path) + " is a device, not a video file";
    if (!S_ISREG(st.st_mode))
        return quoted(path) + " is not a regular file";
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return "cannot read " + quoted(path) + ": " + std::strerror(errno);
    ::close(fd);
    if (st.st_size == 0)
        return quoted(path) + " is empty";
    return {};
}

std::string checkOutput(const EncoderSettings& s)
{
    const std::string folder = folderOf(s.output);
    const std::string extension = extensionOf(s.output);
    if (isPlaylistExtension(extension))
        return "cannot write " + quoted(s.output) + ": ." + extension +
               " is a playlist that needs many files beside it, not one video file";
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

// Why a file could not be written into `folder` (an errno value), in words a user
// understands.
std::string errnoText(int error, const std::string& folder)
{
    switch (error) {
    case ENOSPC:
        return "no space left on the device of " + quoted(folder);
    case EDQUOT:
        return "the disk quota for " + quoted(folder) + " is used up";
    case EFBIG:
        return "the file is too large for the file system of " + quoted(folder);
    case ENOENT:
    case ENOTDIR:
        return "the output folder " + quoted(folder) + " is gone";
    case EROFS:
        return quoted(folder) + " is on a read-only file system";
    case EACCES:
    case EPERM:
        return "cannot write into the output folder " + quoted(folder);
    default:
        return std::strerror(error);
    }
}

// Why a file could not be written into `folder`, in words a user understands.
std::string writeFaultText(const WriteFailure& failure, const std::string& folder)
{
    switch (failure.fault) {
    case WriteFault::NoSpace:
        return errnoText(ENOSPC, folder);
    case WriteFault::Quota:
        return errnoText(EDQUOT, folder);
    case WriteFault::TooLarge:
        return errnoText(EFBIG, folder);
    case WriteFault::Other:
        return "ffmpeg could not finish the file (" + failure.line + ")";
    case WriteFault::None:
        break;
    }
    return {};
}

// How long the written file lasts, as MediaInfo reads it back, or ffprobe for a container
// MediaInfo does not know; nullopt when it is cut short or neither can tell.
std::optional<double> writtenLength(const std::string& path, SignalWatch& signals)
{
    const ReadBack read = readBack(path);
    if (read.truncated)
        return std::nullopt;
    if (read.seconds > 0)
        return read.seconds;
    const CaptureResult probe = runAndCapture(probeArguments(path), signals);
    if (!probe.succeeded())
        return std::nullopt;
    const double seconds = parseProbeOutput(probe.out).duration;
    return seconds > 0 ? std::optional<double>(seconds) : std::nullopt;
}

std::string secondsText(double seconds)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f s", seconds);
    return buf;
}

// Writes a small file of the run's own; false when it cannot be written whole.
bool writeTextFile(const std::string& path, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    return ::close(fd) == 0 && done == text.size();
}

int encode(const EncodePlan& plan, SignalWatch& signals, const Messages& messages);

// The join that copies the inputs' streams (-ovc copy): every input is described by ffprobe,
// compared with the first, and, unless this is only the check, copied into the output.
int copyJoin(const EncoderSettings& settings, SignalWatch& signals, const Messages& messages)
{
    const Container container = containerForExtension(extensionOf(settings.output));
    if (!copiesInto(container))
        return messages.fail(copyVerdict({CopySource{}}, container).refusal);
    std::vector<std::vector<std::string>> probes;
    for (const std::string& input : settings.inputs)
        probes.push_back(copyProbeArguments(input));
    const std::vector<CaptureResult> probed = runAllAndCapture(probes, signals, 2);
    std::vector<CopySource> sources;
    for (size_t i = 0; i < probed.size(); ++i) {
        const CaptureResult& probe = probed[i];
        if (probe.stopped)
            return 2;
        if (!probe.started)
            return messages.fail(probe.startError + " (FFmpeg must be installed)");
        if (!probe.succeeded()) {
            const std::string cause = ffmpegErrorLine(probe.err);
            return messages.fail(
                "cannot read " + quoted(settings.inputs[i]) +
                (cause.empty() ? std::string(": not a video file") : ": " + cause));
        }
        sources.push_back(parseCopyProbe(probe.out, settings.inputs[i]));
    }
    if (signals.readStopRequest() || signals.stopRequested())
        return 2;

    CopyJoinPlan copy;
    copy.container = container;
    copy.verdict = copyVerdict(sources, container);
    if (!copy.verdict.refusal.empty())
        return messages.fail(copy.verdict.refusal);
    if (!settings.audioCopy && copy.verdict.hasSound)
        copy.verdict.encodeSound = true;
    if (settings.checkJoin) {
        writeAll(STDOUT_FILENO, copy.verdict.summary + "\n");
        return 0;
    }
    for (const CopySource& s : sources) {
        if (s.videoEnd <= 0)
            return messages.fail("cannot tell the length of " + quoted(s.path));
    }

    std::vector<std::string> times;
    for (const CopySource& s : sources)
        times.push_back(s.creationTime);
    copy.creationTime = earliestCreationTime(times);
    if (settings.chapterTitles) {
        copy.titles = *settings.chapterTitles;
    } else {
        for (const std::string& input : settings.inputs)
            copy.titles.push_back(chapterTitleOf(input));
    }
    copy.sources = std::move(sources);

    // The concat reader's list and the chapters go into a private folder, removed at the end.
    TrialFolder folder;
    if (!folder.valid())
        return messages.fail("cannot create a temporary folder in " + quoted(folder.parent()) +
                             " (TMPDIR): " + std::strerror(folder.error()));
    const std::string listFile = folder.file("txt");
    const std::string metadataFile = holdsChapters(container) ? folder.file("ffmeta") : "";
    const std::vector<double> seams = copySeams(copy.sources);
    if (!writeTextFile(listFile, concatList(copy.sources)) ||
        (!metadataFile.empty() &&
         !writeTextFile(metadataFile, chapterMetadata(chaptersAt(
                                          std::vector<double>(seams.begin(), seams.end() - 1),
                                          seams.back(), copy.titles)))))
        return messages.fail("cannot write into the temporary folder in " +
                             quoted(folder.parent()) + " (TMPDIR)");

    EncodePlan plan;
    plan.inputs = settings.inputs;
    plan.output = settings.output;
    plan.container = container;
    plan.frameRate = copyFrameRate(copy.sources);
    plan.totalDuration = seams.back();
    plan.copyDescription = "Joining " + std::to_string(settings.inputs.size()) + " files into " +
                           quoted(settings.output) + " without re-encoding (" +
                           std::string(container.label) + ", " +
                           std::to_string(copyFrames(copy.sources)) + " pictures copied, " +
                           (!copy.verdict.hasSound     ? std::string("no sound")
                            : copy.verdict.encodeSound ? std::string("sound encoded as AAC")
                                                       : std::string("sound copied")) +
                           ")";
    plan.copyArguments = [copy, listFile, metadataFile](const std::string& outputFile) {
        return copyJoinArguments(copy, listFile, metadataFile, outputFile);
    };
    return encode(plan, signals, messages);
}

int encode(const EncodePlan& plan, SignalWatch& signals, const Messages& messages)
{
    writeAll(STDOUT_FILENO, (plan.copyArguments ? plan.copyDescription : describe(plan)) + "\n");
    struct stat existing;
    const bool outputExisted = ::lstat(plan.output.c_str(), &existing) == 0;
    // An output name that is a link to a file: the file is replaced, the link stays.
    std::string target = plan.output;
    if (outputExisted && S_ISLNK(existing.st_mode)) {
        if (char* real = ::realpath(plan.output.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    const std::string folder = folderOf(target);
    const auto fail = [&](const std::string& cause) {
        writeAll(STDOUT_FILENO, "\n");
        return messages.fail("cannot write " + quoted(plan.output) + ": " + cause);
    };

    TemporaryOutput temp(target);
    if (!temp.valid())
        return fail(errnoText(temp.error(), folder));
    const auto folderAtStart = folderIdentity(folder);
    std::string startError;
    ChildProcess ffmpeg = ChildProcess::start(
        plan.copyArguments ? plan.copyArguments(temp.path()) : ffmpegArguments(plan, temp.path()),
        startError);
    if (!ffmpeg.valid())
        return messages.fail(startError + " (FFmpeg must be installed)");

    ProgressReader progress;
    std::string errors;
    const Clock::time_point started = Clock::now();
    Clock::time_point nextRecord = started;
    Clock::time_point killAt{};
    bool stopping = false;
    // The program that started this run has gone: nobody can be told what a partial file holds.
    bool readerGone = false;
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
                readerGone = true;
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

    // ffmpeg's messages name the hidden file; the user knows the output's name.
    for (size_t at = 0; (at = errors.find(temp.path(), at)) != std::string::npos;
         at += plan.output.size())
        errors.replace(at, temp.path().size(), plan.output);
    const int status = ffmpeg.status();
    const bool killed = WIFSIGNALED(status);
    const WriteFailure writeFailure = findWriteFailure(errors);
    signals.readStopRequest();
    if (stopping || signals.stopRequested()) {
        writeAll(STDOUT_FILENO, "\n");
        // What was encoded so far takes the output's place only where no file stood there
        // before, only when ffmpeg closed it properly, and only for someone who is told so: a
        // part of the join under the output's name, left by a program that crashed, would
        // pass for the whole.
        if (readerGone) {
            messages.note("stopped, as the program that started the run has gone; what was "
                          "encoded so far discarded");
            return 2;
        }
        if (outputExisted) {
            messages.note("stopped; " + quoted(plan.output) +
                          " was left as it was and what was encoded so far discarded");
            return 2;
        }
        const std::optional<double> length =
            !killed && writeFailure.fault == WriteFault::None && temp.size() > 0
                ? writtenLength(temp.path(), signals)
                : std::nullopt;
        // A file that appeared at the output's name during the run is somebody's too.
        const int moved = length ? temp.moveIntoPlace(false) : ENOENT;
        if (moved == EEXIST) {
            messages.note("stopped; " + quoted(plan.output) +
                          " was left as it was and what was encoded so far discarded");
        } else if (moved == 0) {
            messages.note("stopped; " + quoted(plan.output) + " holds the first " +
                          secondsText(*length) + " that were encoded");
        } else {
            messages.note("stopped before anything usable was written; no file was made");
        }
        return 2;
    }

    const bool exitedWell = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (writeFailure.fault != WriteFault::None)
        return fail(writeFaultText(writeFailure, folder));
    // A folder removed and made again under its name holds no hidden file any more either.
    if (folderIdentity(folder) != folderAtStart)
        return fail("the output folder " + quoted(folder) + " was removed during the run");
    if (!exitedWell || progress.state().frames <= 0) {
        const Undecodable bad = undecodableInput(errors);
        if (bad.input >= 0 && size_t(bad.input) < plan.inputs.size()) {
            return fail("cannot decode " + quoted(plan.inputs[size_t(bad.input)]) +
                        (bad.cause.empty() ? std::string() : ": " + bad.cause));
        }
        std::string cause = ffmpegErrorLine(errors);
        if (cause.empty()) {
            if (killed)
                cause = "ffmpeg was ended by signal " + std::to_string(WTERMSIG(status));
            else if (!exitedWell)
                cause = "ffmpeg failed with status " + std::to_string(WEXITSTATUS(status));
            else
                cause = "no picture could be decoded from the input";
        }
        return fail(cause);
    }

    // The file must read back as long as what ffmpeg says it encoded: a frame per input may
    // go to rounding, and a tenth of a second to the container's idea of the length.
    const ProgressState& end = progress.state();
    const double fps = plan.frameRate.value();
    const double tolerance = double(plan.inputs.size()) / (fps > 0 ? fps : 25.0) + 0.1;
    const std::optional<double> length = writtenLength(temp.path(), signals);
    if (!length)
        return fail("the written file does not read back whole");
    if (*length < end.position - tolerance)
        return fail("the written file lasts " + secondsText(*length) + " of the " +
                    secondsText(end.position) + " encoded");
    if (const int e = temp.sync(); e != 0)
        return fail(errnoText(e, folder));
    const off_t size = temp.size();
    if (const int e = temp.moveIntoPlace(); e != 0)
        return fail(errnoText(e, folder));

    writeAll(STDOUT_FILENO,
             formatRecord(makeRecord(end, plan.totalDuration, secondsSince(started), true)));
    char summary[128];
    std::snprintf(summary, sizeof summary, " (%.1f s, %ld frames, %.1f MB)\n", end.position,
                  end.frames, double(size) / (1024.0 * 1024.0));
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
    if (settings.videoCopy)
        return copyJoin(settings, signals, messages);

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

    // A file whose data ends before its header says lasts only as long as the data there:
    // measured on its packets (the tail of the list is enough), nothing invented past it.
    std::vector<size_t> cut;
    std::vector<std::vector<std::string>> measures;
    for (size_t i = 0; i < infos.size(); ++i) {
        if (infos[i].truncated) {
            cut.push_back(i);
            measures.push_back(packetArguments(settings.inputs[i]));
        }
    }
    const std::vector<CaptureResult> measured = runAllAndCapture(measures, signals, 2);
    for (size_t k = 0; k < measured.size(); ++k) {
        if (measured[k].stopped)
            return 2;
        if (!measured[k].started)
            return messages.fail(measured[k].startError + " (FFmpeg must be installed)");
        const double length = parsePacketEnds(measured[k].out);
        if (length <= 0)
            return messages.fail("cannot read " + quoted(settings.inputs[cut[k]]) +
                                 ": the file is damaged and holds no readable picture");
        infos[cut[k]].duration = length;
    }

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
            return messages.fail("cannot create a temporary folder in " + quoted(folder.parent()) +
                                 " (TMPDIR): " + std::strerror(folder.error()));
        const CaptureResult trial =
            runAndCapture(trialArguments(planned.plan, folder.file(extension)), signals);
        if (trial.stopped)
            return 2;
        if (!trial.started)
            return messages.fail(trial.startError + " (FFmpeg must be installed)");
        if (folder.entries() > 1)
            return messages.fail("cannot write " + quoted(settings.output) + ": ." + extension +
                                 " makes several files, not one video file");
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

    // A join into a container that keeps chapters gets one per input, at its seam.
    TrialFolder chapterFolder;
    if (planned.plan.inputs.size() >= 2 && holdsChapters(planned.plan.container) &&
        chapterFolder.valid()) {
        std::vector<std::string> titles;
        if (settings.chapterTitles) {
            titles = *settings.chapterTitles;
        } else {
            for (const std::string& input : settings.inputs)
                titles.push_back(chapterTitleOf(input));
        }
        const std::string file = chapterFolder.file("ffmeta");
        if (writeTextFile(file, chapterMetadata(chaptersAt(segmentStarts(planned.plan),
                                                           planned.plan.totalDuration, titles))))
            planned.plan.chapterFile = file;
    }
    return encode(planned.plan, signals, messages);
}

} // namespace encoder
