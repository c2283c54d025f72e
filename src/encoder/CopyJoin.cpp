#include "CopyJoin.h"

#include "Chapters.h"
#include "ContainerIndex.h"
#include "EncodePlan.h"
#include "FfmpegArguments.h"
#include "InputInfo.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <numeric>
#include <unistd.h>

namespace encoder {
namespace {

using Fields = std::map<std::string, std::string, std::less<>>;

std::string field(const Fields& f, std::string_view key)
{
    const auto it = f.find(key);
    return it == f.end() ? std::string() : it->second;
}

double number(std::string_view text, double fallback)
{
    double v = fallback;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    return ec == std::errc() && ptr == text.data() + text.size() ? v : fallback;
}

// One line of ffprobe's compact output: "section|key=value|key=value...".
Fields splitLine(std::string_view line, std::string& section)
{
    Fields f;
    size_t pos = line.find('|');
    section = std::string(line.substr(0, pos));
    while (pos != std::string_view::npos) {
        const size_t next = line.find('|', pos + 1);
        const std::string_view item = line.substr(
            pos + 1, next == std::string_view::npos ? std::string_view::npos : next - pos - 1);
        const size_t eq = item.find('=');
        if (eq != std::string_view::npos)
            f[std::string(item.substr(0, eq))] = std::string(item.substr(eq + 1));
        pos = next;
    }
    return f;
}

std::string nameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return "\"" + (slash == std::string::npos ? path : path.substr(slash + 1)) + "\"";
}

std::string rotationOf(const Fields& f)
{
    const std::string r = field(f, "rotation");
    const std::string value = r.empty() ? field(f, "tag:rotate") : r;
    const double degrees = number(value, 0.0);
    long quarter = std::lround(degrees) % 360;
    if (quarter < 0)
        quarter += 360;
    return std::to_string(quarter) + " degrees";
}

// The video codecs and sound codecs each container takes as they are.
bool takesVideo(const Container& c, const std::string& codec)
{
    if (c.kind == ContainerKind::Mkv)
        return true;
    static const char* const mp4[] = {"h264",       "hevc",  "mpeg4", "mpeg1video",
                                      "mpeg2video", "mjpeg", "av1",   "vp9"};
    static const char* const mov[] = {"h264",       "hevc",  "mpeg4",  "mpeg1video",
                                      "mpeg2video", "mjpeg", "prores", "dvvideo",
                                      "h263",       "av1",   "vp9"};
    for (const char* name : c.kind == ContainerKind::Mov ? std::span<const char* const>(mov)
                                                         : std::span<const char* const>(mp4)) {
        if (codec == name)
            return true;
    }
    return false;
}

bool takesAudio(const Container& c, const std::string& codec)
{
    if (c.kind == ContainerKind::Mkv)
        return true;
    for (const char* name : {"aac", "mp3", "ac3", "eac3", "alac", "mp2", "opus"}) {
        if (codec == name)
            return true;
    }
    return c.kind == ContainerKind::Mov && codec.starts_with("pcm_");
}

std::string containerExtensionLabel(const Container& c)
{
    return c.kind == ContainerKind::Mov ? "QuickTime (.mov)" : "MP4";
}

std::string quotedConcatPath(const std::string& path)
{
    // Single quotes group; a quote inside is closed, escaped and opened again.
    std::string out = "'";
    for (char ch : path) {
        if (ch == '\'')
            out += "'\\''";
        else
            out += ch;
    }
    return out + "'";
}

std::string absolutePath(const std::string& path)
{
    if (!path.empty() && path.front() == '/')
        return path;
    char buf[4096];
    if (!::getcwd(buf, sizeof buf))
        return path;
    return std::string(buf) + "/" + path;
}

std::string seconds(double s)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.6f", s);
    return buf;
}

// Whole microseconds as the concat reader's times take them.
std::string microseconds(int64_t us)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s%lld.%06lld", us < 0 ? "-" : "",
                  static_cast<long long>(std::abs(us) / 1000000),
                  static_cast<long long>(std::abs(us) % 1000000));
    return buf;
}

// An input's "file" line in a concat list, with the option its reader needs.
std::string listEntry(const CopySource& s, const std::vector<std::string>& readPaths, size_t i)
{
    const std::string& at = i < readPaths.size() && !readPaths[i].empty() ? readPaths[i] : s.path;
    std::string entry = "file " + quotedConcatPath(fileUrl(absolutePath(at))) + "\n";
    if (layoutOrigin(s) <= s.start + 1e-6 && s.formatName.find("mp4") == std::string::npos &&
        s.formatName.find("matroska") == std::string::npos)
        // Times missing from some packets are worked out from the pictures' order.
        entry += "option fflags +genpts\n";
    return entry;
}

// The parameter-set NAL units of a stored picture or a sample description: H.264's SPS (7),
// PPS (8) and SPS extension (13); H.265's VPS (32), SPS (33) and PPS (34).
bool isParameterSet(std::string_view codec, uint8_t header)
{
    if (codec == "h264") {
        const int type = header & 0x1f;
        return type == 7 || type == 8 || type == 13;
    }
    const int type = (header >> 1) & 0x3f;
    return type >= 32 && type <= 34;
}

uint32_t bigEndian(std::string_view d, size_t at, size_t bytes)
{
    uint32_t v = 0;
    for (size_t i = 0; i < bytes; ++i)
        v = v << 8 | uint8_t(d[at + i]);
    return v;
}

