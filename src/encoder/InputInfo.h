#pragma once
// What the encoder needs to know of one input, as FFmpeg's probe reports it.

#include "EncoderSettings.h"

#include <string>
#include <string_view>

namespace encoder {

struct InputInfo
{
    std::string formatName;
    double duration = -1.0; // seconds; negative when unknown

    bool hasVideo = false; // a picture (cover images do not count); FFmpeg's stream "V:0"
    int width = 0;
    int height = 0;
    Rational frameRate{0, 1};

    bool hasAudio = false; // sound; FFmpeg's stream "a:0"
    int sampleRate = 0;
    int channels = 0;
};

// Reads ffprobe's "default" output (sections [STREAM] and [FORMAT] with key=value lines) as
// produced by probeArguments() in FfmpegArguments.h. The first picture stream (cover images
// excluded) and the first sound stream are taken; the length is the container's duration, or
// else the end of the longest stream.
InputInfo parseProbeOutput(std::string_view text);

} // namespace encoder
