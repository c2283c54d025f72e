#include "EncoderRun.h"

#include "Chapters.h"
#include "CheckJoin.h"
#include "CommandLine.h"
#include "ContainerIndex.h"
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
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <string_view>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

namespace encoder {
namespace {

using Clock = std::chrono::steady_clock;
// Records go out about 33 times a second, so a reader sees well over 20 a second even when the
// machine is busy.
constexpr auto kRecordInterval = std::chrono::milliseconds(30);
// After SIGINT, ffmpeg has this long to finish the file properly before it is killed; the
// whole run then ends within kStopLimit of the signal (the read-back of what was kept and the
// rename take well under a second).
constexpr auto kStopGrace = std::chrono::seconds(4);
// MediaInfo reads an ordinary input in milliseconds; one it has not read in this time is
// left to ffprobe.
constexpr auto kMediaInfoLimit = std::chrono::seconds(10);
// Folders whose runs are conversions of a job: a stopped part there is of no use to anyone.
constexpr std::string_view kJobFolderPrefix = "plaitwell-job-";
// Names no longer than this are kept whole in the hidden file's name.
constexpr size_t kPartBaseLength = 120;

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

class Messages
{
public:
    explicit Messages(std::string name) : name_(std::move(name)) {}
    // One line each: control characters in a value (a name holding a carriage return) are
    // written escaped, so they can neither end the line early nor overwrite it.
    int fail(const std::string& text) const
    {
        writeAll(STDERR_FILENO, escapeControls(name_ + ": " + text) + "\n");
        return 1;
    }
    void note(const std::string& text) const
    {
        writeAll(STDERR_FILENO, escapeControls(name_ + ": " + text) + "\n");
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

// Which file stands somewhere (device and inode).
struct FileId
{
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId&) const = default;
};

FileId idOf(const struct stat& st)
{
    return {st.st_dev, st.st_ino};
}

// The hidden file's name: "." + the output's name + ".part-" + six letters + the output's
// extension. Of the six letters the first three are random and the last three a check over
// the output's name and the first three, so that a user's file of that shape
// (".mine.avi.part-notes1.avi") passes for one of ours only by a chance of one in 238328; an
// extended attribute, where the file system keeps them, makes the proof certain.
constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kLetterCount = sizeof kLetters - 1;
constexpr size_t kUnique = 6;
constexpr const char* kPartAttribute = "user.asapi.part";

std::string checkLetters(const std::string& base, const std::string& random)
{
    // FNV-1a over a fixed key, the output's name and the random letters.
    uint64_t h = 14695981039346656037ull;
    for (const std::string& part : {std::string("asapi.dll part|"), base, random}) {
        for (const char ch : part) {
            h ^= static_cast<unsigned char>(ch);
            h *= 1099511628211ull;
        }
    }
    std::string out;
    for (int i = 0; i < 3; ++i) {
        out += kLetters[h % kLetterCount];
        h /= kLetterCount;
    }
    return out;
}

bool isOurPartName(const std::string& name, const std::string& prefix, const std::string& suffix,
                   const std::string& base)
{
    if (name.size() != prefix.size() + kUnique + suffix.size() ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const std::string unique = name.substr(prefix.size(), kUnique);
    return checkLetters(base, unique.substr(0, 3)) == unique.substr(3);
}

// The file ffmpeg writes: a hidden name of its own beside the output, so that the output
// appears only whole and checked, by a rename, and whatever stood at the output's name stays
// untouched until then. Removed unless moved into place; locked while this run lives, so that
// a later run can tell one left by a killed run from one still being written. The folder is
// held open, so that the rename and the clean-up follow it even where it is renamed during the
// run.
class TemporaryOutput
{
public:
    explicit TemporaryOutput(const std::string& output)
        : folder_(folderOf(output)), outputName_(fileNameOf(output))
    {
        dirFd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd_ < 0) {
            error_ = errno;
            return;
        }
        const std::string extension = extensionOf(output);
        const size_t dot = outputName_.rfind('.');
        suffix_ = extension.empty() || dot == std::string::npos ? "" : outputName_.substr(dot);
        // Short enough for any file system's name limit, whatever the output's name.
        base_ = outputName_.substr(0, kPartBaseLength);
        prefix_ = "." + base_ + ".part-";
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            unsigned char bytes[3];
            if (::getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) {
                error_ = errno;
                return;
            }
            std::string random;
            for (const unsigned char b : bytes)
                random += kLetters[b % kLetterCount];
            name_ = prefix_ + random + checkLetters(base_, random) + suffix_;
            fd_ = ::openat(dirFd_, name_.c_str(),
                           O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd_ < 0 && errno != EEXIST) {
                error_ = errno;
                name_.clear();
                return;
            }
        }
        if (fd_ < 0) {
            error_ = EEXIST;
            name_.clear();
            return;
        }
        // Another run tells a file still being written by its lock: without the lock, this one
        // could be taken for a leftover and removed while ffmpeg writes it.
        int locked;
        while ((locked = ::flock(fd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (locked != 0) {
            lockError_ = errno;
            discard();
            return;
        }
        attributeKept_ = ::fsetxattr(fd_, kPartAttribute, "1", 1, 0) == 0;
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
        ::fchmod(fd_, mode);
        removeAbandonedParts();
    }
    ~TemporaryOutput()
    {
        discard();
        if (fd_ >= 0)
            ::close(fd_);
        if (dirFd_ >= 0)
            ::close(dirFd_);
    }
    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;

    bool valid() const { return fd_ >= 0 && !name_.empty(); }
    int error() const { return error_; }
    // Why the file could not be locked (errno), or 0.
    int lockError() const { return lockError_; }
    std::string path() const { return folder_ + "/" + name_; }
    off_t size() const
    {
        struct stat st;
        return ::fstat(fd_, &st) == 0 ? st.st_size : 0;
    }
    // Flushes the file to the device; errno on failure, else 0.
    int sync() const { return ::fsync(fd_) == 0 ? 0 : errno; }
    // Starts writing what the file holds so far to the device, without waiting for it, so
    // that the final sync() has little left to wait for. Called as the file grows.
    void startWriteBack()
    {
        const off_t now = size();
        if (now - writtenBack_ < kWriteBackStep)
            return;
        ::sync_file_range(fd_, writtenBack_, now - writtenBack_, SYNC_FILE_RANGE_WRITE);
        writtenBack_ = now;
    }
    // Whether the folder the run began in still stands at its path.
    bool folderInPlace() const
    {
        struct stat now;
        struct stat held;
        return ::stat(folder_.c_str(), &now) == 0 && ::fstat(dirFd_, &held) == 0 &&
               idOf(now) == idOf(held);
    }
    // Moves the file to the output's name; errno on failure, else 0. It replaces only the file
    // `expected` names (the one that stood there when the run began, which the user chose to
    // replace); with nothing expected, or when another file stands there now, nothing is
    // replaced: EEXIST then, and the file stays ours. The folder is synced after the rename.
    int moveIntoPlace(std::optional<FileId> expected)
    {
        const int result = expected ? replace(*expected) : placeNew(outputName_);
        if (result == 0)
            finishMove();
        return result;
    }
    // A stopped run's part: synced, then moved to the first free name of
    // "NAME (incomplete).EXT", "NAME (incomplete 2).EXT", ... beside the output, never
    // replacing a file. The name it took, or the empty text when it could not be kept.
    std::string keepAsIncomplete()
    {
        if (!valid() || sync() != 0)
            return {};
        const std::string stem = outputName_.substr(0, outputName_.size() - suffix_.size());
        for (int n = 1; n < 1000; ++n) {
            const std::string mark =
                n == 1 ? std::string(" (incomplete)") : " (incomplete " + std::to_string(n) + ")";
            const std::string name = stem + mark + suffix_;
            const int result = placeNew(name);
            if (result == EEXIST)
                continue;
            if (result != 0)
                return {};
            finishMove();
            return name;
        }
        return {};
    }
    void discard()
    {
        if (!name_.empty() && dirFd_ >= 0)
            ::unlinkat(dirFd_, name_.c_str(), 0);
        name_.clear();
    }

private:
    // Renames the file to `name` unless a file stands there.
    int placeNew(const std::string& name)
    {
        if (::renameat2(dirFd_, name_.c_str(), dirFd_, name.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        // A file system without that kind of rename: a new link fails as well where a file
        // stands.
        if (errno != EINVAL)
            return errno;
        if (::linkat(dirFd_, name_.c_str(), dirFd_, name.c_str(), 0) != 0)
            return errno;
        ::unlinkat(dirFd_, name_.c_str(), 0);
        return 0;
    }
    // Swaps the file with the one at the output's name, and removes that one only if it is
    // the file expected there; else swaps them back.
    int replace(FileId expected)
    {
        if (::renameat2(dirFd_, name_.c_str(), dirFd_, outputName_.c_str(), RENAME_EXCHANGE) == 0) {
            struct stat old;
            if (::fstatat(dirFd_, name_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
                idOf(old) == expected) {
                ::unlinkat(dirFd_, name_.c_str(), 0);
                return 0;
            }
            ::renameat2(dirFd_, name_.c_str(), dirFd_, outputName_.c_str(), RENAME_EXCHANGE);
            return EEXIST;
        }
        if (errno == ENOENT) // the file that stood there is gone: nothing to replace
            return placeNew(outputName_);
        if (errno != EINVAL)
            return errno;
        struct stat now;
        if (::fstatat(dirFd_, outputName_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0) {
            if (idOf(now) != expected)
                return EEXIST;
            return ::renameat(dirFd_, name_.c_str(), dirFd_, outputName_.c_str()) == 0 ? 0 : errno;
        }
        return placeNew(outputName_);
    }
    void finishMove()
    {
        name_.clear();
        ::fsync(dirFd_);
    }
    // Removes the hidden files of earlier runs to the same output that were killed before
    // they could remove their own: only those that are ours by every sign (name and check
    // letters, the attribute where the file system keeps them, owner, a single link) and whose
    // lock nobody holds. A run still writing holds its lock.
    void removeAbandonedParts() const
    {
        const int listFd = ::dup(dirFd_);
        if (listFd < 0)
            return;
        DIR* dir = ::fdopendir(listFd);
        if (!dir) {
            ::close(listFd);
            return;
        }
        ::rewinddir(dir);
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == name_ || !isOurPartName(name, prefix_, suffix_, base_))
                continue;
            const int fd =
                ::openat(dirFd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                continue;
            struct stat st;
            char mark[4];
            const bool marked =
                !attributeKept_ || ::fgetxattr(fd, kPartAttribute, mark, sizeof mark) == 1;
            if (marked && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                st.st_uid == ::geteuid() && st.st_nlink == 1 && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
                ::unlinkat(dirFd_, name.c_str(), 0);
            ::close(fd);
        }
        ::closedir(dir);
    }

    std::string folder_;
    std::string outputName_;
    std::string base_;
    std::string prefix_;
    std::string suffix_;
    std::string name_;
    static constexpr off_t kWriteBackStep = 4 << 20;

    int dirFd_ = -1;
    int fd_ = -1;
    int error_ = 0;
    int lockError_ = 0;
    bool attributeKept_ = false;
    off_t writtenBack_ = 0;
};

// Formats that write a playlist with many pieces beside it, not one video file.
bool isPlaylistExtension(const std::string& extension)
{
    for (const char* e : {"m3u8", "m3u", "mpd", "ism", "isml", "f4m"}) {
        if (extension == e)
            return true;
    }
    return false;
}

// Types that hold pictures without sound (one picture, or one file per picture), where a join
// of videos with sound cannot go.
bool isPictureExtension(const std::string& extension)
{
    for (const char* e :
         {"gif", "apng", "png",  "jpg",  "jpeg", "jpe",  "jfif", "jp2", "j2k", "bmp",
          "dib", "tif",  "tiff", "webp", "avif", "heic", "heif", "jxl", "ico", "cur",
          "pgm", "ppm",  "pbm",  "pam",  "pnm",  "pfm",  "tga",  "exr", "dpx", "sgi",
          "rgb", "pcx",  "xbm",  "xpm",  "xwd",  "psd",  "svg",  "qoi", "hdr", "ras",
          "sun", "im1",  "im8",  "im24", "im32", "wbmp", "pix"}) {
        if (extension == e)
            return true;
    }
    return false;
}

// Identity and state of an input when it was looked at: a run whose input changes meanwhile
// (cut short, grown, replaced) would not hold what was measured.
struct InputStamp
{
    FileId id;
    off_t size = 0;
    timespec modified{};

    bool sameAs(const struct stat& st) const
    {
        return idOf(st) == id && st.st_size == size && st.st_mtim.tv_sec == modified.tv_sec &&
               st.st_mtim.tv_nsec == modified.tv_nsec;
    }
};

// Lists that name other files, which FFmpeg would open in turn (one that names itself is read
// for ever): told by their first bytes, before any reader opens them.
std::string playlistKind(int fd)
{
    char head[1024];
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    if (n <= 0)
        return {};
    std::string_view text(head, size_t(n));
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' ||
                             text.front() == '\n'))
        text.remove_prefix(1);
    if (text.starts_with("ffconcat version"))
        return "an FFmpeg concatenation list";
    if (text.starts_with("#EXTM3U"))
        return "a playlist";
    if (text.find("<MPD") != std::string_view::npos && text.starts_with("<"))
        return "a DASH manifest";
    if (text.starts_with(";FFMETADATA"))
        return "an FFmpeg metadata file";
    return {};
}

std::string checkInput(const std::string& path, InputStamp& stamp)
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
    struct stat opened;
    const bool same = ::fstat(fd, &opened) == 0 && idOf(opened) == idOf(st);
    const std::string kind = st.st_size > 0 ? playlistKind(fd) : std::string();
    ::close(fd);
    if (!same)
        return "the input " + quoted(path) + " changed while it was looked at";
    if (st.st_size == 0)
        return quoted(path) + " is empty";
    if (!kind.empty())
        return quoted(path) + " is " + kind + " that names other files, not a video file";
    stamp = InputStamp{idOf(st), st.st_size, st.st_mtim};
    return {};
}

// Formats FFmpeg reads as lists of other inputs, or that never end.
bool isListFormat(const std::string& formatName)
{
    for (const char* f : {"concat", "hls", "applehttp", "dash", "ffmetadata", "lavfi"}) {
        if (formatName == f)
            return true;
    }
    return false;
}

std::string checkOutput(const EncoderSettings& s)
{
    const std::string folder = folderOf(s.output);
    const std::string extension = extensionOf(s.output);
    if (isPlaylistExtension(extension))
        return "cannot write " + quoted(s.output) + ": ." + extension +
               " is a playlist that needs many files beside it, not one video file";
    if (isPictureExtension(extension))
        return "cannot write " + quoted(s.output) + ": ." + extension +
               " is a picture type, which holds no video with sound";
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "the output folder " + quoted(folder) + " does not exist";
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return "cannot write into the output folder " + quoted(folder);
    // The output's name, and the hidden name it is written under first, must fit the folder.
    const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const std::string name = fileNameOf(s.output);
    const size_t dot = name.rfind('.');
    const size_t suffix = extension.empty() || dot == std::string::npos ? 0 : name.size() - dot;
    const size_t hidden = 1 + std::min(name.size(), kPartBaseLength) +
                          std::string_view(".part-").size() + kUnique + suffix;
    if (nameMax > 0 && (name.size() > size_t(nameMax) || hidden > size_t(nameMax)))
        return "cannot write " + quoted(s.output) + ": the file name is " +
               std::to_string(name.size()) + " bytes long, and the folder " + quoted(folder) +
               " takes names of at most " + std::to_string(nameMax) + " bytes";
    if (::stat(s.output.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return quoted(s.output) + " is a folder";
        if (!S_ISREG(st.st_mode))
            return quoted(s.output) + " is not a regular file";
        if (::access(s.output.c_str(), W_OK) != 0)
            return "cannot overwrite " + quoted(s.output) + ": " + std::strerror(errno);
        // A check of a join is given the original inputs in place of the temporary files the
        // join reads: the output may well be one of them.
        for (const std::string& input : s.checkJoin ? std::vector<std::string>() : s.inputs) {
            struct stat in;
            if (::stat(input.c_str(), &in) == 0 && in.st_dev == st.st_dev && in.st_ino == st.st_ino)
                return "the output file " + quoted(s.output) + " is also an input";
        }
    }
    return {};
}

// Whether a program can be found on PATH, as execvp() would look for it.
bool onPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string_view dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const size_t colon = dirs.find(':');
        const std::string dir(dirs.substr(0, colon));
        const std::string file = (dir.empty() ? std::string(".") : dir) + "/" + program;
        struct stat st;
        if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(file.c_str(), X_OK) == 0)
            return true;
        if (colon == std::string_view::npos)
            return false;
        dirs.remove_prefix(colon + 1);
    }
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
    return escapeControls(text);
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
    case ENAMETOOLONG:
        return "the file name is too long for the folder " + quoted(folder);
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

// The written file's streams, as its own index of packets tells them (MP4, QuickTime, AVI:
// every packet it lists checked to lie within the file), else as MediaInfo reads them back, or
// ffprobe for a container MediaInfo does not know; nullopt when it is cut short or none of
// them can tell its picture.
std::optional<ReadBack> readWritten(const std::string& path, SignalWatch& signals)
{
    if (const std::optional<PacketEnds> ends = indexedStreamEnds(path);
        ends && ends->video > 0 && ends->videoPackets > 0) {
        ReadBack read;
        read.videoSeconds = ends->video;
        read.audioSeconds = ends->audio;
        read.videoFrames = ends->videoPackets;
        read.seconds = std::max(ends->video, ends->audio);
        return read;
    }
    ReadBack read = readBack(path);
    if (read.truncated)
        return std::nullopt;
    // Other containers (Matroska, WebM, MPEG) keep no count of their pictures: MediaInfo works
    // one out from the length and the nominal rate, which a variable rate makes wrong. Their
    // packets are counted and measured instead, as the inputs' were.
    PacketTally tally;
    const CaptureResult listed =
        runAllAndStream({packetArguments(path)},
                        {[&tally](std::string_view line) { tally.line(line); }}, signals, 1)
            .front();
    if (const PacketEnds ends = tally.ends();
        listed.succeeded() && ends.video > 0 && ends.videoPackets > 0) {
        read.videoSeconds = ends.video;
        read.audioSeconds = ends.audio;
        read.videoFrames = ends.videoPackets;
        read.seconds = std::max(ends.video, ends.audio);
        return read;
    }
    if (read.seconds > 0 && (read.videoSeconds > 0 || read.videoFrames > 0))
        return read;
    const CaptureResult probe = runAndCapture(probeArguments(path), signals);
    if (!probe.succeeded())
        return std::nullopt;
    const InputInfo info = parseProbeOutput(probe.out);
    if (!info.hasVideo || info.duration <= 0)
        return std::nullopt;
    read.seconds = info.duration;
    read.videoSeconds = info.videoLength;
    read.audioSeconds = info.hasAudio ? info.audioLength : -1.0;
    read.videoFrames = info.videoFrames;
    return read;
}

std::string secondsText(double seconds)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f s", seconds);
    return buf;
}

// Samples in one frame of the output's sound codec: the codec's priming and the padding of
// its last frame make the sound stream up to two of them longer than what it holds.
int codecFrameSamples(const AudioCodec& codec)
{
    const std::string_view name = codec.name;
    if (name == "mp3" || name == "mp2")
        return 1152;
    if (name == "aac")
        return 1024;
    if (name == "ac3")
        return 1536;
    if (name == "flac")
        return 4608;
    if (name == "pcm")
        return 0;
    return 2048;
}

// Compares the written file with what the plan made of the inputs: the picture holds the
// planned frames, to a frame and a tenth of a second over the whole output, and the sound
// lasts as long as the picture. The reason it does not, or the empty text.
std::string checkLengths(const EncodePlan& plan, const ReadBack& read, long framesEncoded)
{
    const double fps = plan.frameRate.value() > 0 ? plan.frameRate.value() : 25.0;
    const long frames = read.videoFrames > 0    ? read.videoFrames
                        : read.videoSeconds > 0 ? std::lround(read.videoSeconds * fps)
                                                : -1;
    if (frames < 0)
        return "the written file's picture cannot be read back";
    const double picture = read.videoSeconds > 0 ? read.videoSeconds : double(frames) / fps;
    const long planned = plan.lengthsKnown ? plan.totalFrames : framesEncoded;
    const long slack = 1 + long(std::ceil(0.1 * fps));
    if (std::labs(frames - planned) > slack)
        return "the written file holds " + std::to_string(frames) + " pictures (" +
               secondsText(picture) + ") where the inputs give " + std::to_string(planned) + " (" +
               secondsText(plan.lengthsKnown && plan.totalDuration > 0 ? plan.totalDuration
                                                                       : double(planned) / fps) +
               ")";
    // A copy join writes sound only where its inputs have it.
    const bool soundPlanned = plan.audio != nullptr || plan.copyHasSound;
    if (!soundPlanned)
        return {};
    if (read.audioSeconds <= 0)
        return "the written file's sound cannot be read back";
    // A copied sound keeps its codec's frames (AAC's, at most 1024 samples at 44.1 kHz or more).
    const double codecPadding = plan.audio && plan.sampleRate > 0
                                    ? 2.0 * codecFrameSamples(*plan.audio) / plan.sampleRate
                                    : 2.0 * 1024 / 44100;
    if (std::abs(read.audioSeconds - picture) > 1.0 / fps + 0.1 + codecPadding)
        return "the written file's sound lasts " + secondsText(read.audioSeconds) +
               " and its picture " + secondsText(picture);
    return {};
}

// The absolute form of a folder path, for a message a program reads.
std::string absoluteFolder(const std::string& folder)
{
    if (!folder.empty() && folder.front() == '/')
        return folder;
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd)
        return folder;
    std::string out = cwd;
    std::free(cwd);
    return folder == "." ? out : out + "/" + folder;
}

bool isJobFolder(const std::string& folder)
{
    return fileNameOf(absoluteFolder(folder)).starts_with(kJobFolderPrefix);
}

// Writes a small file of the run's own; false when it cannot be written whole.
bool writeTextFile(const std::string& path, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool whole = writeAll(fd, text);
    return ::close(fd) == 0 && whole;
}

// The file a run writes, set up before ffmpeg starts: the output's real target (an output name
// that is a link to a file replaces that file and keeps the link), its folder, the file that
// stood there when the run began (the one the user chose to replace; any other that appears at
// its name stays), and the hidden file ffmpeg writes.
struct RunOutput
{
    std::string target;
    std::string folder;
    std::optional<FileId> replaced;
    std::unique_ptr<TemporaryOutput> temp;
};

// Sets up the run's output; why it cannot be written, or the empty text.
std::string openOutput(const std::string& output, RunOutput& out)
{
    struct stat existing;
    const bool outputExisted = ::lstat(output.c_str(), &existing) == 0;
    out.target = output;
    if (outputExisted && S_ISLNK(existing.st_mode)) {
        if (char* real = ::realpath(output.c_str(), nullptr)) {
            out.target = real;
            std::free(real);
        }
    }
    if (struct stat st; ::stat(out.target.c_str(), &st) == 0)
        out.replaced = idOf(st);
    out.folder = folderOf(out.target);
    out.temp = std::make_unique<TemporaryOutput>(out.target);
    if (out.temp->lockError() != 0)
        return "the file being written cannot be locked in " + quoted(out.folder) + " (" +
               std::strerror(out.temp->lockError()) + ")";
    if (!out.temp->valid())
        return errnoText(out.temp->error(), out.folder);
    return {};
}

// ffmpeg started while the inputs are still being measured, on the plan their headers give:
// it reads its filter graph from a pipe and goes to work at once, so that the measuring costs
// no time where the headers are right, as they mostly are. The run goes on with it only where
// the measured plan is the same, in its graph and the rest of its command; else it is dropped
// (ffmpeg killed, its hidden file removed) and ffmpeg starts again on the measured plan.
struct EarlyStart
{
    RunOutput output;
    std::vector<std::string> arguments;
    EncodePlan plan; // the plan of the graph it was given
    ChildProcess ffmpeg;
};

std::unique_ptr<EarlyStart> startEarly(const EncodePlan& plan)
{
    auto early = std::make_unique<EarlyStart>();
    if (!openOutput(plan.output, early->output).empty())
        return nullptr;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return nullptr;
    FileDescriptor readEnd(fds[0]);
    FileDescriptor writeEnd(fds[1]);
    early->arguments = ffmpegArguments(plan, early->output.temp->path(), true);
    early->plan = plan;
    std::string error;
    early->ffmpeg = ChildProcess::start(early->arguments, error, readEnd.get());
    // Only ffmpeg reads the pipe: should it end before reading the whole graph, the write
    // fails rather than waiting for a reader that never comes.
    readEnd.reset();
    if (!early->ffmpeg.valid() || !writeAll(writeEnd.get(), filterGraph(plan)))
        return nullptr;
    return early;
}

int encode(const EncodePlan& plan, const std::vector<InputStamp>& stamps, SignalWatch& signals,
           const Messages& messages, std::unique_ptr<EarlyStart> early = nullptr);

// A stopped join's part was written with the chapters of the whole plan (and an MP4 with the
// length of the last of them). It is copied as it is, up to where its pictures end, into a
// second hidden file beside the output, by `deadline`, and that file is kept as the part. The
// name it took; empty when it could not be made, with the reason in `why` (none when a discard
// request came).
std::string keepCutToPictures(const EncodePlan& plan, const std::string& part, double pictures,
                              Clock::time_point deadline, SignalWatch& signals, std::string& why)
{
    RunOutput cut;
    if (const std::string problem = openOutput(plan.output, cut); !problem.empty()) {
        why = problem;
        return {};
    }
    std::string error;
    ChildProcess ffmpeg = ChildProcess::start(
        keptPartArguments(part, pictures, std::string(plan.container.format), cut.temp->path()),
        error);
    if (!ffmpeg.valid()) {
        why = error;
        return {};
    }
    std::string errors;
    while (ffmpeg.errFd() >= 0 || !ffmpeg.poll()) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            why = "there was no time left to cut it";
            return {}; // ffmpeg is killed, and the second file removed, on the way out
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        pollfd fds[2] = {{ffmpeg.errFd(), POLLIN, 0}, {signals.fd(), POLLIN, 0}};
        if (::poll(fds, 2, int(std::clamp<long long>(wait.count(), 1, 200))) < 0 && errno != EINTR)
            break;
        if (fds[0].revents && !readAvailable(ffmpeg.errFd(), errors, 65536))
            ffmpeg.closeErr();
        if (fds[1].revents && signals.readStopRequest() && signals.request() != StopRequest::Keep)
            return {};
    }
    const int status = ffmpeg.status();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        const std::string cause = ffmpegErrorLine(errors);
        why = cause.empty() ? "ffmpeg could not copy it" : cause;
        return {};
    }
    const std::optional<ReadBack> read = readWritten(cut.temp->path(), signals);
    if (!read || read->videoFrames == 0) {
        why = "its copy does not read back";
        return {};
    }
    const std::string name = cut.temp->keepAsIncomplete();
    if (name.empty())
        why = "its copy could not be put in place";
    return name;
}

// The join that copies the inputs' streams (-ovc copy): every input is described (from its own
// tables where it can be, else by ffprobe), compared with the first, and, unless this is only
// the check, copied into the output.
int copyJoin(const EncoderSettings& settings, const std::vector<InputStamp>& stamps,
             SignalWatch& signals, const Messages& messages)
{
    const Container container = containerForExtension(extensionOf(settings.output));
    if (!copiesInto(container))
        return messages.fail(copyVerdict({CopySource{}}, container).refusal);
    // Inputs of one camera are read from their own tables, in-process; where one of them
    // cannot be read so or differs, ffprobe reads them all and the verdict says what differs.
    std::optional<std::vector<CopySource>> indexed = matchingSourcesFromIndex(settings.inputs);
    // One whose index its own headers contradict is refused before anything is copied.
    for (const std::string& input : indexed ? std::vector<std::string>() : settings.inputs) {
        if (const std::string damage = readIndex(input).damage; !damage.empty())
            return messages.fail("cannot read " + quoted(input) +
                                 ": the file is damaged: " + damage);
    }
    std::vector<std::vector<std::string>> probes;
    std::vector<CopyProbeReader> readers;
    for (const std::string& input : indexed ? std::vector<std::string>() : settings.inputs) {
        probes.push_back(copyProbeArguments(input));
        readers.emplace_back(input);
    }
    // Every packet's line is read as it comes: the listing of a long input is never cut.
    std::vector<LineSink> sinks;
    for (CopyProbeReader& reader : readers)
        sinks.push_back([&reader](std::string_view line) { reader.line(line); });
    const std::vector<CaptureResult> probed = runAllAndStream(probes, sinks, signals, 2);
    std::vector<CopySource> sources = indexed ? std::move(*indexed) : std::vector<CopySource>();
    for (size_t i = 0; i < probed.size(); ++i) {
        const CaptureResult& probe = probed[i];
        if (probe.stopped)
            return 2;
        if (!probe.started)
            return messages.fail(probe.startError);
        if (!probe.succeeded()) {
            const std::string cause = ffmpegErrorLine(probe.err);
            return messages.fail(
                "cannot read " + quoted(settings.inputs[i]) +
                (cause.empty() ? std::string(": not a video file") : ": " + cause));
        }
        sources.push_back(readers[i].finish());
        sources.back().parameterSetsDiffer = pictureParameterSetsDiffer(settings.inputs[i]);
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

    // The concat readers' lists, the sound's graph and the chapters go into a private folder,
    // removed at the end. An input whose name a list cannot hold is named there by a link.
    TrialFolder folder;
    if (!folder.valid())
        return messages.fail("cannot create a temporary folder in " + quoted(folder.parent()) +
                             " (TMPDIR): " + std::strerror(folder.error()));
    const auto cannotWrite = [&] {
        return messages.fail("cannot write into the temporary folder in " +
                             quoted(folder.parent()) + " (TMPDIR)");
    };
    copy.readPaths.assign(copy.sources.size(), std::string());
    for (size_t i = 0; i < copy.sources.size(); ++i) {
        const std::string& input = copy.sources[i].path;
        const std::string target = input.front() == '/' ? input : absoluteFolder(".") + "/" + input;
        if (listCanName(target))
            continue;
        const std::string extension = extensionOf(input);
        copy.readPaths[i] = folder.file("") + "-input" + std::to_string(i) +
                            (listCanName(extension) ? "." + extension : std::string());
        if (::symlink(target.c_str(), copy.readPaths[i].c_str()) != 0)
            return cannotWrite();
    }
    CopyJoinFiles files;
    files.list = folder.file("txt");
    files.metadata = holdsChapters(container) ? folder.file("ffmeta") : "";
    const std::vector<double> seams = copySeams(copy.sources);
    if (!writeTextFile(files.list, concatList(copy.sources, copy.readPaths)) ||
        (!files.metadata.empty() &&
         !writeTextFile(files.metadata, chapterMetadata(chaptersAt(
                                            std::vector<double>(seams.begin(), seams.end() - 1),
                                            seams.back(), copy.titles)))))
        return cannotWrite();
    if (copy.verdict.encodeSound) {
        files.graph = folder.file("graph");
        if (!writeTextFile(files.graph, copyJoinGraph(copy)))
            return cannotWrite();
    } else if (copy.verdict.hasSound) {
        const std::optional<CopiedSound> sound = copiedSound(copy.sources, container, copy.readPaths);
        files.soundList = folder.file("sound.txt");
        if (!sound || !writeTextFile(files.soundList, sound->list))
            return cannotWrite();
    }

    EncodePlan plan;
    plan.inputs = settings.inputs;
    plan.output = settings.output;
    plan.container = container;
    plan.frameRate = copyFrameRate(copy.sources);
    plan.totalDuration = seams.back();
    plan.totalFrames = long(copyFrames(copy.sources));
    plan.lengthsKnown = plan.totalFrames > 0;
    plan.copyHasSound = copy.verdict.hasSound;
    plan.chapterFile = files.metadata;
    plan.copyDescription = "Joining " + std::to_string(settings.inputs.size()) + " files into " +
                           quoted(settings.output) + " without re-encoding (" +
                           std::string(container.label) + ", " +
                           std::to_string(copyFrames(copy.sources)) + " pictures copied, " +
                           (!copy.verdict.hasSound     ? std::string("no sound")
                            : copy.verdict.encodeSound ? std::string("sound encoded as AAC")
                                                       : std::string("sound copied")) +
                           ")";
    plan.copyArguments = [copy, files](const std::string& outputFile) {
        return copyJoinArguments(copy, files, outputFile);
    };
    return encode(plan, stamps, signals, messages);
}

int encode(const EncodePlan& plan, const std::vector<InputStamp>& stamps, SignalWatch& signals,
           const Messages& messages, std::unique_ptr<EarlyStart> early)
{
    writeAll(STDOUT_FILENO, (plan.copyArguments ? plan.copyDescription : describe(plan)) + "\n");
    const auto fail = [&](const std::string& cause) {
        writeAll(STDOUT_FILENO, "\n");
        return messages.fail("cannot write " + quoted(plan.output) + ": " + cause);
    };

    // An ffmpeg started early goes on where the measured plan asks for just what it was
    // given, and it still runs or has already finished well (a short input); one that failed
    // (an ffmpeg that does not take its graph from a pipe) goes, with its hidden file, as does
    // one given other work, and ffmpeg starts again on the measured plan.
    RunOutput out;
    ChildProcess ffmpeg;
    const auto failed = [](ChildProcess& child) {
        const std::optional<int> status = child.poll();
        return status && !(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    };
    if (early && !plan.copyArguments &&
        early->arguments == ffmpegArguments(plan, early->output.temp->path(), true) &&
        doesTheWorkOf(early->plan, plan) && !failed(early->ffmpeg)) {
        out = std::move(early->output);
        ffmpeg = std::move(early->ffmpeg);
    }
    early.reset();
    if (!ffmpeg.valid()) {
        if (const std::string problem = openOutput(plan.output, out); !problem.empty())
            return fail(problem);
        std::string startError;
        ffmpeg = ChildProcess::start(plan.copyArguments ? plan.copyArguments(out.temp->path())
                                                        : ffmpegArguments(plan, out.temp->path()),
                                     startError);
        if (!ffmpeg.valid())
            return messages.fail(startError);
    }
    TemporaryOutput& temp = *out.temp;
    const std::string& folder = out.folder;
    const std::optional<FileId>& replaced = out.replaced;

    ProgressReader progress;
    std::string errors;
    const Clock::time_point started = Clock::now();
    Clock::time_point nextRecord = started;
    Clock::time_point killAt{};
    bool stopping = false;   // ffmpeg was asked to finish the file (SIGINT)
    bool discarding = false; // ffmpeg was killed; what it wrote goes
    // The program that started this run has gone: nobody can be told what a partial file holds.
    bool readerGone = false;
    const auto stop = [&](StopRequest request) {
        if (request == StopRequest::Discard) {
            discarding = true;
            ffmpeg.signal(SIGKILL);
            return;
        }
        // ffmpeg finishes the output file properly on SIGINT.
        if (!stopping) {
            killAt = Clock::now() + kStopGrace;
            ffmpeg.signal(SIGINT);
        }
        stopping = true;
    };

    while (ffmpeg.outFd() >= 0 || ffmpeg.errFd() >= 0 || !ffmpeg.poll()) {
        const Clock::time_point now = Clock::now();
        if (!stopping && !discarding && now >= nextRecord) {
            // A reader that falls behind misses records rather than holding up the encoding.
            pollfd out = {STDOUT_FILENO, POLLOUT, 0};
            const bool ready = ::poll(&out, 1, 0) == 1;
            if (ready && (out.revents & POLLERR)) {
                // Nobody reads the progress any more: the program that started this run has
                // gone (it crashed or was killed), so the run stops as if it had been asked to.
                readerGone = true;
                stop(StopRequest::Discard);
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
            if (readAvailable(ffmpeg.outFd(), chunk, SIZE_MAX))
                progress.feed(chunk);
            else
                ffmpeg.closeOut();
            temp.startWriteBack();
        }
        if (fds[1].revents && !readAvailable(ffmpeg.errFd(), errors, 65536))
            ffmpeg.closeErr();
        if (fds[2].revents && signals.readStopRequest())
            stop(signals.request());
    }

    // ffmpeg's messages name the hidden file; the user knows the output's name.
    const std::string hiddenPath = temp.path();
    for (size_t at = 0; (at = errors.find(hiddenPath, at)) != std::string::npos;
         at += plan.output.size())
        errors.replace(at, hiddenPath.size(), plan.output);
    const int status = ffmpeg.status();
    const bool killed = WIFSIGNALED(status);
    const WriteFailure writeFailure = findWriteFailure(errors);
    signals.readStopRequest();
    if (stopping || discarding || signals.stopRequested()) {
        writeAll(STDOUT_FILENO, "\n");
        if (readerGone) {
            messages.note("stopped, as the program that started the run has gone; what was "
                          "encoded so far discarded");
            return 2;
        }
        // SIGINT keeps what was encoded so far, where it plays, beside the output under a name
        // that says what it is; never in a job's folder, and never under the output's name,
        // where a part would pass for the whole.
        const auto keptName = [&]() -> std::string {
            if (discarding || signals.request() != StopRequest::Keep || isJobFolder(folder) ||
                killed || writeFailure.fault != WriteFault::None || temp.size() == 0 ||
                !temp.folderInPlace())
                return {};
            const std::optional<ReadBack> read = readWritten(hiddenPath, signals);
            signals.readStopRequest();
            if (!read || signals.request() != StopRequest::Keep)
                return {};
            if (!plan.chapterFile.empty()) {
                // The encoder ends within kStopGrace and a little more of the signal.
                const Clock::time_point deadline = (stopping ? killAt - kStopGrace : Clock::now()) +
                                                   kStopGrace + std::chrono::milliseconds(700);
                const double pictures = read->videoSeconds > 0 ? read->videoSeconds : read->seconds;
                std::string why;
                if (std::string name =
                        keepCutToPictures(plan, hiddenPath, pictures, deadline, signals, why);
                    !name.empty())
                    return name;
                if (signals.request() != StopRequest::Keep)
                    return {};
                messages.note("the part kept still has the chapters and length of the whole "
                              "join, as its copy cut to its pictures failed: " +
                              why);
            }
            return temp.keepAsIncomplete();
        };
        const std::string kept = keptName();
        temp.discard();
        if (kept.empty()) {
            messages.note("stopped; what was encoded so far was discarded and nothing was left "
                          "at the output's name");
            return 2;
        }
        writeAll(STDOUT_FILENO, "Kept the incomplete output as " +
                                    escapeControls(quoted(absoluteFolder(folder) + "/" + kept)) +
                                    ".\n");
        return 2;
    }

    const bool exitedWell = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (writeFailure.fault != WriteFault::None)
        return fail(writeFaultText(writeFailure, folder));
    // A folder removed (or moved away) and made again under its name holds no hidden file.
    if (!temp.folderInPlace())
        return fail("the output folder " + quoted(folder) + " was removed during the run");
    if (!exitedWell || progress.state().frames <= 0) {
        const Undecodable bad = undecodableInput(errors);
        if (bad.input >= 0 && size_t(bad.input) < plan.inputs.size()) {
            return fail("cannot decode " + quoted(plan.inputs[size_t(bad.input)]) +
                        (bad.cause.empty() ? std::string() : ": " + bad.cause));
        }
        std::string cause = ffmpegErrorLine(errors);
        if (killed && (cause.empty() || WTERMSIG(status) == SIGXFSZ))
            cause = signalDeathText("ffmpeg", WTERMSIG(status));
        if (cause.empty()) {
            if (!exitedWell)
                cause = "ffmpeg failed with status " + std::to_string(WEXITSTATUS(status));
            else
                cause = "no picture could be decoded from the input";
        }
        return fail(cause);
    }
    // An input cut short, grown or replaced during the run was not read as it was measured.
    for (size_t i = 0; i < stamps.size() && i < plan.inputs.size(); ++i) {
        struct stat st;
        if (::stat(plan.inputs[i].c_str(), &st) != 0 || !stamps[i].sameAs(st))
            return fail("the input " + quoted(plan.inputs[i]) + " changed during the run");
    }

    const std::optional<ReadBack> read = readWritten(hiddenPath, signals);
    if (!read)
        return fail("the written file does not read back whole");
    if (const std::string e = checkLengths(plan, *read, progress.state().frames); !e.empty())
        return fail(e);
    if (const int e = temp.sync(); e != 0)
        return fail(errnoText(e, folder));
    const off_t size = temp.size();
    if (const int e = temp.moveIntoPlace(replaced); e != 0) {
        if (e == EEXIST)
            return fail("another file appeared at its name during the run; it was left as it "
                        "was and what was written discarded");
        return fail(errnoText(e, folder));
    }

    const ProgressState& end = progress.state();
    writeAll(STDOUT_FILENO,
             formatRecord(makeRecord(end, plan.totalDuration, secondsSince(started), true)));
    // The length as read back from the file: ffmpeg's last progress report can lag behind
    // the end when the sound is encoded after the pictures are copied.
    const double seconds = read->seconds > 0 ? read->seconds : end.position;
    char summary[128];
    std::snprintf(summary, sizeof summary, " (%.1f s, %ld frames, %.1f MB)\n", seconds, end.frames,
                  double(size) / (1024.0 * 1024.0));
    writeAll(STDOUT_FILENO, "\nWritten to " + escapeControls(quoted(plan.output)) + summary);
    return 0;
}

// Whether FFmpeg knows the container of an extension outside our table and can put the
// plan's codecs into it, tried on a fraction of a second of made-up picture in a private
// folder of $TMPDIR. Switches the plan to AVI where FFmpeg does not know the extension. The
// reason it cannot be written, or the empty text; `stopped` when a stop request came.
std::string tryContainer(PlanResult& planned, const EncoderSettings& settings,
                         const std::vector<InputInfo>& infos, SignalWatch& signals, bool& stopped)
{
    const std::string extension = extensionOf(settings.output);
    TrialFolder folder;
    if (!folder.valid())
        return "cannot create a temporary folder in " + quoted(folder.parent()) +
               " (TMPDIR): " + std::strerror(folder.error());
    const std::string trialFile = folder.file(extension);
    const CaptureResult trial = runAndCapture(trialArguments(planned.plan, trialFile), signals);
    if (trial.stopped) {
        stopped = true;
        return {};
    }
    if (!trial.started)
        return trial.startError;
    if (folder.entries() > 1)
        return "cannot write " + quoted(settings.output) + ": ." + extension +
               " makes several files, not one video file";
    if (trial.succeeded())
        return {};
    if (trial.err.find("suitable output format") != std::string::npos ||
        trial.err.find("choose an output format") != std::string::npos) {
        planned = makePlan(settings, infos, aviContainer());
        return planned.ok() ? std::string() : planned.error;
    }
    // A trial that could not write its file says nothing of the output: the temporary folder
    // is at fault.
    const WriteFailure write = findWriteFailure(trial.err);
    const std::string line = ffmpegErrorLine(trial.err);
    if (write.fault != WriteFault::None || line.find(trialFile) != std::string::npos)
        return "the temporary folder " + quoted(folder.parent()) + " (TMPDIR) cannot be used: " +
               (write.fault == WriteFault::NoSpace ? std::string("no space left on its device")
                                                   : line);
    return "cannot write " + quoted(settings.output) + ": " + line;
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
    std::vector<InputStamp> stamps(settings.inputs.size());
    for (size_t i = 0; i < settings.inputs.size(); ++i) {
        if (const std::string e = checkInput(settings.inputs[i], stamps[i]); !e.empty())
            return messages.fail(e);
    }
    for (const char* program : {"ffmpeg", "ffprobe"}) {
        if (!onPath(program))
            return messages.fail("FFmpeg is not installed: there is no " + std::string(program) +
                                 " on PATH");
    }
    if (settings.videoCopy)
        return copyJoin(settings, stamps, signals, messages);

    // MediaInfo reads most inputs, two at a time, each in a child process: one that it has not
    // read within kMediaInfoLimit (a damaged index can keep it busy for minutes) is left to
    // ffprobe, and a stop signal ends the readings at once. ffprobe, a few at a time since
    // starting it takes a while, reads the rest and tells why an input cannot be read.
    const MediaInfoReadings readings =
        readAllWithMediaInfo(settings.inputs, signals, kMediaInfoLimit, 2);
    if (readings.stopped)
        return 2;
    std::vector<InputInfo> infos(settings.inputs.size());
    std::vector<char> readByMediaInfo(settings.inputs.size(), 0);
    for (size_t i = 0; i < settings.inputs.size(); ++i) {
        if (readings.infos[i]) {
            infos[i] = *readings.infos[i];
            readByMediaInfo[i] = 1;
        }
    }
    std::vector<size_t> unread;
    for (size_t i = 0; i < settings.inputs.size(); ++i) {
        if (!readByMediaInfo[i])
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
            return messages.fail(probe.startError);
        if (!probe.succeeded()) {
            const std::string cause = ffmpegErrorLine(probe.err);
            return messages.fail(
                "cannot read " + quoted(input) +
                (cause.empty() ? std::string(": not a video file") : ": " + cause));
        }
        infos[unread[k]] = parseProbeOutput(probe.out);
        if (isListFormat(infos[unread[k]].formatName))
            return messages.fail(quoted(input) +
                                 " is a list that names other files, not a video file");
    }
    if (signals.readStopRequest() || signals.stopRequested())
        return 2;

    // How long each input lasts is measured on its packets, not taken from its header: a
    // header may claim hours of a file that holds seconds, or seconds of one that holds more,
    // and a file cut short ends where its data ends. MP4, QuickTime and AVI files list their
    // packets in an index, read here and checked against the file's size; for other files
    // ffprobe reads the tail of the packets: from a little before where the header says the
    // file ends, or from the start where that is near. The check of a join plans with the
    // headers, except for files known to be cut.
    const auto takeMeasure = [&](InputInfo& info, const PacketEnds& ends) {
        const double slack = info.sampleRate > 0 ? 2.0 * 1152 / info.sampleRate + 0.002 : 0;
        info.videoLength = ends.video;
        info.audioLength = info.hasAudio ? ends.audio : -1.0;
        info.duration = contentLength(-1.0, ends.video, info.audioLength, slack);
    };
    std::vector<size_t> measuring;
    for (size_t i = 0; i < infos.size(); ++i) {
        if (!infos[i].hasVideo)
            continue;
        // A check reads the index too: an index its own headers contradict fails both.
        const IndexReading index =
            infos[i].truncated ? IndexReading{} : readIndex(settings.inputs[i]);
        if (!index.damage.empty())
            return messages.fail("cannot read " + quoted(settings.inputs[i]) +
                                 ": the file is damaged: " + index.damage);
        if (settings.checkJoin && !infos[i].truncated)
            continue;
        const std::optional<PacketEnds>& indexed = index.ends;
        if (indexed && (indexed->audio > 0 || !infos[i].hasAudio))
            takeMeasure(infos[i], *indexed);
        else
            measuring.push_back(i);
    }
    // ffmpeg loads meanwhile, from a plan with the headers' lengths; it waits for the graph of
    // the measured plan. (A join with chapters writes them from the measured plan before
    // ffmpeg opens its inputs: it starts afterwards.)
    std::unique_ptr<EarlyStart> early;
    const Container container = containerForExtension(extensionOf(settings.output));
    if (!settings.checkJoin && !measuring.empty() && container.kind != ContainerKind::Other &&
        !(settings.inputs.size() >= 2 && holdsChapters(container))) {
        if (const PlanResult headers = makePlan(settings, infos, container); headers.ok())
            early = startEarly(headers.plan);
    }
    for (int round = 0; round < 2 && !measuring.empty(); ++round) {
        std::vector<std::vector<std::string>> measures;
        std::vector<PacketTally> tallies(measuring.size());
        std::vector<LineSink> sinks;
        for (size_t k = 0; k < measuring.size(); ++k) {
            const size_t i = measuring[k];
            const double from = round == 0 ? infos[i].duration - 10.0 : 0.0;
            measures.push_back(packetArguments(settings.inputs[i], from));
            sinks.push_back([&tally = tallies[k]](std::string_view line) { tally.line(line); });
        }
        const std::vector<CaptureResult> measured = runAllAndStream(measures, sinks, signals, 2);
        std::vector<size_t> again;
        for (size_t k = 0; k < measured.size(); ++k) {
            InputInfo& info = infos[measuring[k]];
            if (measured[k].stopped)
                return 2;
            if (!measured[k].started)
                return messages.fail(measured[k].startError);
            const PacketEnds ends = tallies[k].ends();
            if (ends.video <= 0) {
                // The header's end lies past the packets (by a lot: the reading began after
                // them): read them all.
                if (round == 0 && info.duration > 10.0)
                    again.push_back(measuring[k]);
                else
                    return messages.fail("cannot read " + quoted(settings.inputs[measuring[k]]) +
                                         ": the file is damaged and holds no readable picture");
                continue;
            }
            takeMeasure(info, ends);
        }
        measuring = again;
    }

    const std::string extension = extensionOf(settings.output);
    if (settings.checkJoin) {
        if (const std::string reason = checkJoin(settings, infos); !reason.empty())
            return messages.fail(reason);
        // The join of the temporary files tries an unlisted container in $TMPDIR first: so
        // does the check, so that a folder there that cannot be used shows now.
        if (containerForExtension(extension).kind == ContainerKind::Other) {
            std::vector<std::string> words = {"input", "-o", "converted.avi"};
            for (const std::string& option : conversionOptions(*settings.checkJoin))
                words.push_back(option);
            const ParseResult conversion = parseCommandLine(words);
            EncoderSettings one = conversion.settings;
            one.inputs = {settings.inputs.front()};
            const PlanResult first = makePlan(one, {infos.front()}, aviContainer());
            std::vector<InputInfo> converted(infos.size(), convertedInput(first.plan));
            PlanResult planned = makePlan(settings, converted, containerForExtension(extension));
            bool stopped = false;
            const std::string reason =
                planned.ok() ? tryContainer(planned, settings, converted, signals, stopped)
                             : planned.error;
            if (stopped)
                return 2;
            if (!reason.empty())
                return messages.fail(reason);
        }
        return 0;
    }

    PlanResult planned = makePlan(settings, infos, containerForExtension(extension));
    if (!planned.ok())
        return messages.fail(planned.error);
    if (planned.plan.container.kind == ContainerKind::Other) {
        bool stopped = false;
        const std::string reason = tryContainer(planned, settings, infos, signals, stopped);
        if (stopped)
            return 2;
        if (!reason.empty())
            return messages.fail(reason);
    }
    if (signals.readStopRequest() || signals.stopRequested())
        return 2;

    // A join into a container that keeps chapters gets one per input, at its seam.
    std::optional<TrialFolder> chapterFolder;
    if (planned.plan.inputs.size() >= 2 && holdsChapters(planned.plan.container))
        chapterFolder.emplace();
    if (chapterFolder && chapterFolder->valid()) {
        std::vector<std::string> titles;
        if (settings.chapterTitles) {
            titles = *settings.chapterTitles;
        } else {
            for (const std::string& input : settings.inputs)
                titles.push_back(chapterTitleOf(input));
        }
        const std::string file = chapterFolder->file("ffmeta");
        if (writeTextFile(file, chapterMetadata(chaptersAt(segmentStarts(planned.plan),
                                                           planned.plan.totalDuration, titles))))
            planned.plan.chapterFile = file;
    }
    return encode(planned.plan, stamps, signals, messages, std::move(early));
}

} // namespace encoder
