#include "InputInfo.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <string>
#include <vector>

namespace encoder {
namespace {

using Section = std::map<std::string, std::string, std::less<>>;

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

int toInt(const Section& s, std::string_view key)
{
    const double v = toDouble(s, key, 0.0);
    return v > 0 && v < 1e9 ? int(v) : 0;
}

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

bool usableRate(Rational r)
{
    return r.num > 0 && r.den > 0 && r.value() <= 240.0;
}

} // namespace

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
        } else if (line.starts_with("[/")) {
            current = nullptr;
        } else if (current) {
            const size_t eq = line.find('=');
            if (eq != std::string_view::npos)
                (*current)[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
        }
    }

    InputInfo info;
    if (const auto it = format.find("format_name"); it != format.end())
        info.formatName = it->second;
    const double formatStart = toDouble(format, "start_time", 0.0);
    double streamEnd = -1.0;
    for (const Section& s : streams) {
        const auto type = s.find("codec_type");
        if (type == s.end())
            continue;
        const int index = toInt(s, "index");
        const double duration = toDouble(s, "duration", -1.0);
        if (duration > 0)
            streamEnd = std::max(streamEnd,
                                 toDouble(s, "start_time", formatStart) - formatStart + duration);
        if (type->second == "video" && info.videoStream < 0) {
            if (toInt(s, "DISPOSITION:attached_pic") != 0)
                continue;
            const int w = toInt(s, "width");
            const int h = toInt(s, "height");
            if (w <= 0 || h <= 0)
                continue;
            info.videoStream = index;
            info.width = w;
            info.height = h;
            const Rational r = toRational(s, "r_frame_rate");
            const Rational avg = toRational(s, "avg_frame_rate");
            info.frameRate = usableRate(r) ? r : usableRate(avg) ? avg : Rational{0, 1};
        } else if (type->second == "audio" && info.audioStream < 0) {
            const int rate = toInt(s, "sample_rate");
            const int channels = toInt(s, "channels");
            if (rate <= 0 || channels <= 0)
                continue;
            info.audioStream = index;
            info.sampleRate = rate;
            info.channels = channels;
        }
    }
    const double formatDuration = toDouble(format, "duration", -1.0);
    info.duration = formatDuration > 0 ? formatDuration : streamEnd;
    return info;
}

} // namespace encoder
