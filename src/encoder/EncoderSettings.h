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

// One filter of -vf, in MEncoder's terms. Sides hold what the command line gave: unset for an
// empty side, sizes from 1 to kMaxScaleSide, or MEncoder's special values (see below).
struct VideoFilter
{
    enum class Kind
    {
        // scale=W:H: the picture scaled to W x H. 0 takes the display side, -1 the stored
        // side, -2 and -3 work the side out from the other one and the display or stored
        // proportions, -8 to -11 do as 0 to -3 and round to a multiple of 16. Empty: -1.
        Scale,
        // dsize=W:H:METHOD:R: the display size set to W x H (0 display side, -1 stored side,
        // -2 and -3 as for scale; empty: -1); METHOD 0 and 2 shrink it to fit inside W x H
        // keeping the display (0) or stored (2) proportions, 1 and 3 grow it to cover W x H,
        // -1 takes W x H as given; R rounds the sides up to a multiple of R. Scales nothing.
        Dsize,
        // expand=W:H:X:Y:OSD:ASPECT:R: black borders around the picture up to W x H (0 or
        // empty: the picture's side; negative: that much more than it), the picture placed at
        // X, Y (-1 or empty: centred); R rounds the frame up to a multiple of R.
        Expand
    };
    Kind kind = Kind::Scale;
    std::optional<int> width;
    std::optional<int> height;
    int method = -1; // dsize's aspect method
    int round = 1;   // dsize's and expand's rounding
    int x = -1;      // expand's placing of the picture
    int y = -1;

    bool operator==(const VideoFilter&) const = default;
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
    // -vf: the video filters, in the order they apply; empty: the first input's upright display
    // size. See VideoFilter.
    std::vector<VideoFilter> videoFilters;
    std::optional<int> channels;   // -channels; unset: 2
    std::optional<int> sampleRate; // -srate; unset: the first input's rate

    // -checkjoin FILTERS: check, without writing anything, that the join would work after the
    // conversions made with "-vf FILTERS" (see CheckJoin.h). Unset: an ordinary run.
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
// The most filters one -vf takes.
constexpr size_t kMaxVideoFilters = 8;

} // namespace encoder
