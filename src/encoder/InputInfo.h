#pragma once
// What the encoder needs to know of one input, as FFmpeg's probe reports it.

#include "EncoderSettings.h"

#include <string>
#include <string_view>

namespace encoder {

struct InputInfo
{
    std::string formatName;
    // Seconds of content: the longer of picture and sound (see contentLength()); negative
    // when unknown.
    double duration = -1.0;
    // The file ends before its header says (a cut copy, a download that stopped): its length
    // must be measured on the data that is there (see parsePacketEnds()).
    bool truncated = false;

    // How far the picture and the sound reach from the file's start, as measured on the
    // packets that are there (see parsePacketStreams()), or as the streams' headers say until
    // then; negative when unknown. A part is never padded past these by more than the gap
    // between them and the input's length.
    double videoLength = -1.0;
    double audioLength = -1.0;
    long videoFrames = -1; // pictures in the stream where the container counts them

    bool hasVideo = false; // a picture (cover images do not count); FFmpeg's stream "V:0"
    int width = 0;         // upright size: a display rotation of 90 or 270 degrees is applied
    int height = 0;
    // The shape of one pixel of the upright picture, width over height: the picture is shown
    // width * sampleAspect wide and height high.
    Rational sampleAspect{1, 1};
    Rational frameRate{0, 1};

    bool hasAudio = false; // sound; FFmpeg's stream "a:0"
    int sampleRate = 0;
    int channels = 0;

    // When the camera recorded it, as FFmpeg writes times ("YYYY-MM-DDTHH:MM:SS.ffffffZ");
    // empty when the file carries none.
    std::string creationTime;
};

// Reads ffprobe's "default" output (sections [STREAM] and [FORMAT] with key=value lines) as
// produced by probeArguments() in FfmpegArguments.h. The first picture stream (cover images
// excluded) and the first sound stream are taken; the length is theirs as contentLength()
// works it out, bounded by the container's duration.
InputInfo parseProbeOutput(std::string_view text);

// A recording time as MediaInfo gives it ("2021-05-06 07:08:09 UTC", older libraries
// "UTC 2021-05-06 07:08:09", either possibly with a fraction of a second) or as a file's tag
// holds it ("2021-05-06T07:08:09Z"), in FFmpeg's form; empty for anything else, including
// times without a zone, which cannot be compared with the others.
std::string isoCreationTime(std::string_view text);

// The length of an input from its streams' lengths (seconds, negative when unknown): the
// picture's, unless the sound runs on past it by more than `audioSlack`, the priming and
// padding an audio codec adds around its frames (a converted clip's MP3 sound is up to two
// frames longer than its picture without holding anything more). Without stream lengths,
// `container` (the header's length); where that is given (positive), never more than it.
double contentLength(double container, double video, double audio, double audioSlack);

// Turns `width` x `height` upright for a display rotation in degrees (90 and 270 swap sides);
// returns whether the sides were swapped.
bool applyRotation(double degrees, int& width, int& height);

// A pixel's shape as a ratio, from "32:27", "32/27" or a decimal such as "1.185"; 1:1 for
// anything else ("0:1", "N/A", empty), which means the pixels are taken as square.
Rational sampleAspectOf(std::string_view text);

// Reads ffprobe's packet list (csv lines "codec_type,pts_time,dts_time,duration_time", then a
// line with the file's start time, as made by packetArguments() in FfmpegArguments.h; possibly
// only the tail of the list, with a cut first line) and returns how long the data that is there
// lasts from the start on, the longer of picture and sound; negative when the list holds no
// packet.
double parsePacketEnds(std::string_view csv);

// The same list read per stream: how far the picture and the sound reach from the file's
// start (negative for a stream without packets).
struct PacketEnds
{
    double video = -1.0;
    double audio = -1.0;
    long videoPackets = -1; // pictures, where they were counted
};
PacketEnds parsePacketStreams(std::string_view csv);

// parsePacketStreams() one line at a time, as ffprobe writes them: memory does not grow with
// the listing. Lines of three fields (no decoding time) are taken too.
//
// A packet's end is its presentation time plus its duration (or, where none is given, the
// step from the stream's packet before). A packet without a presentation time (MPEG streams
// leave it out of pictures that share a packet of the file with another) is placed by its
// decoding time plus the largest reordering delay seen so far in its stream; without either,
// right after the packet before it. A duration of more than 16 steps between the stream's
// packets is taken as damaged: that packet lasts one step.
class PacketTally
{
public:
    void line(std::string_view line);
    PacketEnds ends() const;

private:
    struct Stream
    {
        double end = -1.0;
        double last = -1.0; // the latest time placed so far
        double step = 0.0;  // between the two latest times
        double lastDuration = 0.0;
        double delay = 0.0; // how far presentation runs ahead of decoding
        long packets = 0;
    };
    void take(Stream& s, double pts, double dts, double duration);

    double startTime_ = 0.0;
    Stream video_;
    Stream audio_;
};

} // namespace encoder
