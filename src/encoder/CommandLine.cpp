/*
 * Turns a list of argument words into EncoderSettings. parseCommandLine walks the words and hands
 * each known option, with the word after it, to Parser::option, which passes it to a reader:
 * lavcopts, lameopts, videoFilter with its side readers, or a plain number or rate. Every reader
 * writes into the one EncoderSettings the Parser holds and reports through Parser::fail, which
 * keeps only the first message. Once an error is set, the word loop stops and the checks across
 * options that follow are skipped. parseWholeNumber, parseRatio, parseFrameRate and lameBitrates
 * supply the number forms and bitrate lists these readers share.
 */
#include "CommandLine.h"

#include "Chapters.h"
#include "Codecs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>

namespace encoder {
namespace {

// Each of these options takes the next word as its value; a word starting with "-" that is not
// listed here ends parsing with "unsupported option". Parser::option has a branch for each of the
// eleven.
constexpr std::array kValueOptions = {"-o",        "-ovc",       "-oac",     "-lavcopts",
                                      "-lameopts", "-ofps",      "-vf",      "-channels",
                                      "-srate",    "-checkjoin", "-chapters"};

// Whether a value begins as a -vf chain does: with one of the filters the encoder takes.
bool isVideoFilterChain(std::string_view value)
{
    // substr(0, f.size()) clips to the value's length, so a value shorter than the prefix compares
    // unequal instead of throwing: "scale=320:240" passes, while "-o" and "" do not.
    for (std::string_view f : {"scale=", "dsize=", "expand="}) {
        if (value.substr(0, f.size()) == f)
            return true;
    }
    return false;
}

bool isKnownOption(std::string_view word)
{
    for (std::string_view o : kValueOptions) {
        if (o == word)
            return true;
    }
    return false;
}

std::string quoted(std::string_view text)
{
    // Error messages quote values this way so an empty value still shows, as "".
    return "\"" + std::string(text) + "\"";
}

// Splits at every colon and keeps empty pieces, because `start <= size` runs once more after a
// trailing colon: "a::b:" gives "a", "", "b", "". An empty text gives one empty item, never an
// empty vector.
std::vector<std::string_view> splitItems(std::string_view text)
{
    std::vector<std::string_view> items;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t colon = text.find(':', start);
        const size_t end = colon == std::string_view::npos ? text.size() : colon;
        items.push_back(text.substr(start, end - start));
        if (colon == std::string_view::npos)
            break;
        start = colon + 1;
    }
    return items;
}

// One item of an option list: "key=value", "key=" (an empty value) or a bare "key".
struct Item
{
    std::string_view key;
    std::string_view value;
    bool hasValue = false;
};

// Only the first "=" splits, so "aspect=a=b" gives key "aspect" and value "a=b"; "key=" gives an
// empty value with hasValue set, which readers use to restore a default.
Item splitItem(std::string_view item)
{
    const size_t eq = item.find('=');
    if (eq == std::string_view::npos)
        return {item, {}, false};
    return {item.substr(0, eq), item.substr(eq + 1), true};
}

// Divides both parts by std::gcd only when it exceeds 1: reduced(17778, 10000) has gcd 2 and gives
// 8889/5000.
Rational reduced(long num, long den)
{
    const long g = std::gcd(num, den);
    return g > 1 ? Rational{num / g, den / g} : Rational{num, den};
}

// Reads a non-negative decimal ("1.7778", "30", "29.97") as a fraction over a power of ten.
std::optional<Rational> parseDecimal(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    long num = 0;
    long den = 1;
    bool seenDot = false;
    bool seenDigit = false;
    for (char ch : text) {
        // A second dot is not taken here and falls through to the final else, so "1.2.3" is
        // refused.
        if (ch == '.' && !seenDot) {
            seenDot = true;
        } else if (ch >= '0' && ch <= '9') {
            // The checks come before the next digit is added, so num stays below about 1.0e9 and
            // den never passes 1000000: a seventh digit after the dot is refused. "29.97" yields
            // 2997/100, which has no common factor.
            if (num > 100000000L || (seenDot && den >= 1000000L))
                return std::nullopt;
            num = num * 10 + (ch - '0');
            if (seenDot)
                den *= 10;
            seenDigit = true;
        } else {
            return std::nullopt;
        }
    }
    // Guards against "." alone, which passes the loop without a digit.
    if (!seenDigit)
        return std::nullopt;
    return reduced(num, den);
}

// Holds the settings being built and the first error; every reader returns false after calling
// fail, so callers can return its result directly.
struct Parser
{
    EncoderSettings s;
    std::string error;

