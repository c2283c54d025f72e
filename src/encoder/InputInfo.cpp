/*
 * Turns ffprobe's text output into numbers. parseProbeOutput() gathers the "default" writer's
 * [STREAM] and [FORMAT] sections into key-value maps, then takes the first usable picture stream
 * and the first usable sound stream into an InputInfo. PacketTally, fed one CSV line at a time by
 * parsePacketStreams(), follows each stream's packets to where its data ends. contentLength()
 * settles a single length for both paths. Unreadable fields fall back to neutral values rather
 * than failing.
 */
#include "InputInfo.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <numeric>
#include <string>
#include <vector>

namespace encoder {
namespace {

using Section = std::map<std::string, std::string, std::less<>>;

// Missing, empty, "N/A" or partly numeric text such as "12.5s" yields fallback.
double toDouble(const Section& s, std::string_view key, double fallback)
{
    const auto it = s.find(key);
    if (it == s.end() || it->second.empty() || it->second == "N/A")
        return fallback;
    double v = fallback;
    const char* begin = it->second.data();
    const char* end = begin + it->second.size();
    const auto [ptr, ec] = std::from_chars(begin, end, v);
    if (ec != std::errc() || ptr != end)
        return fallback;
    return v;
}

// Truncates, keeping only values between 0 and 1e9: "44100" gives 44100, while "-1" or "N/A" gives
// 0.
int toInt(const Section& s, std::string_view key)
{
    const double v = toDouble(s, key, 0.0);
    return v > 0 && v < 1e9 ? int(v) : 0;
}

// A missing slash, "0/0", or any non-positive side gives {0, 1}, which usableRate() rejects.
Rational toRational(const Section& s, std::string_view key)
{
    const auto it = s.find(key);
    if (it == s.end())
        return {0, 1};
    const std::string& text = it->second;
    const size_t slash = text.find('/');
    if (slash == std::string::npos)
        return {0, 1};
    long num = 0;
    long den = 0;
    const auto r1 = std::from_chars(text.data(), text.data() + slash, num);
    const auto r2 = std::from_chars(text.data() + slash + 1, text.data() + text.size(), den);
    if (r1.ec != std::errc() || r2.ec != std::errc() || num <= 0 || den <= 0)
        return {0, 1};
    return {num, den};
}

// 90000/1, for one, is refused.
bool usableRate(Rational r)
{
    return r.num > 0 && r.den > 0 && r.value() <= 240.0;
}

} // namespace

// Only times marked as UTC are accepted: a "UTC " prefix, a " UTC" suffix, or a trailing "Z". They
// come back in the form "YYYY-MM-DDTHH:MM:SS.ffffffZ"; anything else gives an empty string, which
// ffmpegArguments() treats as no recording time.
std::string isoCreationTime(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r'))
        text.remove_suffix(1);
    if (text.starts_with("UTC "))
        text.remove_prefix(4);
    else if (text.ends_with(" UTC"))
        text.remove_suffix(4);
    else if (text.ends_with('Z'))
        text.remove_suffix(1);
    else
        return {};
    // "YYYY-MM-DD HH:MM:SS" or with a "T" between date and time, then an optional fraction.
    constexpr std::string_view shape = "dddd-dd-dd dd:dd:dd";
    if (text.size() < shape.size())
        return {};
    for (size_t i = 0; i < shape.size(); ++i) {
        const char c = text[i];
        const bool fits = shape[i] == 'd'   ? c >= '0' && c <= '9'
                          : shape[i] == ' ' ? c == ' ' || c == 'T'
                                            : c == shape[i];
        if (!fits)
            return {};
    }
    std::string fraction;
    std::string_view rest = text.substr(shape.size());
    // The fraction must be a dot followed only by digits; it is cut or padded to six: ".5" becomes
    // ".500000", ".1234567" becomes ".123456", and no fraction gives ".000000".
    if (!rest.empty()) {
        if (rest.front() != '.' || rest.size() == 1)
            return {};
        for (const char c : rest.substr(1)) {
            if (c < '0' || c > '9')
                return {};
        }
        fraction = std::string(rest.substr(1, 6));
    }
    fraction.resize(6, '0');
    std::string iso(text.substr(0, shape.size()));
    iso[10] = 'T';
    return iso + "." + fraction + "Z";
}

// With a picture, the sound sets the length only when it outruns the picture by more than
// audioSlack (a negative slack counts as 0). Picture 10.0 s, sound 10.05 s, slack 0.05 gives 10.0;
// sound 10.2 s gives 10.2. With neither stream, the container's value is returned as given.
double contentLength(double container, double video, double audio, double audioSlack)
{
    double length = container;
    if (video > 0)
        length = audio > video + std::max(0.0, audioSlack) ? audio : video;
    else if (audio > 0)
        length = audio;
    // The header's length, where given, bounds what the streams claim.
    return container > 0 ? std::min(length, container) : length;
}

// Rounds to the nearest quarter turn and swaps only for an odd one within a degree: 90, -90, 270
// and 89.5 swap; 180 and 45 do not.
bool applyRotation(double degrees, int& width, int& height)
{
    if (!std::isfinite(degrees))
        return false;
    const long quarter = std::lround(degrees / 90.0);
    if (std::abs(degrees - double(quarter) * 90.0) < 1.0 && quarter % 2 != 0) {
        std::swap(width, height);
        return true;
    }
    return false;
}

// "N:D" or "N/D" needs whole numbers on both sides; a lone decimal is read in thousandths, so
// "1.333" gives 1333:1000. Anything unreadable or zero gives 1:1, and the result is reduced:
// "64:48" gives 4:3.
Rational sampleAspectOf(std::string_view text)
{
    const auto whole = [](std::string_view t, long& out) {
        const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
        return ec == std::errc() && ptr == t.data() + t.size();
    };
    const size_t sep = text.find_first_of(":/");
    long num = 0;
    long den = 0;
    if (sep != std::string_view::npos) {
        if (!whole(text.substr(0, sep), num) || !whole(text.substr(sep + 1), den))
            return {1, 1};
    } else {
        double v = 0.0;
        const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(v))
            return {1, 1};
        num = std::lround(v * 1000.0);
        den = 1000;
    }
    // Shapes beyond 1:10 or 10:1 are damaged headers, not pixels.
    if (num <= 0 || den <= 0 || num > 10 * den || den > 10 * num)
        return {1, 1};
    const long g = std::gcd(num, den);
    return {num / g, den / g};
}

