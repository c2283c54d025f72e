/*
 * Holds fixed tables of the video and audio codecs the encoder accepts, their aliases, their
 * sample-rate lists, and the containers with the canonical codec names each can hold. Lookups
 * first turn an alias into a canonical name and then search the tables, returning pointers into
 * static storage. The container comes from the lower-cased output extension. Further functions
 * adjust PCM and FLV per container, check frame sizes against each codec's rule, and snap values
 * to the nearest allowed one.
 */
#include "Codecs.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace encoder {
namespace {

// Names must be unique, since findVideoCodec returns the first match. Only the two MPEG-1/2
// entries are limited to the standard frame rates. h264 is the only entry that is neither in
// FFmpeg's MPEG-style family nor encoded under its own name (it uses libx264).
constexpr std::array kVideoCodecs = {
    VideoCodec{"mpeg1video", "mpeg1video", SizeRule::Max4095, true, true},
    VideoCodec{"mpeg2video", "mpeg2video", SizeRule::Any, true, true},
    VideoCodec{"mpeg4", "mpeg4", SizeRule::Any, false, true},
    VideoCodec{"msmpeg4", "msmpeg4", SizeRule::Any, false, true},
    VideoCodec{"msmpeg4v2", "msmpeg4v2", SizeRule::Any, false, true},
    VideoCodec{"wmv1", "wmv1", SizeRule::Even, false, true},
    VideoCodec{"wmv2", "wmv2", SizeRule::Even, false, true},
    VideoCodec{"h263", "h263", SizeRule::H263Sizes, false, true},
    VideoCodec{"h263p", "h263p", SizeRule::MultipleOf4Max2048, false, true},
    VideoCodec{"flv", "flv", SizeRule::Any, false, true},
    VideoCodec{"mjpeg", "mjpeg", SizeRule::Any, false, true},
    VideoCodec{"h264", "libx264", SizeRule::Even, false, false},
};

struct Alias
{
    std::string_view alias;
    std::string_view name;
};
// Aliases are resolved in one pass, not chained, so every alias must point straight at a canonical
// name in the codec table.
constexpr std::array kVideoAliases = {
    Alias{"msmpeg4v3", "msmpeg4"},
    Alias{"flv1", "flv"},
    Alias{"libx264", "h264"},
    Alias{"x264", "h264"},
};
constexpr std::array kAudioAliases = {
    Alias{"libmp3lame", "mp3"},
    Alias{"libfaac", "aac"},
    Alias{"libvorbis", "vorbis"},
};

// The AudioCodec entries keep spans onto these arrays, which live for the whole program.
constexpr std::array kMp3Rates = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
constexpr std::array kMp2Rates = {16000, 22050, 24000, 32000, 44100, 48000};
constexpr std::array kAc3Rates = {32000, 44100, 48000};
constexpr std::array kAacRates = {8000,  11025, 12000, 16000, 22050, 24000,
                                  32000, 44100, 48000, 64000, 88200, 96000};
constexpr std::array kWmaRates = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
// The LPCM list is used only for PCM in MPEG streams, and the FLV list only for PCM in FLV, as
// chosen in allowedSampleRates.
constexpr std::array kLpcmRates = {32000, 44100, 48000, 96000};
constexpr std::array kFlvPcmRates = {11025, 22050, 44100};

// The pcm entry must stay last, because pcmCodec() returns back(). An empty rate list (vorbis,
// flac, pcm) means any rate from 8000 to 192000.
constexpr std::array kAudioCodecs = {
    AudioCodec{"mp2", "mp2", 2, kMp2Rates, true},
    AudioCodec{"mp3", "libmp3lame", 2, kMp3Rates, true},
    AudioCodec{"ac3", "ac3", 6, kAc3Rates, true},
    AudioCodec{"aac", "aac", 6, kAacRates, true},
    AudioCodec{"wmav1", "wmav1", 2, kWmaRates, true},
    AudioCodec{"wmav2", "wmav2", 2, kWmaRates, true},
    AudioCodec{"vorbis", "libvorbis", 8, {}, true},
    AudioCodec{"flac", "flac", 8, {}, false},
    AudioCodec{"pcm", "pcm_s16le", 8, {}, false},
};

using Names = std::span<const std::string_view>;
// Per-container lists of canonical names. holdsVideo and holdsAudio compare by text, so every name
// here must spell a table entry exactly.
constexpr std::string_view kAllVideo[] = {"mpeg1video", "mpeg2video", "mpeg4", "msmpeg4",
                                          "msmpeg4v2",  "wmv1",       "wmv2",  "h263",
                                          "h263p",      "flv",        "mjpeg", "h264"};
constexpr std::string_view kMpegPsVideo[] = {"mpeg1video", "mpeg2video", "mpeg4", "h264"};
constexpr std::string_view kDvdVideo[] = {"mpeg1video", "mpeg2video"};
constexpr std::string_view kMp4Video[] = {"mpeg1video", "mpeg2video", "mpeg4", "mjpeg", "h264"};
constexpr std::string_view kFlvVideo[] = {"flv", "h264"};

constexpr std::string_view kAviAudio[] = {"mp2",   "mp3",    "ac3",  "aac", "wmav1",
                                          "wmav2", "vorbis", "flac", "pcm"};
constexpr std::string_view kMpegAudio[] = {"mp2", "mp3", "ac3", "pcm"};
constexpr std::string_view kMp4Audio[] = {"mp3", "ac3", "aac"};
constexpr std::string_view kMovAudio[] = {"mp2", "mp3", "ac3", "aac", "pcm"};
constexpr std::string_view kAsfAudio[] = {"mp2", "mp3", "ac3", "aac", "wmav1", "wmav2", "pcm"};
constexpr std::string_view kFlvAudio[] = {"mp3", "aac", "pcm"};
constexpr std::string_view kMkvAudio[] = {"mp2",   "mp3",    "ac3",  "aac", "wmav1",
                                          "wmav2", "vorbis", "flac", "pcm"};

// Each container gives its kind, FFmpeg's muxer, its label, and its video and audio lists: ".mpg"
// uses the "vob" muxer, while ".vob" uses "dvd" with MPEG-1/2 video only.
constexpr Container kAvi{ContainerKind::Avi, "avi", "AVI", kAllVideo, kAviAudio};
constexpr Container kMpegPs{ContainerKind::MpegPs, "vob", "MPEG program stream", kMpegPsVideo,
                            kMpegAudio};
constexpr Container kDvd{ContainerKind::Dvd, "dvd", "DVD-style MPEG", kDvdVideo, kMpegAudio};
constexpr Container kMp4{ContainerKind::Mp4, "mp4", "MP4", kMp4Video, kMp4Audio};
constexpr Container kMov{ContainerKind::Mov, "mov", "QuickTime", kAllVideo, kMovAudio};
constexpr Container kAsf{ContainerKind::Asf, "asf", "ASF", kAllVideo, kAsfAudio};
constexpr Container kFlv{ContainerKind::Flv, "flv", "FLV", kFlvVideo, kFlvAudio};
constexpr Container kMkv{ContainerKind::Mkv, "matroska", "Matroska", kAllVideo, kMkvAudio};

constexpr Rational kMpegRates[] = {{24000, 1001}, {24, 1}, {25, 1},       {30000, 1001},
                                   {30, 1},       {50, 1}, {60000, 1001}, {60, 1}};

// The high list serves rates of 32000 and up, the low list lower rates (see mp2Bitrates).
constexpr int kMp2BitratesHigh[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
constexpr int kMp2BitratesLow[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

// Unknown names and names that are already canonical come back unchanged.
std::string_view resolveAlias(std::span<const Alias> aliases, std::string_view name)
{
    for (const Alias& a : aliases) {
        if (a.alias == name)
            return a.name;
    }
    return name;
}

bool contains(Names names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool isMpegStream(const Container& c)
{
    return c.kind == ContainerKind::MpegPs || c.kind == ContainerKind::Dvd;
}

} // namespace

const VideoCodec* findVideoCodec(std::string_view name)
{
    name = resolveAlias(kVideoAliases, name);
    for (const VideoCodec& c : kVideoCodecs) {
        if (c.name == name)
            return &c;
    }
    return nullptr;
}

const AudioCodec* findAudioCodec(std::string_view name)
{
    name = resolveAlias(kAudioAliases, name);
    for (const AudioCodec& c : kAudioCodecs) {
        // The pcm entry is never returned here, so "pcm" counts as unknown to this lookup. Callers
        // reach that entry through pcmCodec() only.
        if (c.name == name && c.name != "pcm")
            return &c;
    }
    return nullptr;
}

const AudioCodec& pcmCodec()
{
    return kAudioCodecs.back();
}

std::span<const VideoCodec> videoCodecs()
{
    return kVideoCodecs;
}

std::span<const AudioCodec> audioCodecs()
{
    return kAudioCodecs;
}

// "/v/Clip.MP4" gives "mp4" and "a.tar.gz" gives "gz". A dot only in a folder ("/a.b/c") gives the
// empty text, and so does a trailing dot.
std::string extensionOf(std::string_view path)
{
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    std::string ext(name.substr(dot + 1));
    for (char& ch : ext) {
        if (ch >= 'A' && ch <= 'Z')
            ch = char(ch - 'A' + 'a');
    }
    return ext;
}

// Comparisons are exact, so the extension must already be lower case, as extensionOf returns it.
Container containerForExtension(std::string_view ext)
{
    if (ext == "avi")
        return kAvi;
    if (ext == "mpg" || ext == "mpeg")
        return kMpegPs;
    if (ext == "vob")
        return kDvd;
    if (ext == "mp4")
        return kMp4;
    if (ext == "mov")
        return kMov;
    if (ext == "wmv" || ext == "asf")
        return kAsf;
    if (ext == "flv")
        return kFlv;
    if (ext == "mkv")
        return kMkv;
    // Other has no muxer and empty codec lists, and holdsVideo and holdsAudio accept any codec for
    // it.
    return Container{ContainerKind::Other, {}, "as FFmpeg guesses it", {}, {}};
}

Container aviContainer()
{
    return kAvi;
}

bool holdsVideo(const Container& container, std::string_view codecName)
{
    return container.kind == ContainerKind::Other || contains(container.videoCodecs, codecName);
}

bool holdsAudio(const Container& container, std::string_view codecName)
{
    return container.kind == ContainerKind::Other || contains(container.audioCodecs, codecName);
}

std::string_view audioEncoderFor(const Container& container, const AudioCodec& codec)
{
    if (codec.name == "pcm" && isMpegStream(container))
        return "pcm_s16be";
    return codec.encoder;
}

std::vector<int> allowedSampleRates(const Container& container, const AudioCodec& codec)
{
    // PCM's rates depend on the container. For every other codec, the codec's own list is used,
    // where empty still means any rate.
    if (codec.name == "pcm" && isMpegStream(container))
        return {kLpcmRates.begin(), kLpcmRates.end()};
    if (codec.name == "pcm" && container.kind == ContainerKind::Flv)
        return {kFlvPcmRates.begin(), kFlvPcmRates.end()};
    return {codec.sampleRates.begin(), codec.sampleRates.end()};
}

int maxChannelsFor(const Container& container, const AudioCodec& codec)
{
    // FLV caps every codec at two channels: aac's 6 become 2.
    if (container.kind == ContainerKind::Flv)
        return std::min(codec.maxChannels, 2);
    return codec.maxChannels;
}

std::string checkFrameSize(const VideoCodec& codec, int width, int height)
{
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    switch (codec.sizeRule) {
    case SizeRule::Any:
        break;
    case SizeRule::Even:
        if (width % 2 != 0 || height % 2 != 0)
            return std::string(codec.name) + " needs an even width and height, not " + size;
        break;
    case SizeRule::MultipleOf4Max2048:
        if (width % 4 != 0 || height % 4 != 0)
            return std::string(codec.name) +
                   " needs a width and height that are multiples of 4, "
                   "not " +
                   size;
        // The width is limited to 2048 and the height to 1152.
        if (width > 2048 || height > 1152)
            return std::string(codec.name) + " takes at most 2048x1152, not " + size;
        break;
    case SizeRule::H263Sizes: {
        // Only exact pairs match: 176x144 passes, 144x176 is rejected.
        constexpr int sizes[][2] = {{128, 96}, {176, 144}, {352, 288}, {704, 576}, {1408, 1152}};
        for (const auto& s : sizes) {
            if (s[0] == width && s[1] == height)
                return {};
        }
        return "h263 takes only the frame sizes 128x96, 176x144, 352x288, 704x576 and "
               "1408x1152, not " +
               size;
    }
    case SizeRule::Max4095:
        if (width > 4095 || height > 4095)
            return std::string(codec.name) + " takes at most 4095x4095, not " + size;
        break;
    }
    return {};
}

std::span<const Rational> mpegFrameRates()
{
    return kMpegRates;
}

int nearestOf(std::span<const int> values, int wanted)
{
    // A value replaces the best so far only when it is strictly nearer, so on a tie the earlier
    // value is kept. In ascending lists that is the smaller one: {44100, 48000} with 46050 keeps
    // 44100 (1950 away from each). An empty list returns `wanted` unchanged.
    int best = values.empty() ? wanted : values.front();
    for (int v : values) {
        if (std::abs(v - wanted) < std::abs(best - wanted))
            best = v;
    }
    return best;
}

std::span<const int> mp2Bitrates(int sampleRate)
{
    // 22050 Hz falls below the threshold and gets the low list, which starts at 8 kbit/s.
    if (sampleRate >= 32000)
        return kMp2BitratesHigh;
    return kMp2BitratesLow;
}

} // namespace encoder