    // Keeping the first message means a later failure caused by the first cannot hide it. The
    // return value is always false.
    bool fail(std::string message)
    {
        if (error.empty())
            error = std::move(message);
        return false;
    }

    // A whole number in [lo, hi] for `what`, or an error naming the option.
    std::optional<long> number(std::string_view text, long lo, long hi, std::string_view what)
    {
        // parseWholeNumber accepts a sign and hexadecimal, so "0x10" counts as 16 before the range
        // check.
        const auto n = parseWholeNumber(text);
        if (!n) {
            fail(std::string(what) + " needs a whole number, not " + quoted(text));
            return std::nullopt;
        }
        if (*n < lo || *n > hi) {
            fail(std::string(what) + " must be from " + std::to_string(lo) + " to " +
                 std::to_string(hi) + ", not " + quoted(text));
            return std::nullopt;
        }
        return n;
    }

    // An empty value puts the encoder's default back; any other must be a number in [lo, hi].
    template <class T>
    bool optionalNumber(std::optional<T>& target, std::string_view text, long lo, long hi,
                        std::string_view what)
    {
        // The target is cleared before the empty check, so "abitrate=" undoes an earlier value
        // instead of leaving it.
        target.reset();
        if (text.empty())
            return true;
        const auto n = number(text, lo, hi, what);
        if (!n)
            return false;
        target = T(*n);
        return true;
    }

    // A key that stands twice in one option list: the second would silently win, as when a
    // value holding ":vcodec=..." slipped into a list.
    bool repeated(std::vector<std::string_view>& seen, std::string_view key, std::string_view list)
    {
        // fail returns false, so the negation makes this return true after recording the error.
        // `seen` holds views into the option text and lives only for one list, so a repeat across
        // two -lavcopts words is not caught and the later value wins.
        if (std::find(seen.begin(), seen.end(), key) != seen.end())
            return !fail(std::string(list) + " gives " + quoted(key) + " more than once");
        seen.push_back(key);
        return false;
    }

    bool lavcopts(std::string_view text)
    {
        const std::vector<std::string_view> items = splitItems(text);
        std::vector<std::string_view> seen;
        for (size_t i = 0; i < items.size(); ++i) {
            const std::string_view item = items[i];
            // Empty items from "::" or a trailing colon are skipped and never reach the repeat
            // check.
            if (item.empty())
                continue;
            const auto [key, value, hasValue] = splitItem(item);
            // Keys are checked before hasValue matters, so "autoaspect:autoaspect=1" counts as a
            // repeat.
            if (repeated(seen, key, "-lavcopts"))
                return false;
            if (key == "vcodec" && hasValue) {
                if (value.empty()) {
                    s.videoCodec.clear();
                } else if (const VideoCodec* c = findVideoCodec(value)) {
                    s.videoCodec = std::string(c->name);
                } else {
                    return fail("unknown video codec " + quoted(value) + " in -lavcopts");
                }
            } else if (key == "vbitrate" && hasValue) {
                // The flag is set even for "vbitrate=", which clears the bitrate; it records that
                // the key appeared at all.
                s.videoBitrateGiven = true;
                s.videoBitrate.reset();
                // For example vbitrate=800 is stored as 800000 bit/s, while vbitrate=20000 is
                // stored as 20000.
                if (!value.empty()) {
                    const auto n = number(value, 1, 100000000, "the video bitrate (vbitrate)");
                    if (!n)
                        return false;
                    // As in MEncoder: up to 16000 counts as kbit/s, above as bit/s.
                    s.videoBitrate = *n <= 16000 ? *n * 1000 : *n;
                }
            } else if (key == "mbd" && hasValue) {
                s.macroblockDecision = 0;
                if (!value.empty()) {
                    const auto n = number(value, 0, 2, "mbd");
                    if (!n)
                        return false;
                    s.macroblockDecision = int(*n);
                }
            } else if (key == "autoaspect" && (!hasValue || value == "1" || value == "0")) {
                s.aspect.reset();
            } else if (key == "aspect" && hasValue) {
                std::string ratio(value);
                // "aspect=16:9" arrives as the items "aspect=16" and "9".
                if (ratio.find_first_of(":/") == std::string::npos && i + 1 < items.size() &&
                    parseWholeNumber(items[i + 1])) {
                    // The item after is consumed by ++i, so it is not read as a bare key. This
                    // happens only when the value has no ":" or "/" and that item is a whole
                    // number. "aspect=16:9:vcodec=mpeg4" joins to "16:9" and then reads vcodec.
                    ratio += ":" + std::string(items[i + 1]);
                    ++i;
                }
                s.aspect.reset();
                if (!ratio.empty()) {
                    const auto r = parseRatio(ratio);
                    // parseRatio already refuses zero; this also refuses negatives such as "-16:9"
                    // and extremes such as "100:1".
                    if (!r || r->value() < 0.1 || r->value() > 10.0)
                        return fail("aspect needs a ratio such as 16:9, 16/9 or 1.78, not " +
                                    quoted(ratio));
                    s.aspect = r;
                }
            } else if (key == "acodec" && hasValue) {
                if (value.empty()) {
                    s.audioCodec.clear();
                } else if (const AudioCodec* c = findAudioCodec(value)) {
                    s.audioCodec = std::string(c->name);
                } else {
                    return fail("unknown audio codec " + quoted(value) + " in -lavcopts");
                }
            } else if (key == "abitrate" && hasValue) {
                if (!optionalNumber(s.audioBitrate, value, 8, 1536, "the audio bitrate (abitrate)"))
                    return false;
            } else {
                return fail("unsupported -lavcopts item " + quoted(item));
            }
        }
        return true;
    }