// The parameter sets of an avcC or hvcC box and the size of the NAL units' length fields;
// nullopt when the box does not hold together.
struct Description
{
    std::vector<std::string_view> sets;
    size_t lengthSize = 4;
};
std::optional<Description> readDescription(std::string_view codec, std::string_view box)
{
    Description d;
    size_t pos = 0;
    const auto take = [&]() -> std::optional<std::string_view> {
        if (pos + 2 > box.size())
            return std::nullopt;
        const size_t length = bigEndian(box, pos, 2);
        if (pos + 2 + length > box.size())
            return std::nullopt;
        const std::string_view unit = box.substr(pos + 2, length);
        pos += 2 + length;
        return unit;
    };
    if (codec == "h264") {
        if (box.size() < 7)
            return std::nullopt;
        d.lengthSize = (uint8_t(box[4]) & 3) + 1;
        pos = 6;
        for (int lists = 0; lists < 2; ++lists) {
            if (pos >= box.size())
                return lists == 1 ? std::optional(d) : std::nullopt;
            const size_t count = lists == 0 ? uint8_t(box[5]) & 0x1f : uint8_t(box[pos++]);
            for (size_t i = 0; i < count; ++i) {
                const auto unit = take();
                if (!unit)
                    return std::nullopt;
                d.sets.push_back(*unit);
            }
        }
        // High profiles may add SPS extensions after the PPS list.
        if (pos + 4 <= box.size()) {
            pos += 3;
            const size_t count = uint8_t(box[pos++]);
            for (size_t i = 0; i < count; ++i) {
                const auto unit = take();
                if (!unit)
                    break;
                d.sets.push_back(*unit);
            }
        }
        return d;
    }
    if (box.size() < 23)
        return std::nullopt;
    d.lengthSize = (uint8_t(box[21]) & 3) + 1;
    const size_t arrays = uint8_t(box[22]);
    pos = 23;
    for (size_t a = 0; a < arrays; ++a) {
        if (pos + 3 > box.size())
            return std::nullopt;
        const size_t count = bigEndian(box, pos + 1, 2);
        pos += 3;
        for (size_t i = 0; i < count; ++i) {
            const auto unit = take();
            if (!unit)
                return std::nullopt;
            d.sets.push_back(*unit);
        }
    }
    return d;
}

// The first picture of an MP4 track holds no parameter set that its description lacks.
bool firstPictureAgrees(const std::string& path, const Mp4Track& track, std::string_view codec,
                        std::string_view description)
{
    if (track.firstSampleSize == 0 || track.sampleCount == 0)
        return true;
    const uint64_t size = track.firstSampleSize;
    // The parameter sets come before the picture's slices: the first part of a large picture
    // holds them.
    constexpr uint64_t kEnough = 1 << 20;
    std::string sample(size_t(std::min(size, kEnough)), '\0');
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true;
    const ssize_t got = ::pread(fd, sample.data(), sample.size(), off_t(track.firstSampleOffset));
    ::close(fd);
    sample.resize(got > 0 ? size_t(got) : 0);
    return parameterSetsAgree(codec, description, sample);
}

} // namespace

std::vector<std::string> copyProbeArguments(const std::string& input)
{
    // "+genpts": MPEG program streams and AVI leave presentation times out of some pictures'
    // packets; they are worked out from the pictures' order, as the join's reader does.
    return {"ffprobe",
            "-v",
            "error",
            "-fflags",
            "+genpts",
            "-show_entries",
            "stream=index,codec_type,codec_name,profile,level,width,height,sample_aspect_ratio,"
            "pix_fmt,bits_per_raw_sample,color_range,color_space,color_transfer,color_primaries,"
            "time_base,r_frame_rate,avg_frame_rate,sample_rate,channels,channel_layout,"
            "start_time,duration,extradata_hash:stream_disposition=attached_pic:"
            "stream_side_data=rotation:stream_tags=rotate:format=format_name,start_time,"
            "duration:format_tags=creation_time,date:packet=stream_index,pts_time,duration_time",
            "-show_data_hash",
            "CRC32",
            "-of",
            "compact",
            fileUrl(input)};
}

CopySource parseCopyProbe(std::string_view text, const std::string& path)
{
    CopyProbeReader reader(path);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        reader.line(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return reader.finish();
}

CopyProbeReader::CopyProbeReader(std::string path)
{
    source_.path = std::move(path);
}

void CopyProbeReader::line(std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    CopySource& s = source_;
    if (line.starts_with("packet|")) {
        // The commonest line by far, read without building its fields.
        int index = -1;
        double pts = NAN;
        double duration = 0.0;
        size_t pos = line.find('|');
        while (pos != std::string_view::npos) {
            const size_t next = line.find('|', pos + 1);
            const std::string_view item = line.substr(
                pos + 1, next == std::string_view::npos ? std::string_view::npos : next - pos - 1);
            const size_t eq = item.find('=');
            const std::string_view key = item.substr(0, eq);
            const std::string_view value =
                eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
            if (key == "stream_index")
                index = int(number(value, -1));
            else if (key == "pts_time")
                pts = number(value, NAN);
            else if (key == "duration_time")
                duration = std::max(0.0, number(value, 0.0));
            pos = next;
        }
        if (index >= 0 && index < 1024)
            packets_[index].push_back({pts, duration});
        return;
    }
    std::string section;
    const Fields f = splitLine(line, section);
    if (section == "stream") {
        lastStream_ = nullptr;
        const std::string type = field(f, "codec_type");
        if (type == "video" && !s.hasVideo && field(f, "disposition:attached_pic") != "1" &&
            number(field(f, "width"), 0) > 0) {
            s.hasVideo = true;
            s.videoIndex = int(number(field(f, "index"), -1));
            s.video = f;
            lastStream_ = &s.video;
        } else if (type == "audio" && !s.hasAudio && number(field(f, "sample_rate"), 0) > 0) {
            s.hasAudio = true;
            s.audioIndex = int(number(field(f, "index"), -1));
            s.audio = f;
            s.audioStart = number(field(f, "start_time"), 0.0);
        }
    } else if (section == "side_data" && lastStream_) {
        // The display matrix's rotation of the stream before it.
        if (const std::string r = field(f, "rotation"); !r.empty())
            (*lastStream_)["rotation"] = r;
    } else if (section == "format") {
        s.formatName = field(f, "format_name");
        s.start = number(field(f, "start_time"), 0.0);
        formatDuration_ = number(field(f, "duration"), -1.0);
        // MP4, QuickTime and Matroska keep the recording time as "creation_time", AVI as
        // ICRD ("date"); both in the one form the output's is written in.
        s.creationTime = isoCreationTime(field(f, "tag:creation_time"));
        if (s.creationTime.empty())
            s.creationTime = isoCreationTime(field(f, "tag:date"));
    }
}

CopySource CopyProbeReader::finish()
{
    CopySource s = std::move(source_);
    // Packets come before the streams in ffprobe's output: they are sorted out now. One
    // without a time follows the one before it; the first such starts at the file's start.
    const auto placed = [&](int index) {
        std::vector<CopyPacket> list;
        if (const auto it = packets_.find(index); index >= 0 && it != packets_.end())
            list = std::move(it->second);
        for (size_t i = 0; i < list.size(); ++i) {
            if (std::isnan(list[i].pts))
                list[i].pts = i == 0 ? s.start : list[i - 1].pts + list[i - 1].duration;
        }
        return list;
    };
    const std::vector<CopyPacket> video =
        s.hasVideo ? placed(s.videoIndex) : std::vector<CopyPacket>();
    if (s.hasAudio)
        s.audioPackets = placed(s.audioIndex);
    packets_.clear();

    s.videoPackets = long(video.size());
    double videoEnd = -1.0;
    double videoStart = video.empty() ? s.start : video.front().pts;
    for (const CopyPacket& p : video) {
        videoEnd = std::max(videoEnd, p.pts + p.duration);
        videoStart = std::min(videoStart, p.pts);
    }
    s.origin = videoStart;
    s.videoEnd = videoEnd > 0 ? videoEnd - s.origin : formatDuration_;
    for (const CopyPacket& p : video)
        s.lastPicture = std::max(s.lastPicture, p.pts);
    return s;
}

namespace {

// The sizes of MPEG-4 descriptors are written 7 bits a byte, high bit set while more follow.
bool descriptor(std::string_view d, size_t& pos, int& tag, size_t& length)
{
    if (pos >= d.size())
        return false;
    tag = uint8_t(d[pos++]);
    length = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos >= d.size())
            return false;
        const uint8_t b = uint8_t(d[pos++]);
        length = length << 7 | (b & 0x7f);
        if (!(b & 0x80))
            break;
    }
    return length <= d.size() - pos;
}

