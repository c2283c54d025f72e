#pragma once
// The settings of one run made concrete: the command line's choices with every default filled
// in from the inputs, checked against what the codecs and the container take.

#include "Codecs.h"
#include "EncoderSettings.h"
#include "InputInfo.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace encoder {

// One input's share of the output. Picture and sound of a segment are cut or padded to the
// same length, so that they stay in step across the seams.
struct Segment
{
    int input = 0;
    bool hasAudio = false; // false: silence of the segment's length
    double length = -1.0;  // seconds; negative when the input's length is unknown
    long frames = -1;      // exact picture length in output frames; -1 when unknown
    long samples = -1;     // exact sound length in output samples; -1 when unknown
    // The most picture (cloned last frame) and sound (silence) that may be added at the end to
    // bring the part to its length: the gap its input really has between that stream's end and
    // the input's length, plus rounding. Negative: not measured, up to the whole length.
    double videoPad = -1.0;
    double audioPad = -1.0;
};

// Where one input's picture lies in the output's frame: scaled to width x height, its top left
// corner at x, y, black around it.
struct Placement
{
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;

    bool operator==(const Placement&) const = default;
};

// What the -vf chain makes of one input: the frame, where the picture lies in it, and
// whether the chain kept the picture's proportions (it gives a display size to fit, dsize with
// an aspect method, or borders, expand) or may stretch it.
struct FilterLayout
{
    int width = 0;
    int height = 0;
    Placement picture;
    bool keepsProportions = false;
    bool widthGiven = false; // the frame's side was given in pixels, not worked out
    bool heightGiven = false;
    std::string error;
};

// Runs the chain over an input's upright picture, as MEncoder's scale, dsize and expand do.
FilterLayout layoutFor(const std::vector<VideoFilter>& filters, const InputInfo& input);

// The placement of a picture of display shape `aspect` (width over height) inside a frame,
// as large as fits, centred; sides and place rounded to even numbers where the frame's are.
Placement fitInside(double aspect, int frameWidth, int frameHeight);

struct EncodePlan
{
    std::vector<std::string> inputs;
    std::string output;
    Container container;

    const VideoCodec* video = nullptr;
    int width = 0;
    int height = 0;
    std::vector<Placement> pictures; // one per input, in the inputs' order
    Rational frameRate{30, 1};
    std::optional<long> videoBitrate; // bit/s; unset: high constant quality
    int macroblockDecision = 0;
    std::optional<Rational> aspect; // unset: square pixels

    const AudioCodec* audio = nullptr;
    std::string audioEncoder; // FFmpeg's encoder
    int sampleRate = 44100;
    int channels = 2;
    std::optional<int> audioBitrate; // kbit/s
    std::optional<int> audioQuality; // LAME's VBR quality 0..9
    bool averageBitrate = false;     // LAME's ABR mode

    std::vector<Segment> segments;
    double totalDuration = 0.0; // the known segments' length on the output, in whole frames
    long totalFrames = 0;       // the known segments' pictures
    bool lengthsKnown = false;  // every segment's length is known

    // The chapters' metadata file FFmpeg reads (see Chapters.h); empty: no chapters.
    std::string chapterFile;
    // The output's recording time: the earliest input's, empty when none carries one.
    std::string creationTime;

    // A join that copies the inputs' streams (see CopyJoin.h): the line that names the run and
    // its ffmpeg command for the file it writes. Unset for every run that encodes.
    std::string copyDescription;
    std::function<std::vector<std::string>(const std::string& outputFile)> copyArguments;
    bool copyHasSound = false; // the copy join writes sound
};

// Where each segment starts on the output's timeline (seconds), from its whole frames.
std::vector<double> segmentStarts(const EncodePlan& plan);

struct PlanResult
{
    EncodePlan plan;
    std::string error; // empty on success

    bool ok() const { return error.empty(); }
};

// `inputs` holds one InputInfo per settings.inputs entry, in the same order.
PlanResult makePlan(const EncoderSettings& settings, const std::vector<InputInfo>& inputs,
                    const Container& container);

// The rate used when -ofps is not given: the input's own, kept when it is a usual rate.
Rational defaultFrameRate(const InputInfo& input);

// Name of FFmpeg's channel layout for a channel count.
std::string channelLayoutName(int channels);

// LAME's VBR quality when the command line names none (high, for intermediate files).
constexpr int kDefaultLameQuality = 2;
constexpr long kDefaultVideoBitrate = 800000;
constexpr int kDefaultAudioBitrate = 128;
constexpr int kDefaultChannels = 2;

} // namespace encoder