    bool lameopts(std::string_view text)
    {
        std::vector<std::string_view> seen;
        for (std::string_view item : splitItems(text)) {
            if (item.empty())
                continue;
            const auto [key, value, hasValue] = splitItem(item);
            // cbr, abr and vbr= all choose the mode: one of them per list.
            const std::string_view slot = key == "cbr" || key == "abr" ? "vbr" : key;
            if (repeated(seen, slot, "-lameopts"))
                return false;
            if (key == "cbr" && !hasValue) {
                s.lameMode = LameMode::Cbr;
            } else if (key == "abr" && !hasValue) {
                s.lameMode = LameMode::Abr;
            } else if (key == "vbr" && hasValue) {
                s.lameMode = LameMode::Vbr;
                if (!value.empty()) {
                    const auto n = number(value, 0, 4, "vbr");
                    if (!n)
                        return false;
                    // vbr=0 gives Cbr, vbr=3 gives Abr, and 1, 2 and 4 give Vbr.
                    s.lameMode = *n == 0 ? LameMode::Cbr : *n == 3 ? LameMode::Abr : LameMode::Vbr;
                }
            } else if (key == "q" && hasValue) {
                if (!optionalNumber(s.lameQuality, value, 0, 9, "q"))
                    return false;
            } else if (key == "br" && hasValue) {
                // The bitrate is checked against every LAME rate, not those of the -srate given,
                // because lameBitrate calls lameBitrates with its default of 0.
                if (!lameBitrate(value))
                    return false;
            } else {
                return fail("unsupported -lameopts item " + quoted(item));
            }
        }
        return true;
    }

    // LAME's bitrates: a constant bitrate it does not offer would be changed to another one
    // without a word, so only those are taken.
    bool lameBitrate(std::string_view value)
    {
        s.lameBitrate.reset();
        if (value.empty())
            return true;
        const auto n = parseWholeNumber(value);
        const std::vector<int>& allowed = lameBitrates();
        if (!n || std::find(allowed.begin(), allowed.end(), *n) == allowed.end()) {
            std::string list;
            for (int b : allowed)
                list += (list.empty() ? "" : ", ") + std::to_string(b);
            return fail("the MP3 bitrate (br) must be one of LAME's bitrates " + list +
                        " kbit/s, not " + quoted(value));
        }
        s.lameBitrate = int(*n);
        return true;
    }