// The AAC configuration of an "esds" box (its decoder-specific information), or "".
std::string aacConfig(std::string_view esds)
{
    size_t pos = 4; // version and flags
    int tag = 0;
    size_t length = 0;
    if (!descriptor(esds, pos, tag, length) || tag != 3 || length < 3)
        return {};
    const uint8_t flags = uint8_t(esds[pos + 2]);
    pos += 3;
    if (flags & 0x80)
        pos += 2;
    if (flags & 0x40) {
        if (pos >= esds.size())
            return {};
        pos += 1 + uint8_t(esds[pos]);
    }
    if (flags & 0x20)
        pos += 2;
    if (!descriptor(esds, pos, tag, length) || tag != 4 || length < 13)
        return {};
    if (uint8_t(esds[pos]) != 0x40) // MPEG-4 audio
        return {};
    pos += 13;
    if (!descriptor(esds, pos, tag, length) || tag != 5 || length < 2)
        return {};
    return std::string(esds.substr(pos, length));
}

std::string ratio(uint64_t num, uint64_t den)
{
    const uint64_t g = std::gcd(num, den);
    return g ? std::to_string(num / g) + "/" + std::to_string(den / g) : "0/0";
}

std::string secondsAsText(double s)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.6f", s);
    return buf;
}

// As FFmpeg tells a movie's creation time: "YYYY-MM-DDTHH:MM:SS.000000Z"; empty when unset.
std::string creationTimeText(uint64_t since1904)
{
    if (since1904 == 0)
        return {};
    constexpr uint64_t k1904To1970 = 2082844800;
    const std::time_t t =
        std::time_t(since1904 >= k1904To1970 ? since1904 - k1904To1970 : since1904);
    std::tm tm{};
    if (!::gmtime_r(&t, &tm))
        return {};
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S.000000Z", &tm);
    return buf;
}

} // namespace

std::optional<IndexedCopySource> copySourceFromIndex(const std::string& path)
{
    const std::optional<Mp4Movie> movie = readMp4Movie(path);
    const uint64_t fileSize = fileSizeOf(path);
    if (!movie || fileSize == 0)
        return std::nullopt;
    const Mp4Track* video = nullptr;
    const Mp4Track* audio = nullptr;
    for (const Mp4Track& t : movie->tracks) {
        const Mp4Track*& slot = t.handler == "vide" ? video : t.handler == "soun" ? audio : video;
        if (t.handler != "vide" && t.handler != "soun")
            continue;
        if (slot)
            return std::nullopt; // a second picture or sound track
        slot = &t;
    }
    if (!video)
        return std::nullopt;
    // Headers that agree with the tables, every sample inside the file, one description.
    const auto honest = [&](const Mp4Track& t) {
        uint64_t held = 0, largest = 0;
        for (const auto& [count, delta] : t.stts) {
            held += count * delta;
            largest = std::max(largest, delta);
        }
        const uint64_t claimed = t.declaredDuration;
        return t.sampleDescriptions == 1 && samplesWithin(t, fileSize) &&
               (claimed > held ? claimed - held : held - claimed) <= largest;
    };
    if (!honest(*video) || (audio && !honest(*audio)))
        return std::nullopt;

    IndexedCopySource out;
    CopySource& s = out.source;
    s.path = path;
    s.formatName = "mov,mp4,m4a,3gp,3g2,mj2";
    s.start = 0.0;
    s.creationTime = creationTimeText(movie->creationTime);

    // The picture: H.264 or H.265 with its parameter sets in the description, one frame
    // duration throughout, starting at 0.
    std::string codec;
    std::string parameterSets;
    if (video->entryType == "avc1") {
        codec = "h264";
        parameterSets = video->box("avcC");
    } else if (video->entryType == "hvc1") {
        codec = "hevc";
        parameterSets = video->box("hvcC");
    }
    if (codec.empty() || parameterSets.empty() || video->entryFields.size() < 28 ||
        video->stts.empty())
        return std::nullopt;
    const uint64_t frame = video->stts.front().second;
    for (const auto& [count, delta] : video->stts) {
        if (delta != frame || count == 0)
            return std::nullopt;
    }
    const std::optional<Mp4Span> pictures = presentationSpan(*video);
    if (!pictures || frame == 0)
        return std::nullopt;
    const int64_t end = pictures->end;
    if (pictures->start != 0 || end <= 0 || editEndsEarly(*movie, *video, end))
        return std::nullopt;
    const double scale = double(video->timescale);
    s.hasVideo = true;
    s.videoIndex = video->index;
    const std::string_view fields = video->entryFields;
    const int width = uint8_t(fields[24]) << 8 | uint8_t(fields[25]);
    const int height = uint8_t(fields[26]) << 8 | uint8_t(fields[27]);
    const std::string rate = ratio(video->timescale, frame);
    s.video = {{"codec_name", codec},
               {"width", std::to_string(width)},
               {"height", std::to_string(height)},
               {"r_frame_rate", rate},
               {"avg_frame_rate", rate},
               {"time_base", "1/" + std::to_string(video->timescale)},
               {"start_time", secondsAsText(0.0)}};
    s.videoPackets = long(pictures->samples);
    s.origin = 0.0;
    s.videoEnd = double(end) / scale;
    // Every picture lasts one frame: the last one starts a frame before the end.
    s.lastPicture = double(end - int64_t(frame)) / scale;
    s.parameterSetsDiffer = !firstPictureAgrees(path, *video, codec, parameterSets);
    out.videoSignature = codec + '\0' + parameterSets + '\0' + video->box("pasp") + '\0' +
                         video->box("colr") + '\0' + video->box("fiel") + '\0' +
                         std::string(fields.substr(24, 4)) + video->displaySize + video->matrix +
                         '\0' + std::to_string(video->index) + '/' + rate + '/' +
                         std::to_string(video->timescale);

    if (audio) {
        // AAC in a plain (version 0) description, without the extensions that change the rate
        // or channels a decoder gives.
        const std::string_view entry = audio->entryFields;
        if (audio->entryType != "mp4a" || entry.size() < 28 || entry[8] != 0 || entry[9] != 0)
            return std::nullopt;
        const std::string config = aacConfig(audio->box("esds"));
        if (config.size() < 2)
            return std::nullopt;
        const uint8_t b0 = uint8_t(config[0]);
        const uint8_t b1 = uint8_t(config[1]);
        const int objectType = b0 >> 3;
        const int rateIndex = (b0 & 7) << 1 | b1 >> 7;
        const int channelConfig = (b1 >> 3) & 15;
        static constexpr int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                         22050, 16000, 12000, 11025, 8000,  7350};
        if (objectType == 0 || objectType == 5 || objectType == 29 || objectType == 31 ||
            rateIndex > 12 || channelConfig < 1 || channelConfig > 7)
            return std::nullopt;
        const int channels = channelConfig == 7 ? 8 : channelConfig;
        const std::optional<Mp4Span> sound = presentationSpan(*audio);
        if (!sound || editEndsEarly(*movie, *audio, sound->end))
            return std::nullopt;
        s.hasAudio = true;
        s.audioIndex = audio->index;
        s.audio = {{"codec_name", "aac"},
                   {"sample_rate", std::to_string(kRates[rateIndex])},
                   {"channels", std::to_string(channels)},
                   {"channel_layout", channelLayoutName(channels)},
                   {"time_base", "1/" + std::to_string(audio->timescale)},
                   {"start_time", secondsAsText(0.0)}};
        // The priming before 0 is skipped by the reader: the sound starts at 0.
        s.audioStart = 0.0;
        const double audioScale = double(audio->timescale);
        if (!forEachSample(*audio, [&](const Mp4Sample& p) {
                s.audioPackets.push_back(
                    {double(p.pts) / audioScale, double(p.duration) / audioScale});
            }))
            return std::nullopt;
        out.audioSignature = config + '\0' + std::string(entry.substr(16, 12)) + '\0' +
                             std::to_string(audio->index) + '/' + std::to_string(audio->timescale);
    }
    // Both fields hold the same stored bytes on every matching input.
    s.video["extradata_hash"] = std::to_string(std::hash<std::string>{}(parameterSets));
    if (s.hasAudio)
        s.audio["extradata_hash"] = std::to_string(std::hash<std::string>{}(out.audioSignature));
    return out;
}

