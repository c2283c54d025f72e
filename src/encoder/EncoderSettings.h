#pragma once
// What the encoder's command line asks for, in MEncoder's terms, before any input is looked
// at. Unset optionals mean "the encoder's default" (the command line left the setting out or
// gave it with an empty value).

#include <optional>
#include <string>
#include <vector>

namespace encoder {

struct Rational
{
    long num = 0;
    long den = 1;

    double value() const { return den != 0 ? double(num) / double(den) : 0.0; }
    bool operator==(const Rational&) const = default;
};

enum class AudioEncoder
{
    Mp3Lame,
    Pcm,
    Lavc
};
enum class LameMode
{
    Vbr,
    Cbr,
    Abr
};

struct EncoderSettings
{
    std::vector<std::string> inputs;
    std::string output;
    AudioEncoder audioEncoder = AudioEncoder::Mp3Lame;

    // -lavcopts
    std::string videoCodec;           // canonical codec name; empty: mpeg4
    bool videoBitrateGiven = false;   // "vbitrate=" stood on the line, even without a value
    std::optional<long> videoBitrate; // bit/s; unset: 800 kbit/s, or constant quality when
                                      // vbitrate was not on the line at all
    int macroblockDecision = 0;       // mbd=0..2
    std::optional<Rational> aspect;   // display aspect; unset: square pixels (autoaspect)
    std::string audioCodec;           // canonical codec name for -oac lavc; empty: mp2
    std::optional<int> audioBitrate;  // kbit/s; unset: 128

    // -lameopts
    LameMode lameMode = LameMode::Vbr;
    std::optional<int> lameQuality; // 0..9
    std::optional<int> lameBitrate; // kbit/s, for cbr and abr

    std::optional<Rational> frameRate; // -ofps; unset: the first input's rate
    // -vf scale=W:H; unset: the first input's size. Besides sizes from 1 to kMaxScaleSide, each
    // side may hold MEncoder's special values: 0 and -1 keep the input's side, -2 and -3 work
    // it out from the other side and the input's proportions, and -8 to -11 do the same as
    // 0 to -3 but round the side to the nearest multiple of 16.
    std::optional<int> width;
    std::optional<int> height;
    std::optional<int> channels;   // -channels; unset: 2
    std::optional<int> sampleRate; // -srate; unset: the first input's rate

    // -checkjoin SCALE: check, without writing anything, that the join would work after the
    // conversions made with "-vf SCALE" (see CheckJoin.h). Unset: an ordinary run.
    std::optional<std::string> checkJoin;

    // -ovc copy, -oac copy: the join copies the inputs' streams as they are (see CopyJoin.h).
    bool videoCopy = false;
    bool audioCopy = false;
    // -chapters /TITLE/TITLE...: the chapter titles of a join, one per input; unset: the
    // inputs' file names without extension.
    std::optional<std::vector<std::string>> chapterTitles;
};

// The largest frame side the encoder takes.
constexpr int kMaxScaleSide = 8192;

} // namespace encoder
