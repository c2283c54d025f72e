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

    int videoStream = -1; // stream index of the picture; -1 when there is none
    int width = 0;
    int height = 0;
    Rational frameRate{0, 1};

    int audioStream = -1; // stream index of the sound; -1 when there is none
    int sampleRate = 0;
    int channels = 0;
};

// Reads ffprobe's "default" output (sections [STREAM] and [FORMAT] with key=value lines) as
// produced by probeArguments() in FfmpegArguments.h. The first picture stream (cover images
// excluded) and the first sound stream are taken; the length is the container's duration, or
// else the end of the longest stream.
InputInfo parseProbeOutput(std::string_view text);

} // namespace encoder