std::optional<std::vector<CopySource>>
matchingSourcesFromIndex(const std::vector<std::string>& paths)
{
    std::vector<CopySource> sources;
    std::string video;
    std::string audio;
    for (size_t i = 0; i < paths.size(); ++i) {
        std::optional<IndexedCopySource> read = copySourceFromIndex(paths[i]);
        if (!read)
            return std::nullopt;
        if (i == 0) {
            video = read->videoSignature;
            audio = read->audioSignature;
        } else if (read->videoSignature != video || read->audioSignature != audio) {
            return std::nullopt;
        }
        sources.push_back(std::move(read->source));
    }
    return sources;
}

bool parameterSetsAgree(std::string_view codec, std::string_view description,
                        std::string_view sample)
{
    if (codec != "h264" && codec != "hevc")
        return true;
    const std::optional<Description> d = readDescription(codec, description);
    if (!d)
        return false;
    size_t pos = 0;
    while (pos + d->lengthSize <= sample.size()) {
        const size_t length = bigEndian(sample, pos, d->lengthSize);
        pos += d->lengthSize;
        if (length == 0 || length > sample.size() - pos)
            break; // the rest of a picture read in part
        const std::string_view unit = sample.substr(pos, length);
        pos += length;
        if (!isParameterSet(codec, uint8_t(unit[0])))
            continue;
        if (std::find(d->sets.begin(), d->sets.end(), unit) == d->sets.end())
            return false;
    }
    return true;
}

bool pictureParameterSetsDiffer(const std::string& path)
{
    const std::optional<Mp4Movie> movie = readMp4Movie(path);
    if (!movie)
        return false;
    for (const Mp4Track& t : movie->tracks) {
        if (t.handler != "vide")
            continue;
        if (t.entryType == "avc1" || t.entryType == "avc3")
            return !firstPictureAgrees(path, t, "h264", t.box("avcC"));
        if (t.entryType == "hvc1" || t.entryType == "hev1")
            return !firstPictureAgrees(path, t, "hevc", t.box("hvcC"));
        return false;
    }
    return false;
}

bool copiesInto(const Container& container)
{
    return container.kind == ContainerKind::Mp4 || container.kind == ContainerKind::Mov ||
           container.kind == ContainerKind::Mkv;
}