// With no container bound and no slack, the sound sets the length only if it ends after the
// picture.
double parsePacketEnds(std::string_view csv)
{
    const PacketEnds ends = parsePacketStreams(csv);
    return contentLength(-1.0, ends.video, ends.audio, 0.0);
}

PacketEnds parsePacketStreams(std::string_view csv)
{
    PacketTally tally;
    size_t pos = 0;
    // The last line needs no newline. Empty lines fail timeField() and are ignored.
    while (pos < csv.size()) {
        size_t end = csv.find('\n', pos);
        if (end == std::string_view::npos)
            end = csv.size();
        tally.line(csv.substr(pos, end - pos));
        pos = end + 1;
    }
    return tally.ends();
}

namespace {

// A number of ffprobe's, or NaN for "N/A", an empty field or anything else.
double timeField(std::string_view text)
{
    double v = NAN;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(v))
        return NAN;
    return v;
}

} // namespace

void PacketTally::line(std::string_view line)
{
    // At most four fields are kept; the fourth stops at the next comma, so any further fields are
    // dropped.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    std::string_view fields[4];
    size_t count = 0;
    while (count < 4) {
        const size_t comma = line.find(',');
        fields[count++] = line.substr(0, comma);
        if (comma == std::string_view::npos)
            break;
        line.remove_prefix(comma + 1);
    }
    if (count == 1) {
        // The format's start time, after the packets.
        if (const double start = timeField(fields[0]); !std::isnan(start))
            startTime_ = start;
        return;
    }
    // Three fields read as type, pts, duration; four read as type, pts, dts, duration.
    if (count < 3 || (fields[0] != "video" && fields[0] != "audio"))
        return;
    const double pts = timeField(fields[1]);
    const double dts = count == 4 ? timeField(fields[2]) : NAN;
    const double duration = timeField(fields[count - 1]);
    take(fields[0] == "video" ? video_ : audio_, pts, dts, duration);
}

void PacketTally::take(Stream& s, double pts, double dts, double duration)
{
    // delay keeps the largest lead of pts over dts, so a packet that has a dts but no pts is
    // placed at dts + delay.
    if (!std::isnan(pts) && !std::isnan(dts))
        s.delay = std::max(s.delay, pts - dts);
    double at = pts;
    if (std::isnan(at))
        at = !std::isnan(dts) ? dts + s.delay
             : s.last >= 0    ? s.last + (s.step > 0 ? s.step : s.lastDuration)
                              : NAN;
    ++s.packets;
    if (std::isnan(at))
        return;
    // A duration of more than 16 steps between the stream's packets is a damaged one (a copy of
    // a file whose last picture claims hours, or whose every picture does in a header's default
    // duration): the packet lasts one step.
    if (s.last >= 0 && at > s.last)
        s.step = at - s.last;
    const double usual = s.step > 0 ? s.step : s.lastDuration;
    // The stream ends where its latest packet ends.
    if (at >= s.last) {
        s.last = at;
        // With a step of 0.04, a claimed duration of 3600 s exceeds 0.64, so the packet ends at at
        // + 0.04. The step is also used when no positive duration is given.
        s.end = at + (duration > 0 && !(usual > 0 && duration > 16 * usual) ? duration : s.step);
    }
    if (duration > 0)
        s.lastDuration = duration;
}