    // The -vf chain: filters separated by commas, each a name and its values after "=",
    // separated by colons.
    bool videoFilter(std::string_view text)
    {
        // Clearing first makes each -vf replace the whole chain, and an empty value remove it.
        s.videoFilters.clear();
        if (text.empty())
            return true;
        std::vector<std::string_view> filters;
        size_t start = 0;
        // Empty pieces are kept, as in "scale=1:2,", and then fail in oneFilter as a filter with
        // an empty name.
        while (true) {
            const size_t comma = text.find(',', start);
            filters.push_back(text.substr(
                start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
            if (comma == std::string_view::npos)
                break;
            start = comma + 1;
        }
        // The count is checked before any filter is read, so a chain that is too long is refused
        // as a whole.
        if (filters.size() > kMaxVideoFilters)
            return fail("-vf takes at most " + std::to_string(kMaxVideoFilters) + " filters, not " +
                        std::to_string(filters.size()));
        for (std::string_view f : filters) {
            // Sides and values not given keep VideoFilter's own defaults.
            VideoFilter filter;
            if (!oneFilter(f, filter))
                return false;
            s.videoFilters.push_back(filter);
        }
        return true;
    }

    bool oneFilter(std::string_view text, VideoFilter& f)
    {
        // Without "=", substr(0, npos) takes the whole text as the name and the args stay empty.
        const size_t eq = text.find('=');
        const std::string_view name = text.substr(0, eq);
        const std::string_view args =
            eq == std::string_view::npos ? std::string_view{} : text.substr(eq + 1);
        // A value with a blank in it stays one value, so "scale=320:240 x" names the height.
        const std::vector<std::string_view> values =
            args.empty() ? std::vector<std::string_view>{} : splitItems(args);
        // Positions past the end read as empty, which every side reader treats as not given.
        const auto value = [&](size_t i) {
            return i < values.size() ? values[i] : std::string_view{};
        };
        if (name == "scale") {
            f.kind = VideoFilter::Kind::Scale;
            // With three or more values, everything after the first colon still holds a colon and
            // is read as the height. parseWholeNumber refuses that text, so "scale=320:240:0"
            // fails, quoting "240:0".
            if (values.size() > 2)
                return scaleSide(f.height, args.substr(args.find(':') + 1), "the scale height");
            return scaleSide(f.width, value(0), "the scale width") &&
                   scaleSide(f.height, value(1), "the scale height");
        }
        if (name == "dsize") {
            f.kind = VideoFilter::Kind::Dsize;
            // Accepts W:H, W:H:METHOD and W:H:METHOD:ROUND.
            if (values.size() < 2 || values.size() > 4)
                return fail("dsize needs a display size W:H, with an aspect method and a "
                            "rounding if wanted (dsize=640:480:0), not " +
                            quoted(text));
            if (!dsizeSide(f.width, value(0), "the dsize width") ||
                !dsizeSide(f.height, value(1), "the dsize height"))
                return false;
            if (!value(2).empty()) {
                // Only a method that is given, from -1 to 3, replaces the default.
                const auto n = number(value(2), -1, 3, "the dsize aspect method");
                if (!n)
                    return false;
                f.method = int(*n);
            }
            return rounding(f.round, value(3), "the dsize rounding");
        }
        if (name == "expand") {
            f.kind = VideoFilter::Kind::Expand;
            // Positions are W:H:X:Y:OSD:ASPECT:R.
            if (values.size() > 7)
                return fail("expand takes at most W:H:X:Y:OSD:ASPECT:R, not " + quoted(text));
            if (!expandSide(f.width, value(0), "the expand width") ||
                !expandSide(f.height, value(1), "the expand height") ||
                !place(f.x, value(2), "the expand x") || !place(f.y, value(3), "the expand y"))
                return false;
            // OSD only matters to a player; a target aspect is not taken.
            if (!value(4).empty() && value(4) != "0" && value(4) != "1")
                return fail("the expand osd must be 0 or 1, not " + quoted(value(4)));
            // Only an empty aspect or "0" passes.
            if (!value(5).empty() && value(5) != "0")
                return fail("expand to an aspect is not supported; give the frame size "
                            "W:H instead, not " +
                            quoted(text));
            return rounding(f.round, value(6), "the expand rounding");
        }
        return fail("the video filters scale=W:H, dsize=W:H:METHOD and expand=W:H are "
                    "supported, not " +
                    quoted(text));
    }

    // One side of scale=W:H: empty for the input's own, a size in pixels, or one of MEncoder's
    // special values (0, -1, -2, -3 and -8 to -11), which EncodePlan works out from the input.
    bool scaleSide(std::optional<int>& target, std::string_view text, std::string_view what)
    {
        if (text.empty())
            return true;
        const auto n = parseWholeNumber(text);
        if (!n)
            return fail(std::string(what) + " needs a whole number, not " + quoted(text));
        // Accepted values: 0, -1 to -3, -8 to -11, and 1 to kMaxScaleSide. So -4 to -7, below -11,
        // and anything above the maximum are refused.
        const bool special = *n == 0 || (*n >= -3 && *n <= -1) || (*n >= -11 && *n <= -8);
        if (!special && (*n < 1 || *n > kMaxScaleSide))
            return fail(std::string(what) + " must be from 1 to " + std::to_string(kMaxScaleSide) +
                        " (or 0, -1, -2, -3, -8 to -11 to keep the proportions), not " +
                        quoted(text));
        target = int(*n);
        return true;
    }

    // One side of dsize: a size in pixels, or 0, -1, -2, -3 as for scale.
    bool dsizeSide(std::optional<int>& target, std::string_view text, std::string_view what)
    {
        if (text.empty())
            return true;
        const auto n = parseWholeNumber(text);
        if (!n)
            return fail(std::string(what) + " needs a whole number, not " + quoted(text));
        // Unlike scale, every value from -3 to kMaxScaleSide passes, including 0 and with no -8 to
        // -11.
        if (*n < -3 || *n > kMaxScaleSide)
            return fail(std::string(what) + " must be from 1 to " + std::to_string(kMaxScaleSide) +
                        " (or 0, -1, -2, -3), not " + quoted(text));
        target = int(*n);
        return true;
    }

    // One side of expand: the frame's side, 0 for the picture's, or a negative border width.
    bool expandSide(std::optional<int>& target, std::string_view text, std::string_view what)
    {
        if (text.empty())
            return true;
        // Negative values down to -kMaxScaleSide are kept as given.
        const auto n = number(text, -kMaxScaleSide, kMaxScaleSide, what);
        if (!n)
            return false;
        target = int(*n);
        return true;
    }

    bool place(int& target, std::string_view text, std::string_view what)
    {
        if (text.empty())
            return true;
        // -1 is the lowest value taken; an empty text leaves the target unchanged.
        const auto n = number(text, -1, kMaxScaleSide, what);
        if (!n)
            return false;
        target = int(*n);
        return true;
    }

    bool rounding(int& target, std::string_view text, std::string_view what)
    {
        if (text.empty())
            return true;
        const auto n = number(text, 0, 256, what);
        if (!n)
            return false;
        // 0 is stored as 1, so a rounding of 0 and of 1 come out the same; 16 stays 16.
        target = std::max(1, int(*n));
        return true;
    }

    bool option(std::string_view name, std::string_view value)
    {
        if (name == "-o") {
            if (value.empty())
                return fail("-o needs the output file");
            // A lone "-" passes as an output name, while a word such as "-vf" is refused, since
            // the option loop would have given it as this value.
            if (value.size() > 1 && value[0] == '-')
                return fail("-o needs the output file, not the option word " + quoted(value));
            s.output = std::string(value);
        } else if (name == "-ovc") {
            // An empty value means lavc: videoCopy ends up false.
            if (!value.empty() && value != "lavc" && value != "copy")
                return fail("video encoder " + quoted(value) +
                            " is not supported; use -ovc lavc or -ovc copy");
            s.videoCopy = value == "copy";
        } else if (name == "-oac") {
            // Copy also sets audioEncoder to Lavc; an empty value chooses Mp3Lame.
            s.audioCopy = value == "copy";
            if (s.audioCopy)
                s.audioEncoder = AudioEncoder::Lavc;
            else if (value.empty() || value == "mp3lame")
                s.audioEncoder = AudioEncoder::Mp3Lame;
            else if (value == "pcm")
                s.audioEncoder = AudioEncoder::Pcm;
            else if (value == "lavc")
                s.audioEncoder = AudioEncoder::Lavc;
            else
                return fail("audio encoder " + quoted(value) +
                            " is not supported; use -oac mp3lame, pcm, lavc or copy");
        } else if (name == "-lavcopts") {
            return lavcopts(value);
        } else if (name == "-lameopts") {
            return lameopts(value);
        } else if (name == "-ofps") {
            // parseFrameRate refuses zero already; the bounds here also cap the rate at 240, so
            // "30000/1001" passes and "1000" does not.
            s.frameRate.reset();
            if (!value.empty()) {
                const auto r = parseFrameRate(value);
                if (!r || r->value() <= 0.0 || r->value() > 240.0)
                    return fail("-ofps needs a frame rate such as 30, 29.97 or 30000/1001, not " +
                                quoted(value));
                s.frameRate = r;
            }
        } else if (name == "-vf") {
            return videoFilter(value);
        } else if (name == "-channels") {
            // An empty value clears the channel count; otherwise 1 to 8.
            return optionalNumber(s.channels, value, 1, 8, "the number of channels (-channels)");
        } else if (name == "-checkjoin") {
            // The program always gives the conversions' video filters here; anything else (as
            // when a profile value reads "-checkjoin") must not turn a run into a check.
            if (!isVideoFilterChain(value))
                return fail("-checkjoin needs the conversions' video filters, such as "
                            "scale=W:H, not " +
                            quoted(value));
            s.checkJoin = std::string(value);
        } else if (name == "-chapters") {
            // The title count is checked against the inputs only after all words are read, since
            // inputs may follow this option.
            s.chapterTitles = parseChapterTitles(value);
            if (!s.chapterTitles)
                return fail("-chapters needs the chapter titles, each after a \"/\", not " +
                            quoted(value));
        } else if (name == "-srate") {
            // An empty value clears the rate; otherwise 1000 to 384000.
            return optionalNumber(s.sampleRate, value, 1000, 384000, "the sample rate (-srate)");
        }
        // Options whose branch returns its reader's result end above; the others reach here having
        // succeeded.
        return true;
    }
};

} // namespace

// Picks a table by sample rate: 44100 gives the MPEG-1 list (32 to 320), 22050 the MPEG-2 one (8
// to 160), 8000 the MPEG-2.5 one (8 to 64), and 0 or less the union of 18 rates. The tables are
// function statics, built once and returned by reference.
const std::vector<int>& lameBitrates(int sampleRate)
{
    // MPEG-1 Layer III (32000 Hz and above), MPEG-2 and 2.5 (below), and both together.
    static const std::vector<int> mpeg1 = {32,  40,  48,  56,  64,  80,  96,
                                           112, 128, 160, 192, 224, 256, 320};
    static const std::vector<int> mpeg2 = {8,  16, 24, 32,  40,  48,  56,
                                           64, 80, 96, 112, 128, 144, 160};
    static const std::vector<int> any = {8,  16,  24,  32,  40,  48,  56,  64,  80,
                                         96, 112, 128, 144, 160, 192, 224, 256, 320};
    static const std::vector<int> mpeg25 = {8, 16, 24, 32, 40, 48, 56, 64};
    if (sampleRate <= 0)
        return any;
    return sampleRate >= 32000 ? mpeg1 : sampleRate >= 16000 ? mpeg2 : mpeg25;
}

std::optional<long> parseWholeNumber(std::string_view text)
{
    // The number forms of the Output Settings dialog and the profile files: an optional sign,
    // then decimal digits, or hexadecimal ones after "0x" or "$". Decimal numbers must fit a
    // signed 32-bit integer; hexadecimal ones may use all 32 bits, read as two's complement
    // ("$FFFFFFFF" is -1).
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    // i is at most 1 here, so the subtraction cannot wrap. "0x" or "$" with nothing after falls to
    // the empty check below, as does a lone sign.
    if (text.size() - i >= 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    } else if (i < text.size() && text[i] == '$') {
        base = 16;
        i += 1;
    }
    if (i >= text.size())
        return std::nullopt;
    // The negative decimal limit is one higher, so "-2147483648" fits while "2147483648" does not.
    // Hexadecimal allows the full 32 bits with either sign.
    const unsigned long long limit =
        base == 16 ? 0xFFFFFFFFull : 2147483647ull + (negative ? 1 : 0);
    unsigned long long magnitude = 0;
    for (; i < text.size(); ++i) {
        const char ch = text[i];
        int digit = 0;
        if (ch >= '0' && ch <= '9')
            digit = ch - '0';
        else if (base == 16 && ch >= 'a' && ch <= 'f')
            digit = ch - 'a' + 10;
        else if (base == 16 && ch >= 'A' && ch <= 'F')
            digit = ch - 'A' + 10;
        else
            return std::nullopt;
        magnitude = magnitude * base + digit;
        // Checking after each digit keeps magnitude at most 16 times the limit plus 15, far below
        // the 64-bit range. Leading zeros cost nothing.
        if (magnitude > limit)
            return std::nullopt;
    }
    const auto bits = static_cast<uint32_t>(magnitude);
    // The sign is applied in 32-bit unsigned arithmetic: "$FFFFFFFF" becomes -1, "-$1" gives
    // 0xFFFFFFFF and so also -1, and "-2147483648" gives 0x80000000 and so INT32_MIN.
    return long(static_cast<int32_t>(negative ? 0u - bits : bits));
}

std::optional<Rational> parseRatio(std::string_view text)
{
    // Splits at the first ":" or "/", so "16:9:1" leaves "9:1" as the denominator and fails.
    // Without a separator, "1.78" reads as the decimal 178/100, reduced to 89/50.
    const size_t sep = text.find_first_of(":/");
    if (sep == std::string_view::npos) {
        const auto d = parseDecimal(text);
        if (!d || d->num == 0)
            return std::nullopt;
        return d;
    }
    const auto num = parseWholeNumber(text.substr(0, sep));
    const auto den = parseWholeNumber(text.substr(sep + 1));
    if (!num || !den || *num == 0 || *den == 0)
        return std::nullopt;
    return reduced(*num, *den);
}

std::optional<Rational> parseFrameRate(std::string_view text)
{
    // A slash and a colon together are refused. "30:1" has no slash, goes to parseDecimal and
    // fails on the colon.
    if (text.find('/') != std::string_view::npos) {
        if (text.find(':') != std::string_view::npos)
            return std::nullopt;
        return parseRatio(text);
    }
    const auto d = parseDecimal(text);
    if (!d || d->num == 0)
        return std::nullopt;
    // 23.976, 29.97 and 59.94 stand for the NTSC rates n*1000/1001.
    const double v = d->value();
    // Trace for "29.97": 29.97 × 1.001 = 29.99997 rounds to 30, and 30 / 1.001 = 29.97003 is
    // within 0.005, so the result is 30000/1001. "23.976" becomes 24000/1001. "29.9" misses by
    // about 0.07 and stays 299/10. Whole rates such as "30" or "25.0" reduce to a denominator of 1
    // and are kept.
    const double whole = std::round(v * 1.001);
    if (d->den != 1 && std::abs(v - whole / 1.001) < 0.005)
        return Rational{long(whole) * 1000, 1001};
    return d;
}

// Words are read in order; a word is an option only if it is longer than one character and starts
// with "-", so "-" alone is taken as an input.
ParseResult parseCommandLine(const std::vector<std::string>& args)
{
    Parser p;
    for (size_t i = 0; i < args.size() && p.error.empty(); ++i) {
        const std::string& word = args[i];
        if (word.size() > 1 && word[0] == '-') {
            // The break is not strictly needed, since the loop condition also stops once an error
            // is set.
            if (!isKnownOption(word)) {
                p.fail("unsupported option " + quoted(word));
                break;
            }
            // An option takes the next word as its value, whatever it holds: a value that
            // reads like an option ("-channels -o x.avi") is a value, and is refused where it
            // is no valid one. An empty word, or no word at the end, means the default.
            std::string_view value;
            // ++i consumes the value word, so it is never looked at as an option or input.
            if (i + 1 < args.size())
                value = args[++i];
            // The result is ignored because a failure leaves p.error set, which ends the loop.
            p.option(word, value);
        } else {
            // Inputs keep their command-line order; the -chapters count is checked against them.
            p.s.inputs.push_back(word);
        }
    }
    // LAME's VBR mode has no bitrate: a br= there would be dropped without a word.
    if (p.error.empty() && p.s.lameBitrate && p.s.lameMode == LameMode::Vbr)
        p.fail("the MP3 bitrate (br) needs cbr or abr; vbr takes the quality q instead");
    // Each check runs only while no error is set, so only the first one that applies is reported.
    if (p.error.empty() && p.s.inputs.empty())
        p.fail("no input file given");
    if (p.error.empty() && p.s.output.empty())
        p.fail("no output file given (-o)");
    // Audio copy is allowed only together with video copy.
    if (p.error.empty() && p.s.audioCopy && !p.s.videoCopy)
        p.fail("-oac copy needs -ovc copy: sound is copied only in a join that copies the "
               "pictures");
    // Each title must match one input file.
    if (p.error.empty() && p.s.chapterTitles && p.s.chapterTitles->size() != p.s.inputs.size())
        p.fail("-chapters names " + std::to_string(p.s.chapterTitles->size()) + " titles for " +
               std::to_string(p.s.inputs.size()) + " input files");
    // The settings are returned even when parsing failed; callers go by ParseResult::ok.
    return ParseResult{std::move(p.s), std::move(p.error)};
}

} // namespace encoder