CopyVerdict copyVerdict(const std::vector<CopySource>& sources, const Container& container)
{
    CopyVerdict v;
    if (sources.empty()) {
        v.refusal = "no input file given";
        return v;
    }
    if (!copiesInto(container)) {
        v.refusal = "a join without re-encoding writes MP4, QuickTime (.mov) or Matroska (.mkv) "
                    "files, not the " +
                    std::string(container.label) + " container";
        return v;
    }
    for (const CopySource& s : sources) {
        if (!s.hasVideo) {
            v.refusal = nameOf(s.path) + " has no picture";
            return v;
        }
    }
    for (const CopySource& s : sources) {
        if (s.parameterSetsDiffer) {
            v.refusal = nameOf(s.path) +
                        " holds pictures whose codec settings (such as the frame size) differ "
                        "from those its header gives; choose a profile that re-encodes the videos";
            return v;
        }
    }
    const CopySource& first = sources.front();
    const std::string codec = field(first.video, "codec_name");
    if (!takesVideo(container, codec)) {
        v.refusal = "the " + containerExtensionLabel(container) + " container cannot hold the " +
                    codec + " video of " + nameOf(first.path) +
                    " as it is; choose the MKV profile that joins without re-encoding";
        return v;
    }

    const auto sizeOf = [](const CopySource& s) {
        return field(s.video, "width") + "x" + field(s.video, "height");
    };
    const auto colours = [](const CopySource& s) {
        return field(s.video, "color_range") + "/" + field(s.video, "color_space") + "/" +
               field(s.video, "color_transfer") + "/" + field(s.video, "color_primaries");
    };
    // Variable-rate clips have an average rate that differs from their nominal one; their rate
    // is no reason to refuse.
    const auto constantRate = [](const CopySource& s) {
        return field(s.video, "r_frame_rate") == field(s.video, "avg_frame_rate");
    };
    struct Check
    {
        const char* what; // "" for the size and the codec, which have phrases of their own
        std::string (*value)(const CopySource&);
    };
    for (size_t i = 1; i < sources.size(); ++i) {
        const CopySource& s = sources[i];
        const std::string before = i == 1 ? "the video before it" : "the videos before it";
        const std::string is = i == 1 ? " is " : " are ";
        const std::string has = i == 1 ? " has " : " have ";
        const std::string suggestion = "; choose a profile that re-encodes the videos";
        const auto differs = [&](const std::string& what, const std::string& mine,
                                 const std::string& theirs) {
            v.refusal = nameOf(s.path) + " has the " + what + " " + mine + "; " + before + has +
                        theirs + suggestion;
        };
        if (field(s.video, "codec_name") != codec) {
            v.refusal = nameOf(s.path) + " is " + field(s.video, "codec_name") + " video; " +
                        before + is + codec + " video" + suggestion;
            return v;
        }
        if (sizeOf(s) != sizeOf(first)) {
            v.refusal = nameOf(s.path) + " is " + sizeOf(s) + "; " + before + is + sizeOf(first) +
                        suggestion;
            return v;
        }
        const std::pair<const char*, const char*> plain[] = {{"profile", "profile"},
                                                             {"level", "level"}};
        for (const auto& [key, what] : plain) {
            if (field(s.video, key) != field(first.video, key)) {
                differs(what, field(s.video, key), field(first.video, key));
                return v;
            }
        }
        const std::pair<const char*, const char*> more[] = {
            {"sample_aspect_ratio", "sample aspect"},
            {"pix_fmt", "pixel format"},
            {"bits_per_raw_sample", "bit depth"}};
        for (const auto& [key, what] : more) {
            if (field(s.video, key) != field(first.video, key)) {
                differs(what, field(s.video, key), field(first.video, key));
                return v;
            }
        }
        if (colours(s) != colours(first)) {
            differs("colour tags (range/matrix/transfer/primaries)", colours(s), colours(first));
            return v;
        }
        if (rotationOf(s.video) != rotationOf(first.video)) {
            differs("rotation", rotationOf(s.video), rotationOf(first.video));
            return v;
        }
        if (constantRate(s) && constantRate(first) &&
            field(s.video, "r_frame_rate") != field(first.video, "r_frame_rate")) {
            differs("frame rate", field(s.video, "r_frame_rate"),
                    field(first.video, "r_frame_rate"));
            return v;
        }
        if (field(s.video, "time_base") != field(first.video, "time_base")) {
            differs("time base", field(s.video, "time_base"), field(first.video, "time_base"));
            return v;
        }
        if (field(s.video, "extradata_hash") != field(first.video, "extradata_hash")) {
            differs("codec parameter sets", field(s.video, "extradata_hash"),
                    field(first.video, "extradata_hash"));
            return v;
        }
        if (s.videoIndex != first.videoIndex ||
            (s.hasAudio && first.hasAudio && s.audioIndex != first.audioIndex)) {
            v.refusal = nameOf(s.path) + " holds its picture and sound in another order than " +
                        before + suggestion;
            return v;
        }
    }

    // Sound: copied where every input has the same; else encoded once for the whole output.
    const auto withSound = std::find_if(sources.begin(), sources.end(),
                                        [](const CopySource& s) { return s.hasAudio; });
    v.hasSound = withSound != sources.end();
    const std::string encodedNote =
        ": the pictures are copied and the sound is encoded once for the whole output (AAC)";
    if (!v.hasSound) {
        v.summary = "The videos can be joined without re-encoding (they have no sound).";
        return v;
    }
    const auto audioKey = [](const CopySource& s) {
        return field(s.audio, "codec_name") + "|" + field(s.audio, "sample_rate") + "|" +
               field(s.audio, "channel_layout") + "|" + field(s.audio, "channels") + "|" +
               field(s.audio, "extradata_hash");
    };
    for (size_t i = 0; i < sources.size(); ++i) {
        const CopySource& s = sources[i];
        if (!s.hasAudio) {
            v.encodeSound = true;
            v.summary = nameOf(s.path) + " has no sound" + encodedNote + ", with silence for " +
                        nameOf(s.path) + ".";
            return v;
        }
    }
    const CopySource& ref = *withSound;
    for (size_t i = 1; i < sources.size(); ++i) {
        const CopySource& s = sources[i];
        if (audioKey(s) == audioKey(ref))
            continue;
        const std::string before =
            i == 1 ? "the video before it has " : "the videos before it have ";
        v.encodeSound = true;
        std::string what;
        if (field(s.audio, "codec_name") != field(ref.audio, "codec_name"))
            what = "the sound codec " + field(s.audio, "codec_name") + "; " + before +
                   field(ref.audio, "codec_name");
        else if (field(s.audio, "sample_rate") != field(ref.audio, "sample_rate"))
            what = "the sample rate " + field(s.audio, "sample_rate") + " Hz; " + before +
                   field(ref.audio, "sample_rate") + " Hz";
        else if (field(s.audio, "channels") != field(ref.audio, "channels") ||
                 field(s.audio, "channel_layout") != field(ref.audio, "channel_layout"))
            what = "the channel layout " + field(s.audio, "channel_layout") + "; " + before +
                   field(ref.audio, "channel_layout");
        else
            what = "other sound settings than " + std::string(i == 1 ? "the video" : "the videos") +
                   " before it";
        v.summary = nameOf(s.path) + " has " + what + encodedNote + ".";
        return v;
    }
    // The concat reader places each input's sound in steps of the sound's own time base. AVI
    // counts MP3 and AAC in whole frames (24 ms for MP3 at 48 kHz): a seam that falls between
    // two steps would move the sound off its pictures, so such sound is encoded once instead.
    const std::vector<double> places = layoutSeams(sources);
    for (size_t i = 1; i < sources.size(); ++i) {
        const CopySource& s = sources[i];
        const std::string base = field(s.audio, "time_base");
        const size_t slash = base.find('/');
        const double num = number(base.substr(0, slash), 0);
        const double den = slash == std::string::npos ? 0 : number(base.substr(slash + 1), 0);
        if (num <= 0 || den <= 0)
            continue;
        const double step = num / den;
        const double offset = places[i] - layoutOrigin(s);
        if (std::abs(std::round(offset / step) * step - offset) <= 0.002)
            continue;
        v.encodeSound = true;
        v.summary = nameOf(s.path) + " keeps its sound in steps of " +
                    std::to_string(std::lround(step * 1000)) +
                    " ms, too coarse to start it at its seam" + encodedNote + ".";
        return v;
    }
    // Copied sound plays on from one input into the next: an input whose sound is shorter or
    // longer than its pictures would put every later input's sound off its pictures.
    if (const SoundDrift drift = copiedSoundDrift(sources); std::abs(drift.seconds) > 0.005) {
        v.encodeSound = true;
        v.summary = "Copied, the sound would start " +
                    std::to_string(std::lround(std::abs(drift.seconds) * 1000)) + " ms " +
                    (drift.seconds < 0 ? "early" : "late") + " at " +
                    nameOf(sources[drift.input].path) +
                    " (the videos' sound and pictures differ in length)" + encodedNote + ".";
        return v;
    }
    if (size_t uncut = 0; !copiedSound(sources, container, {}, &uncut)) {
        v.encodeSound = true;
        v.summary = "Copied, the sound of " + nameOf(sources[uncut].path) +
                    " could not be cut at its end without cutting into its pictures" + encodedNote +
                    ".";
        return v;
    }
    const std::string audioCodec = field(ref.audio, "codec_name");
    if (!takesAudio(container, audioCodec)) {
        v.encodeSound = true;
        v.summary = "The " + containerExtensionLabel(container) + " container cannot hold the " +
                    audioCodec + " sound as it is" + encodedNote + ".";
        return v;
    }
    v.summary = "The videos can be joined without re-encoding.";
    return v;
}

