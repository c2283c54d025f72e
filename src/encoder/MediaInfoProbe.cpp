#include "MediaInfoProbe.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <numeric>

#define UNICODE
#include <MediaInfoDLL/MediaInfoDLL_Static.h>
#undef UNICODE

namespace encoder {
namespace {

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

std::optional<InputInfo> probeWithMediaInfo(const std::string& path)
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
    return inputInfoFromMediaInfo(f);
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
