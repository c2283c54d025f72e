#include "MediaInfoProbe.h"

#include "Process.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <numeric>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#define UNICODE
#include <MediaInfoDLL/MediaInfoDLL_Static.h>
#undef UNICODE

namespace encoder {
namespace {

using Clock = std::chrono::steady_clock;

// The leading number of a field such as "2040.000" or "48000 / 24000".
double leadingNumber(const std::string& text)
{
    double v = 0.0;
    const char* begin = text.data();
    const auto [ptr, ec] = std::from_chars(begin, begin + text.size(), v);
    if (ec != std::errc() || ptr == begin || !std::isfinite(v))
        return 0.0;
    return v;
}

class Handle
{
public:
    Handle() : h_(MediaInfoA_New()) {}
    ~Handle()
    {
        if (h_) {
            MediaInfoA_Close(h_);
            MediaInfoA_Delete(h_);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    bool open(const std::string& path)
    {
        if (!h_)
            return false;
        MediaInfoA_Option(h_, "CharSet", "UTF-8");
        return MediaInfoA_Open(h_, path.c_str()) != 0;
    }
    // Builds the library's tables of every stream kind's fields, which it otherwise builds
    // when it first fills a stream of that kind.
    void prepare()
    {
        if (h_)
            MediaInfoA_Option(h_, "Info_Parameters", "");
    }
    std::string get(MediaInfo_stream_C kind, const char* parameter)
    {
        const char* value =
            MediaInfoA_Get(h_, kind, 0, parameter, MediaInfo_Info_Text, MediaInfo_Info_Name);
        return value ? std::string(value) : std::string();
    }
    int count(MediaInfo_stream_C kind) { return int(MediaInfoA_Count_Get(h_, kind, size_t(-1))); }

private:
    void* h_;
};

} // namespace

int audioFrameSamples(std::string_view format)
{
    struct Known
    {
        std::string_view format;
        int samples;
    };
    constexpr Known known[] = {{"PCM", 0},       {"ADPCM", 0},   {"MPEG Audio", 1152},
                               {"AAC", 1024},    {"AC-3", 1536}, {"E-AC-3", 1536},
                               {"Vorbis", 2048}, {"Opus", 960},  {"FLAC", 4608},
                               {"WMA", 2048},    {"DTS", 512},   {"ALAC", 4096}};
    for (const Known& k : known) {
        if (format == k.format)
            return k.samples;
    }
    return 1152;
}

std::optional<InputInfo> inputInfoFromMediaInfo(const MediaInfoFields& f)
{
    InputInfo info;
    info.formatName = f.format;
    const double ms = leadingNumber(f.duration);
    if (ms <= 0.0 || f.videoCount < 1)
        return std::nullopt;
    info.duration = ms / 1000.0;

    info.hasVideo = true;
    info.width = int(leadingNumber(f.width));
    info.height = int(leadingNumber(f.height));
    if (info.width <= 0 || info.height <= 0)
        return std::nullopt;
    const long num = long(leadingNumber(f.frameRateNum));
    const long den = long(leadingNumber(f.frameRateDen));
    if (num > 0 && den > 0) {
        info.frameRate = {num, den};
    } else {
        const double fps = leadingNumber(f.frameRate);
        if (fps <= 0.0)
            return std::nullopt;
        const long milli = std::lround(fps * 1000.0);
        const long g = std::gcd(milli, 1000L);
        info.frameRate = {milli / g, 1000 / g};
    }

    info.sampleAspect = sampleAspectOf(f.pixelAspect);
    if (applyRotation(leadingNumber(f.rotation), info.width, info.height))
        std::swap(info.sampleAspect.num, info.sampleAspect.den);

    double audioSlack = 0.0;
    if (f.audioCount > 0) {
        info.hasAudio = true;
        info.sampleRate = int(leadingNumber(f.samplingRate));
        info.channels = int(leadingNumber(f.channels));
        if (info.sampleRate <= 0 || info.channels <= 0)
            return std::nullopt;
        // Priming before the sound and padding of its last frame: up to two frames, and a
        // little for the rounding of the lengths to milliseconds.
        const int frame = audioFrameSamples(f.audioFormat);
        if (frame > 0)
            audioSlack = 2.0 * frame / info.sampleRate + 0.002;
    }
    const double video = leadingNumber(f.videoDuration) / 1000.0;
    const double audio = f.audioCount > 0 ? leadingNumber(f.audioDuration) / 1000.0 : -1.0;
    info.videoLength = video > 0 ? video : -1.0;
    info.audioLength = audio > 0 ? audio : -1.0;
    info.duration = contentLength(info.duration, video > 0 ? video : -1.0, audio > 0 ? audio : -1.0,
                                  audioSlack);
    info.truncated = f.isTruncated == "Yes";
    info.creationTime = isoCreationTime(f.encodedDate);
    if (info.creationTime.empty())
        info.creationTime = isoCreationTime(f.recordedDate);
    return info;
}

std::optional<MediaInfoFields> readMediaInfoFields(const std::string& path)
{
    Handle mi;
    if (!mi.open(path))
        return std::nullopt;
    MediaInfoFields f;
    f.format = mi.get(MediaInfo_Stream_General, "Format");
    f.duration = mi.get(MediaInfo_Stream_General, "Duration");
    f.videoCount = mi.count(MediaInfo_Stream_Video);
    f.width = mi.get(MediaInfo_Stream_Video, "Width");
    f.height = mi.get(MediaInfo_Stream_Video, "Height");
    f.frameRateNum = mi.get(MediaInfo_Stream_Video, "FrameRate_Num");
    f.frameRateDen = mi.get(MediaInfo_Stream_Video, "FrameRate_Den");
    f.frameRate = mi.get(MediaInfo_Stream_Video, "FrameRate");
    f.audioCount = mi.count(MediaInfo_Stream_Audio);
    f.samplingRate = mi.get(MediaInfo_Stream_Audio, "SamplingRate");
    f.channels = mi.get(MediaInfo_Stream_Audio, "Channel(s)");
    f.videoDuration = mi.get(MediaInfo_Stream_Video, "Duration");
    f.audioDuration = mi.get(MediaInfo_Stream_Audio, "Duration");
    f.audioFormat = mi.get(MediaInfo_Stream_Audio, "Format");
    f.rotation = mi.get(MediaInfo_Stream_Video, "Rotation");
    f.pixelAspect = mi.get(MediaInfo_Stream_Video, "PixelAspectRatio");
    f.isTruncated = mi.get(MediaInfo_Stream_General, "IsTruncated");
    f.encodedDate = mi.get(MediaInfo_Stream_General, "Encoded_Date");
    f.recordedDate = mi.get(MediaInfo_Stream_General, "Recorded_Date");
    return f;
}

std::optional<InputInfo> probeWithMediaInfo(const std::string& path)
{
    const std::optional<MediaInfoFields> fields = readMediaInfoFields(path);
    if (!fields)
        return std::nullopt;
    return inputInfoFromMediaInfo(*fields);
}

namespace {

// The text fields in the order a reading sends them, after the two stream counts.
constexpr std::string MediaInfoFields::*kTextFields[] = {
    &MediaInfoFields::format,        &MediaInfoFields::duration,
    &MediaInfoFields::width,         &MediaInfoFields::height,
    &MediaInfoFields::frameRateNum,  &MediaInfoFields::frameRateDen,
    &MediaInfoFields::frameRate,     &MediaInfoFields::samplingRate,
    &MediaInfoFields::channels,      &MediaInfoFields::videoDuration,
    &MediaInfoFields::audioDuration, &MediaInfoFields::audioFormat,
    &MediaInfoFields::rotation,      &MediaInfoFields::pixelAspect,
    &MediaInfoFields::isTruncated,   &MediaInfoFields::encodedDate,
    &MediaInfoFields::recordedDate};

std::optional<int> countOf(std::string_view text)
{
    int value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size() || text.empty() || value < 0)
        return std::nullopt;
    return value;
}

} // namespace

// Each field ends in a NUL byte, which MediaInfo's texts never hold.
std::string encodeFields(const MediaInfoFields& fields)
{
    std::string text;
    for (const int count : {fields.videoCount, fields.audioCount}) {
        text += std::to_string(count);
        text += '\0';
    }
    for (const auto member : kTextFields) {
        const std::string& value = fields.*member;
        text.append(value.data(), std::min(value.size(), value.find('\0')));
        text += '\0';
    }
    return text;
}

std::optional<MediaInfoFields> decodeFields(std::string_view text)
{
    std::vector<std::string_view> parts;
    while (!text.empty()) {
        const size_t end = text.find('\0');
        if (end == std::string_view::npos)
            return std::nullopt; // cut short
        parts.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    if (parts.size() != 2 + std::size(kTextFields))
        return std::nullopt;
    MediaInfoFields fields;
    const std::optional<int> videoCount = countOf(parts[0]);
    const std::optional<int> audioCount = countOf(parts[1]);
    if (!videoCount || !audioCount)
        return std::nullopt;
    fields.videoCount = *videoCount;
    fields.audioCount = *audioCount;
    for (size_t i = 0; i < std::size(kTextFields); ++i)
        fields.*kTextFields[i] = std::string(parts[2 + i]);
    return fields;
}

namespace {

// One reading in a child process: the child reads the file with MediaInfo, writes the fields
// into a pipe and ends. The object kills and reaps a child that is still running.
class Reading
{
public:
    Reading(size_t input, Clock::time_point deadline) : input_(input), deadline_(deadline) {}
    ~Reading() { end(); }
    Reading(Reading&& other) noexcept
        : input_(other.input_), deadline_(other.deadline_), pid_(std::exchange(other.pid_, -1)),
          out_(std::move(other.out_)), received_(std::move(other.received_))
    {
    }
    Reading& operator=(Reading&& other) noexcept
    {
        if (this != &other) {
            end();
            input_ = other.input_;
            deadline_ = other.deadline_;
            pid_ = std::exchange(other.pid_, -1);
            out_ = std::move(other.out_);
            received_ = std::move(other.received_);
        }
        return *this;
    }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

    // Starts the child; false when no child could be made (the input is left to ffprobe).
    bool start(const std::string& path)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        FileDescriptor readEnd(fds[0]);
        FileDescriptor writeEnd(fds[1]);
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid < 0)
            return false;
        if (pid == 0)
            readInChild(path, writeEnd.get(), parent);
        pid_ = pid;
        out_ = std::move(readEnd);
        return true;
    }

    size_t input() const { return input_; }
    Clock::time_point deadline() const { return deadline_; }
    int fd() const { return out_.get(); }

    // Takes what the child wrote; true once it has written all (its end of the pipe closed).
    bool receive()
    {
        if (!readAvailable(out_.get(), received_, kMaxText))
            out_.reset();
        return !out_.valid();
    }

    // The fields the child sent, once it has ended well; nullopt when MediaInfo could not
    // read the file or the child died on it.
    std::optional<MediaInfoFields> result()
    {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return std::nullopt;
        return decodeFields(received_);
    }

private:
    // More than any reading sends: the file's own texts (a title, a date) are short.
    static constexpr size_t kMaxText = 1 << 20;
    // Memory the library may take for one file beyond what the encoder holds: an ordinary
    // file takes a few megabytes, a crafted edit list gigabytes within seconds. A reading
    // that runs out is left to ffprobe.
    static constexpr rlim_t kMemoryLimit = rlim_t(1) << 30;

    static void limitMemory()
    {
#ifndef __SANITIZE_ADDRESS__ // the sanitizer's shadow memory takes terabytes of addresses
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        if (pages > 0) {
            const rlimit limit{rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + kMemoryLimit,
                               RLIM_INFINITY};
            ::setrlimit(RLIMIT_AS, &limit);
        }
#endif
    }

    [[noreturn]] static void readInChild(const std::string& path, int out, pid_t parent)
    {
        // Die with the encoder, even if it ended before this line ran; a stop signal to the
        // process group ends the child at once.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGPIPE})
            ::signal(sig, SIG_DFL);
        limitMemory();
        int status = 1;
        try {
            if (const std::optional<MediaInfoFields> fields = readMediaInfoFields(path))
                status = writeAll(out, encodeFields(*fields)) ? 0 : 1;
            else
                status = 0; // nothing written: MediaInfo cannot open it
        } catch (...) {
            // The library ran out of memory on the file, or gave up on it otherwise.
        }
        // No destructors, no exit handlers: they belong to the encoder.
        ::_exit(status);
    }

    void end()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

    size_t input_;
    Clock::time_point deadline_;
    pid_t pid_ = -1;
    FileDescriptor out_;
    std::string received_;
};

} // namespace

MediaInfoReadings readAllWithMediaInfo(const std::vector<std::string>& paths, SignalWatch& signals,
                                       std::chrono::milliseconds limit, size_t parallel)
{
    MediaInfoReadings readings;
    readings.infos.resize(paths.size());
    // The library builds its tables of fields once per process, which takes longer than
    // reading a small file: built here, every child starts with them.
    Handle().prepare();
    std::vector<Reading> running;
    size_t next = 0;
    while (true) {
        if (signals.readStopRequest() || signals.stopRequested()) {
            readings.stopped = true;
            return readings; // the running children are killed with their readings
        }
        while (next < paths.size() && running.size() < std::max<size_t>(1, parallel)) {
            Reading reading(next, Clock::now() + limit);
            if (reading.start(paths[next]))
                running.push_back(std::move(reading));
            ++next;
        }
        if (running.empty())
            return readings;

        Clock::time_point soonest = running.front().deadline();
        std::vector<pollfd> fds;
        for (const Reading& reading : running) {
            soonest = std::min(soonest, reading.deadline());
            fds.push_back({reading.fd(), POLLIN, 0});
        }
        fds.push_back({signals.fd(), POLLIN, 0});
        const auto wait =
            std::chrono::ceil<std::chrono::milliseconds>(soonest - Clock::now()).count();
        if (::poll(fds.data(), fds.size(), int(std::clamp<long long>(wait, 0, 1000))) < 0 &&
            errno != EINTR)
            return readings; // what is left unread goes to ffprobe

        const Clock::time_point now = Clock::now();
        for (size_t i = running.size(); i-- > 0;) {
            Reading& reading = running[i];
            if (fds[i].revents && reading.receive()) {
                if (const std::optional<MediaInfoFields> fields = reading.result())
                    readings.infos[reading.input()] = inputInfoFromMediaInfo(*fields);
            } else if (now < reading.deadline()) {
                continue;
            }
            // Read, or abandoned: past its time the child is killed with its reading.
            running.erase(running.begin() + std::ptrdiff_t(i));
        }
    }
}

ReadBack readBack(const std::string& path)
{
    ReadBack result;
    Handle mi;
    if (!mi.open(path))
        return result;
    const double ms = leadingNumber(mi.get(MediaInfo_Stream_General, "Duration"));
    if (ms > 0.0)
        result.seconds = ms / 1000.0;
    result.truncated = mi.get(MediaInfo_Stream_General, "IsTruncated") == "Yes";
    if (mi.count(MediaInfo_Stream_Video) > 0) {
        const double video = leadingNumber(mi.get(MediaInfo_Stream_Video, "Duration"));
        if (video > 0.0)
            result.videoSeconds = video / 1000.0;
        const std::string frames = mi.get(MediaInfo_Stream_Video, "FrameCount");
        if (!frames.empty())
            result.videoFrames = long(leadingNumber(frames));
    }
    if (mi.count(MediaInfo_Stream_Audio) > 0) {
        const double audio = leadingNumber(mi.get(MediaInfo_Stream_Audio, "Duration"));
        if (audio > 0.0)
            result.audioSeconds = audio / 1000.0;
    }
    return result;
}

} // namespace encoder