std::vector<double> copySeams(const std::vector<CopySource>& sources)
{
    std::vector<double> seams;
    double at = 0.0;
    for (const CopySource& s : sources) {
        seams.push_back(at);
        at += std::max(0.0, s.videoEnd);
    }
    seams.push_back(at);
    return seams;
}

double layoutOrigin(const CopySource& s)
{
    // MPEG program and transport streams cannot be entered at a time (the reader would land
    // inside a sound frame or a picture), and AVI keeps no times for its sound: such files are
    // laid out from their start, their pictures as far after it as in the file (for one
    // camera's clips, the same at every seam). The others are entered at their first picture,
    // so that sound before it (an edit list's priming, a late first picture) is left out.
    const bool fromStart = s.formatName == "mpeg" ||
                           s.formatName.find("mpegts") != std::string::npos ||
                           s.formatName.find("avi") != std::string::npos;
    return fromStart ? s.start : std::max(s.start, s.origin);
}

std::vector<double> layoutSeams(const std::vector<CopySource>& sources)
{
    // Each input's pictures lie `lead` after the time laid at its place: they follow the
    // pictures before them without a gap or an overlap however far each lies from its start.
    const auto lead = [&](size_t i) {
        return i < sources.size() ? sources[i].origin - layoutOrigin(sources[i]) : 0.0;
    };
    std::vector<double> places{0.0};
    for (size_t i = 0; i < sources.size(); ++i)
        places.push_back(places.back() +
                         std::max(0.0, std::max(0.0, sources[i].videoEnd) + lead(i) - lead(i + 1)));
    return places;
}

bool listCanName(const std::string& path)
{
    return path.find_first_of("\r\n") == std::string::npos;
}

std::string concatList(const std::vector<CopySource>& sources,
                       const std::vector<std::string>& readPaths)
{
    std::string list = "ffconcat version 1.0\n";
    const std::vector<double> places = layoutSeams(sources);
    for (size_t i = 0; i < sources.size(); ++i) {
        const CopySource& s = sources[i];
        list += listEntry(s, readPaths, i);
        if (layoutOrigin(s) > s.start + 1e-6)
            list += "inpoint " + seconds(s.origin) + "\n";
        list += "duration " + seconds(places[i + 1] - places[i]) + "\n";
    }
    return list;
}

namespace {

// A sound packet that lies mostly before the input's first picture (the codec's priming,
// sound of a late first picture) is left out of the join.
bool beforePictures(const CopySource& s, const CopyPacket& p)
{
    const double middle = p.pts + p.duration / 2 - s.origin;
    const bool priming = p.duration > 0 && p.pts + p.duration <= s.audioStart + 1e-6;
    return priming || middle < 0;
}

// Where an input's kept sound starts, after its first picture (negative: before it); 0 when it
// has none.
double soundStart(const CopySource& s)
{
    for (const CopyPacket& p : s.audioPackets) {
        if (!beforePictures(s, p))
            return p.pts - s.origin;
    }
    return 0.0;
}

struct KeptSound
{
    std::vector<std::vector<char>> kept; // per input, per packet
    SoundDrift drift;
};

// The sound packets a copy join keeps. Copied sound plays on from one input into the next, so
// at the end of each input packets are kept while each brings the sound, played on, nearer to
// where the next input's sound is due (its seam and its own start against its pictures): the
// sound never runs on past its pictures by more than half a packet, and what one input lacks
// or has over is made up at the next seam where a packet allows. The drift is how far the
// sound, so played, is from where it is due at the seam where it is farthest.
KeptSound keptSound(const std::vector<CopySource>& sources)
{
    KeptSound result;
    const std::vector<double> seams = copySeams(sources);
    double played = 0.0;
    bool started = false;
    for (size_t i = 0; i < sources.size(); ++i) {
        const CopySource& s = sources[i];
        std::vector<char>& kept = result.kept.emplace_back(s.audioPackets.size(), 0);
        const double first = soundStart(s);
        const double due = seams[i] + first;
        if (!started)
            played = due;
        bool any = false;
        // Where the next input's sound is due; after the last, the end of the pictures.
        const double next =
            i + 1 < sources.size() ? seams[i + 1] + soundStart(sources[i + 1]) : seams[i + 1];
        double at = played;
        for (size_t j = 0; j < s.audioPackets.size(); ++j) {
            const CopyPacket& p = s.audioPackets[j];
            if (beforePictures(s, p))
                continue;
            if (p.pts - s.origin >= s.videoEnd - 1e-6)
                break;
            const double end = played + (p.pts + p.duration - s.origin - first);
            if (any && std::abs(end - next) > std::abs(at - next))
                break;
            if (!any) {
                const double error = played - due;
                if (started && std::abs(error) > std::abs(result.drift.seconds)) {
                    result.drift.seconds = error;
                    result.drift.input = i;
                }
            }
            kept[j] = 1;
            any = true;
            at = end;
        }
        if (any) {
            started = true;
            played = at;
        }
    }
    return result;
}

} // namespace

