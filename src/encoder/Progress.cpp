/*
 * Parses ffmpeg's "-progress" text into a running ProgressState, turns a state into an
 * MEncoder-style status record, and scans ffmpeg's error output for the line that names a failure,
 * a write failure, or a decoding error. ProgressReader::feed buffers partial lines in pending_ and
 * hands each complete line to line(). line() fills building_, and each "progress=" key copies it
 * into state_, so state() changes only when a report is complete. The three error scanners share
 * nonEmptyLines, trimmed and withoutContext.
 */
#include "Progress.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <vector>

namespace encoder {
namespace {

// The whole text must parse, so "12x" or "N/A" fails. On failure `out` keeps its old value, so an
// unreadable field leaves the previous figure standing.
template <typename T> bool number(std::string_view text, T& out)
{
    T v{};
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || ptr != text.data() + text.size())
        return false;
    out = v;
    return true;
}

std::string_view trimmed(std::string_view s)
{
    // Stripping a trailing CR as well lets lines that end in CRLF compare equal to their bare
    // keys.
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}

// "[mpeg4 @ 0x55d0c2a1b640] message" -> "message"
std::string_view withoutContext(std::string_view line)
{
    // The " @ " test keeps a bracketed line such as "[info] text" whole; only the "[name @
    // address] " form is removed.
    if (line.starts_with("[")) {
        const size_t close = line.find("] ");
        if (close != std::string_view::npos &&
            line.substr(0, close).find(" @ ") != std::string_view::npos)
            return line.substr(close + 2);
    }
    return line;
}

// These are the closing lines ffmpeg prints after the line that names the actual cause.
bool isGeneric(std::string_view line)
{
    return line.starts_with("Conversion failed") ||
           line.starts_with("Error initializing output stream") ||
           line.starts_with("Error while opening encoder") ||
           line.starts_with("Could not write header for output file") ||
           line.starts_with("Error while filtering") || line.starts_with("Failed to set value") ||
           line.starts_with("Error marking filters as finished") ||
           line.starts_with("Error sending frames to consumers") ||
           line.starts_with("Nothing was written into output file") ||
           line.starts_with("Last message repeated");
}

// The views point into `text`, which must outlive them. A last line with no newline is still
// included, and blank lines are dropped.
std::vector<std::string_view> nonEmptyLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos)
            nl = text.size();
        const std::string_view l = trimmed(text.substr(start, nl - start));
        if (!l.empty())
            lines.push_back(l);
        start = nl + 1;
    }
    return lines;
}

// A figure of the record as a whole number: never negative, and never past what the field
// holds, however far off the plan's total is.
int wholeFigure(double value)
{
    // The negated test also turns NaN into 0, not only negative values. A value such as 1e12
    // becomes INT_MAX.
    if (!(value > 0))
        return 0;
    return value >= double(INT_MAX) ? INT_MAX : int(value);
}

} // namespace

// Only lines ending in '\n' are handled; the rest waits in pending_. For example, "frame=1\nprog"
// leaves "prog" until the next feed completes it.
bool ProgressReader::feed(std::string_view text)
{
    bool completed = false;
    pending_.append(text);
    size_t start = 0;
    for (size_t nl; (nl = pending_.find('\n', start)) != std::string::npos; start = nl + 1)
        line(std::string_view(pending_).substr(start, nl - start), completed);
    pending_.erase(0, start);
    return completed;
}

// Lines without '=' and unknown keys are ignored. building_ is never cleared, so a key missing
// from one report keeps its value from the previous one.
void ProgressReader::line(std::string_view text, bool& completed)
{
    text = trimmed(text);
    const size_t eq = text.find('=');
    if (eq == std::string_view::npos)
        return;
    const std::string_view key = text.substr(0, eq);
    const std::string_view value = trimmed(text.substr(eq + 1));
    if (key == "frame") {
        number(value, building_.frames);
    } else if (key == "total_size") {
        number(value, building_.totalSize);
    } else if (key == "out_time_us") {
        long long us = 0;
        // Zero, negative or unparsable times are skipped, and std::max keeps position from moving
        // backwards.
        if (number(value, us) && us > 0)
            building_.position = std::max(building_.position, double(us) / 1e6);
    } else if (key == "progress") {
        building_.ended = value == "end";
        // The snapshot is taken at the report's end, so readers never see a report that is only
        // partly filled.
        state_ = building_;
        completed = true;
    }
}