PacketEnds PacketTally::ends() const
{
    PacketEnds ends;
    // Ends are made relative to the format's start time; an end that stayed at or below 0 leaves
    // its field as PacketEnds gives it.
    if (video_.end > 0)
        ends.video = video_.end - startTime_;
    if (audio_.end > 0)
        ends.audio = audio_.end - startTime_;
    if (video_.packets > 0)
        ends.videoPackets = video_.packets;
    return ends;
}

InputInfo parseProbeOutput(std::string_view text)
{
    std::vector<Section> streams;
    Section format;
    Section* current = nullptr;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line == "[STREAM]") {
            streams.emplace_back();
            current = &streams.back();
        } else if (line == "[FORMAT]") {
            current = &format;
        } else if (line == "[SIDE_DATA]" || line == "[/SIDE_DATA]") {
            // Side data (the display matrix's rotation) belongs to the stream around it.
        } else if (line.starts_with("[/")) {
            // Any other closing tag ends the section. [/SIDE_DATA] is caught above so that the
            // stream's later keys still land in the stream.
            current = nullptr;
        } else if (current) {
            const size_t eq = line.find('=');
            // Only the first '=' splits, so values may contain '='; a repeated key keeps its last
            // value.
            if (eq != std::string_view::npos)
                (*current)[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
        }
    }

    InputInfo info;
    if (const auto it = format.find("format_name"); it != format.end())
        info.formatName = it->second;
    const double formatStart = toDouble(format, "start_time", 0.0);
    // A stream's end on the file's timeline.
    const auto streamEnd = [&](const Section& s) {
        // Format start 1.4, stream start 1.5 and duration 10 give 10.1. A missing stream start
        // gives 10.0, and a missing duration gives -1.
        const double duration = toDouble(s, "duration", -1.0);
        return duration > 0 ? toDouble(s, "start_time", formatStart) - formatStart + duration
                            : -1.0;
    };
    double videoEnd = -1.0;
    double audioEnd = -1.0;
    double audioSlack = 0.0;
    for (const Section& s : streams) {
        const auto type = s.find("codec_type");
        if (type == s.end())
            continue;
        // Only the first video stream that is not an attached picture and has a positive size is
        // taken.
        if (type->second == "video" && !info.hasVideo) {
            if (toInt(s, "DISPOSITION:attached_pic") != 0)
                continue;
            const int w = toInt(s, "width");
            const int h = toInt(s, "height");
            if (w <= 0 || h <= 0)
                continue;
            info.hasVideo = true;
            info.width = w;
            info.height = h;
            info.sampleAspect = sampleAspectOf(
                s.contains("sample_aspect_ratio") ? s.at("sample_aspect_ratio") : std::string());
            // The side data's rotation wins over the rotate tag. A quarter turn swaps both the
            // size and the sample aspect.
            if (applyRotation(toDouble(s, "rotation", toDouble(s, "TAG:rotate", 0.0)), info.width,
                              info.height))
                std::swap(info.sampleAspect.num, info.sampleAspect.den);
            const Rational r = toRational(s, "r_frame_rate");
            const Rational avg = toRational(s, "avg_frame_rate");
            info.frameRate = usableRate(r) ? r : usableRate(avg) ? avg : Rational{0, 1};
            videoEnd = streamEnd(s);
            info.videoLength = videoEnd;
            const double frames = toDouble(s, "nb_frames", -1.0);
            info.videoFrames = frames >= 0 && frames < 1e12 ? long(frames) : -1;
        } else if (type->second == "audio" && !info.hasAudio) {
            const int rate = toInt(s, "sample_rate");
            const int channels = toInt(s, "channels");
            if (rate <= 0 || channels <= 0)
                continue;
            info.hasAudio = true;
            info.sampleRate = rate;
            info.channels = channels;
            audioEnd = streamEnd(s);
            info.audioLength = audioEnd;
            // The slack is two sound frames: 10 s in 431 frames gives about 0.046 s.
            const int frames = toInt(s, "nb_frames");
            if (audioEnd > 0 && frames > 0)
                audioSlack = 2.0 * audioEnd / frames;
        }
    }
    info.duration =
        contentLength(toDouble(format, "duration", -1.0), videoEnd, audioEnd, audioSlack);
    // MP4, QuickTime and Matroska keep the recording time as "creation_time"; AVI as ICRD,
    // which FFmpeg calls "date".
    for (const char* key : {"TAG:creation_time", "TAG:date"}) {
        if (const auto it = format.find(key); it != format.end() && info.creationTime.empty())
            info.creationTime = isoCreationTime(it->second);
    }
    return info;
}

} // namespace encoder