std::vector<long> droppedAudioPackets(const std::vector<CopySource>& sources)
{
    const KeptSound sound = keptSound(sources);
    std::vector<long> dropped;
    long base = 0;
    for (size_t i = 0; i < sources.size(); ++i) {
        for (size_t j = 0; j < sound.kept[i].size(); ++j) {
            if (!sound.kept[i][j])
                dropped.push_back(base + long(j));
        }
        base += long(sources[i].audioPackets.size());
    }
    return dropped;
}

SoundDrift copiedSoundDrift(const std::vector<CopySource>& sources)
{
    return keptSound(sources).drift;
}

std::string dropExpression(const std::vector<long>& packets)
{
    // "n" is the packet's number; the terms hold no comma, so that nothing needs escaping in
    // the filter list.
    if (packets.empty())
        return "0";
    std::string expr;
    for (long n : packets) {
        if (!expr.empty())
            expr += "+";
        expr += "not(n-" + std::to_string(n) + ")";
    }
    return expr;
}

std::optional<CopiedSound> copiedSound(const std::vector<CopySource>& sources,
                                       const Container& container,
                                       const std::vector<std::string>& readPaths, size_t* uncut)
{
    const KeptSound sound = keptSound(sources);
    const std::vector<double> seams = copySeams(sources);
    const auto failAt = [&](size_t i) -> std::optional<CopiedSound> {
        if (uncut)
            *uncut = i;
        return std::nullopt;
    };
    // Packets closer than this at a cut cannot be told apart by their times.
    constexpr double kApart = 0.002;
    struct Cut
    {
        size_t input = 0;
        double boundary = 0.0; // between the packets left out before it and its first kept one
        std::optional<double> outpoint; // between its last kept packet and the next
    };
    std::vector<Cut> cuts;
    double span = 0.0;
    double first = 0.0; // where the first kept packet is due on the output's timeline
    for (size_t i = 0; i < sources.size(); ++i) {
        const CopySource& s = sources[i];
        const std::vector<char>& kept = sound.kept[i];
        const auto a = std::find(kept.begin(), kept.end(), 1);
        if (a == kept.end())
            continue;
        const size_t from = size_t(a - kept.begin());
        const size_t to = size_t(kept.rend() - std::find(kept.rbegin(), kept.rend(), 1)) - 1;
        if (std::find(kept.begin() + long(from), kept.begin() + long(to) + 1, 0) !=
            kept.begin() + long(to) + 1)
            return failAt(i);
        const std::vector<CopyPacket>& p = s.audioPackets;
        Cut cut;
        cut.input = i;
        if (from > 0) {
            if (p[from].pts - p[from - 1].pts < kApart)
                return failAt(i);
            cut.boundary = (p[from - 1].pts + p[from].pts) / 2;
        } else {
            cut.boundary = p[from].pts - std::max(p[from].duration / 2, kApart);
        }
        if (to + 1 < p.size()) {
            if (p[to + 1].pts - p[to].pts < kApart)
                return failAt(i);
            cut.outpoint = (p[to].pts + p[to + 1].pts) / 2;
            // The reader ends the entry at the first packet of any stream decoded at or after
            // its outpoint: no picture may be.
            if (s.lastPicture >= *cut.outpoint - kApart / 2)
                return failAt(i);
        }
        if (cuts.empty())
            first = (sources.front().origin - layoutOrigin(sources.front())) + seams[i] +
                    (p[from].pts - s.origin);
        span = std::max(span, p.back().pts + p.back().duration - p.front().pts);
        cuts.push_back(cut);
    }
    if (cuts.empty())
        return failAt(0);

    // Blocks of a whole number of seconds, more than twice as long as any input's sound, so
    // that each input's kept packets lie in the first half of its own and those left out
    // before them in the second half of the block before.
    int64_t block = 64;
    while (double(block) < 4.0 * (span + 1.0))
        block *= 2;
    const auto us = [](double t) { return std::llround(t * 1e6); };
    const int64_t blockUs = block * 1000000;
    // The reader lays each entry at the sum of the durations before it; an entry's packets lie
    // from there as far as after the file's start.
    const int64_t origin = us(cuts.front().boundary - sources[cuts.front().input].start);
    std::vector<int64_t> starts;
    for (size_t k = 0; k < cuts.size(); ++k)
        starts.push_back(origin + int64_t(k) * blockUs -
                         us(cuts[k].boundary - sources[cuts[k].input].start));

    CopiedSound out;
    out.list = "ffconcat version 1.0\n";
    for (size_t k = 0; k < cuts.size(); ++k) {
        out.list += listEntry(sources[cuts[k].input], readPaths, cuts[k].input);
        if (cuts[k].outpoint)
            out.list += "outpoint " + microseconds(us(*cuts[k].outpoint)) + "\n";
        if (k + 1 < cuts.size())
            out.list += "duration " + microseconds(starts[k + 1] - starts[k]) + "\n";
    }
    const std::string b0 = "(" + microseconds(origin) + ")";
    const std::string p = std::to_string(block);
    const std::string unit =
        container.kind == ContainerKind::Mkv
            ? std::string("1000")
            : std::to_string(long(number(field(sources.front().audio, "sample_rate"), 48000)));
    const std::string at = "PTS/" + unit;
    const std::string blockOf = "floor((" + at + "-" + b0 + ")/" + p + ")";
    // Commas inside an expression are escaped: the list of filters is split at the others.
    out.filters = "noise=drop=gte(mod(pts/" + unit + "-" + b0 + "\\," + p + ")\\," + p +
                  "/2),setts=ts=if(eq(N\\,0)+not(eq(" + blockOf + "\\,ld(1)))\\,st(0\\,if(N\\,(" +
                  "PREV_OUTPTS+PREV_OUTDURATION)/" + unit + "\\,(" + seconds(first) + "))-" + at +
                  ");st(1\\," + blockOf + ")\\,0);(" + at + "+ld(0))*" + unit;
    return out;
}