ProgressRecord makeRecord(const ProgressState& state, double totalDuration, double elapsedSeconds,
                          bool finished)
{
    ProgressRecord r;
    r.position = state.position;
    r.frames = state.frames;
    // Until finished, the percentage stops at 99: position 30 s of a 120 s total gives 25, and an
    // overrun such as 130 s gives 99.
    if (finished) {
        r.percent = 100;
    } else if (totalDuration > 0) {
        r.percent = std::min(wholeFigure(state.position / totalDuration * 100.0), 99);
    }
    if (elapsedSeconds > 0)
        r.fps = double(state.frames) / elapsedSeconds;
    if (state.position > 0 && totalDuration > state.position && !finished) {
        // The elapsed rate is extrapolated: 10 s elapsed at 30 s of 120 s gives 10/30*90 = 30 s,
        // which shows as 0 min.
        const double remaining = elapsedSeconds / state.position * (totalDuration - state.position);
        r.remainingMinutes = wholeFigure(remaining / 60.0);
    }
    if (state.position > 0) {
        // Size is scaled by total/position: 3 MiB written at 30 s of 120 s predicts 12 MB. Once
        // finished or past the total, the bytes written are shown as they are.
        const double scale =
            finished || totalDuration <= state.position ? 1.0 : totalDuration / state.position;
        r.predictedMegabytes = wholeFigure(double(state.totalSize) * scale / (1024.0 * 1024.0));
    }
    return r;
}

std::string formatRecord(const ProgressRecord& r)
{
    char buf[128];
    // snprintf cuts the text at 127 characters. The closing \r returns the cursor, so each record
    // overwrites the one before it on the terminal.
    std::snprintf(buf, sizeof buf, "Pos:%6.1fs %6ldf (%2d%%) %5.2ffps Trem:%4dmin %3dmb\r",
                  r.position, r.frames, r.percent, r.fps, r.remainingMinutes, r.predictedMegabytes);
    return buf;
}

std::string ffmpegErrorLine(std::string_view errorText)
{
    const std::vector<std::string_view> lines = nonEmptyLines(errorText);
    // The last line that names the cause; the generic closing lines only when nothing else.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const std::string_view l = withoutContext(*it);
        if (!isGeneric(l))
            return std::string(l);
    }
    // Reached only when every line is generic; the last one is returned then.
    return lines.empty() ? std::string() : std::string(withoutContext(lines.back()));
}

WriteFailure findWriteFailure(std::string_view errorText)
{
    WriteFailure found;
    for (const std::string_view line : nonEmptyLines(errorText)) {
        const std::string_view l = withoutContext(line);
        WriteFault fault = WriteFault::None;
        if (l.find("No space left on device") != std::string_view::npos)
            fault = WriteFault::NoSpace;
        else if (l.find("Disk quota exceeded") != std::string_view::npos)
            fault = WriteFault::Quota;
        else if (l.find("File too large") != std::string_view::npos)
            fault = WriteFault::TooLarge;
        else if (l.starts_with("Error writing trailer") || l.starts_with("Error closing file") ||
                 l.starts_with("av_interleaved_write_frame()") ||
                 l.find("Input/output error") != std::string_view::npos)
            fault = WriteFault::Other;
        // The most telling one: a named cause before a general write error.
        if (fault != WriteFault::None &&
            (found.fault == WriteFault::None || found.fault == WriteFault::Other)) {
            found.fault = fault;
            found.line = std::string(l);
        }
    }
    return found;
}

Undecodable undecodableInput(std::string_view errorText)
{
    constexpr std::string_view marker = "Error while decoding stream #";
    Undecodable found;
    for (const std::string_view line : nonEmptyLines(errorText)) {
        // The marker must begin the line as given, since no context prefix is removed here.
        if (!line.starts_with(marker))
            continue;
        const std::string_view rest = line.substr(marker.size());
        int input = -1;
        const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), input);
        // The input number must be followed by ':'. For example, "Error while decoding stream
        // #0:1: Invalid data found" gives input 0 with cause "Invalid data found", taken after the
        // first ": ".
        if (ec != std::errc() || ptr == rest.data() + rest.size() || *ptr != ':')
            continue;
        found.input = input;
        const size_t colon = rest.find(": ");
        found.cause = colon == std::string_view::npos
                          ? std::string()
                          : std::string(trimmed(rest.substr(colon + 2)));
        return found;
    }
    return found;
}

} // namespace encoder