long copyFrames(const std::vector<CopySource>& sources)
{
    long frames = 0;
    for (const CopySource& s : sources)
        frames += s.videoPackets;
    return frames;
}

Rational copyFrameRate(const std::vector<CopySource>& sources)
{
    if (sources.empty())
        return {25, 1};
    InputInfo info;
    const std::string r = field(sources.front().video, "r_frame_rate");
    const size_t slash = r.find('/');
    if (slash != std::string::npos)
        info.frameRate = {long(number(r.substr(0, slash), 0)),
                          long(number(r.substr(slash + 1), 1))};
    if (info.frameRate.den <= 0)
        info.frameRate = {0, 1};
    return defaultFrameRate(info);
}

std::string graphValue(const std::string& value)
{
    // The options of a filter split at ":" and take "\" and "'" for escapes and quotes; the
    // graph splits at "[", "]", "," and ";" and takes the same. Each level trims white space.
    const auto escape = [](const std::string& text, std::string_view special) {
        std::string out;
        for (char ch : text) {
            if (special.find(ch) != std::string_view::npos ||
                std::string_view(" \t\r\n\f\v").find(ch) != std::string_view::npos)
                out += '\\';
            out += ch;
        }
        return out;
    };
    return escape(escape(value, "\\':"), "\\'[],;");
}

std::string copyJoinGraph(const CopyJoinPlan& plan)
{
    const std::vector<double> places = layoutSeams(plan.sources);
    const auto withSound = std::find_if(plan.sources.begin(), plan.sources.end(),
                                        [](const CopySource& s) { return s.hasAudio; });
    if (withSound == plan.sources.end())
        return {};
    const int wanted = int(number(field(withSound->audio, "sample_rate"), 48000));
    static constexpr int kAacRates[] = {8000,  11025, 12000, 16000, 22050, 24000,
                                        32000, 44100, 48000, 64000, 88200, 96000};
    const int rate = nearestOf(kAacRates, wanted);
    const int channels = std::clamp(int(number(field(withSound->audio, "channels"), 2)), 1, 6);
    const std::string layout = channelLayoutName(channels);
    const std::string sr = std::to_string(rate);
    std::string graph;
    std::string pads;
    for (size_t i = 0; i < plan.sources.size(); ++i) {
        const CopySource& s = plan.sources[i];
        const long samples = std::lround(places[i + 1] * rate) - std::lround(places[i] * rate);
        const std::string n = std::to_string(i);
        if (s.hasAudio) {
            // The graph reads the input's first sound stream itself. The sound is taken from
            // where the input is laid out from, so that it keeps its place against the
            // pictures; sound before that is left out, and silence fills in where it starts
            // later.
            graph += "amovie=filename=" + graphValue(fileUrl(s.path)) + ":s=" + graphValue("a:0") +
                     ",asetpts=PTS-" + seconds(layoutOrigin(s)) + "/TB,aresample=" + sr +
                     ":async=1:first_pts=0,aformat=sample_rates=" + sr +
                     ":channel_layouts=" + layout +
                     ",apad,atrim=end_sample=" + std::to_string(samples);
        } else {
            graph += "anullsrc=r=" + sr + ":cl=" + layout +
                     ",atrim=end_sample=" + std::to_string(samples);
        }
        graph += "[a" + n + "];\n";
        pads += "[a" + n + "]";
    }
    graph += pads + "concat=n=" + std::to_string(plan.sources.size()) + ":v=0:a=1[a]\n";
    return graph;
}

std::vector<std::string> copyJoinArguments(const CopyJoinPlan& plan, const CopyJoinFiles& files,
                                           const std::string& outputFile)
{
    std::vector<std::string> args = {"ffmpeg",        "-nostdin", "-hide_banner", "-loglevel",
                                     "error",         "-nostats", "-progress",    "pipe:1",
                                     "-stats_period", "0.040",    "-y",           "-copyts"};
    // Read before any input is opened.
    if (plan.verdict.encodeSound)
        args.insert(args.end(), {"-filter_complex_script", fileUrl(files.graph)});
    args.insert(args.end(), {"-f", "concat", "-safe", "0", "-i", fileUrl(files.list)});
    int next = 1;
    const bool copySound = !plan.verdict.encodeSound && plan.verdict.hasSound;
    if (copySound) {
        args.insert(args.end(), {"-f", "concat", "-safe", "0", "-i", fileUrl(files.soundList)});
        ++next;
    }
    int metadataInput = -1;
    if (!files.metadata.empty()) {
        args.insert(args.end(), {"-f", "ffmetadata", "-i", fileUrl(files.metadata)});
        metadataInput = next++;
    }
    args.insert(args.end(), {"-map", "0:v:0"});
    if (plan.verdict.encodeSound)
        args.insert(args.end(), {"-map", "[a]"});
    else if (copySound)
        args.insert(args.end(), {"-map", "1:a:0"});
    args.insert(args.end(), {"-c:v", "copy"});
    if (field(plan.sources.front().video, "codec_name") == "mpeg4")
        // Packed B-frames of old AVI files are unpacked, as every other container needs them.
        args.insert(args.end(), {"-bsf:v", "mpeg4_unpack_bframes"});
    if (plan.verdict.encodeSound) {
        args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k"});
    } else if (copySound) {
        const std::optional<CopiedSound> sound =
            copiedSound(plan.sources, plan.container, plan.readPaths);
        args.insert(args.end(), {"-c:a", "copy", "-bsf:a", sound ? sound->filters : ""});
    }
    if (metadataInput >= 0)
        args.insert(args.end(), {"-map_chapters", std::to_string(metadataInput)});
    if (!plan.creationTime.empty())
        args.insert(args.end(), {"-metadata", "creation_time=" + plan.creationTime});
    args.insert(args.end(), {"-max_muxing_queue_size", "4096", "-f",
                             std::string(plan.container.format), fileUrl(outputFile)});
    return args;
}

} // namespace encoder
