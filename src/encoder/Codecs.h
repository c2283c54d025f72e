#pragma once
// The codecs the encoder accepts (by the names MEncoder's -lavcopts uses) and the containers
// it writes, chosen by the output's extension, with what each container can hold.

#include "EncoderSettings.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace encoder {

enum class SizeRule
{
    Any,
    Even,               // both sides even
    MultipleOf4Max2048, // both sides multiples of 4, at most 2048x1152
    H263Sizes,          // 128x96, 176x144, 352x288, 704x576 or 1408x1152
    Max4095,            // at most 4095 on each side
};

struct VideoCodec
{
    std::string_view name;    // canonical name on our command line
    std::string_view encoder; // FFmpeg's encoder
    SizeRule sizeRule;
    bool mpegRatesOnly;   // only the MPEG-1/2 standard frame rates
    bool mpegVideoFamily; // FFmpeg's own MPEG-style encoder: takes -mbd and -q:v
};

struct AudioCodec
{
    std::string_view name;    // canonical name ("pcm" for -oac pcm)
    std::string_view encoder; // FFmpeg's encoder (the PCM flavour depends on the container)
    int maxChannels;
    std::span<const int> sampleRates; // empty: any rate from 8000 to 192000
    bool hasBitrate;                  // takes -b:a
};

enum class ContainerKind
{
    Avi,
    MpegPs,
    Dvd,
    Mp4,
    Mov,
    Asf,
    Flv,
    Mkv,
    Other
};

struct Container
{
    ContainerKind kind;
    std::string_view format; // FFmpeg's muxer; empty for Other (FFmpeg guesses)
    std::string_view label;
    std::span<const std::string_view> videoCodecs; // empty for Other: not known in advance
    std::span<const std::string_view> audioCodecs;
};

// Canonical entries for a name or one of its aliases ("libx264" -> h264); nullptr if unknown.
const VideoCodec* findVideoCodec(std::string_view name);
const AudioCodec* findAudioCodec(std::string_view name);
const AudioCodec& pcmCodec();

std::span<const VideoCodec> videoCodecs();
std::span<const AudioCodec> audioCodecs();

// The part of the path's file name from its last ".", without the dot, in lower case (ASCII
// letters only); empty when the name has no dot.
std::string extensionOf(std::string_view path);

// The container for an extension; kind Other for extensions not in our table.
Container containerForExtension(std::string_view extension);
Container aviContainer();

bool holdsVideo(const Container& container, std::string_view codecName);
bool holdsAudio(const Container& container, std::string_view codecName);

// FFmpeg's encoder for the codec in this container (PCM is big-endian LPCM in MPEG streams).
std::string_view audioEncoderFor(const Container& container, const AudioCodec& codec);

// Sample rates the codec takes in this container; empty means any from 8000 to 192000.
std::vector<int> allowedSampleRates(const Container& container, const AudioCodec& codec);
int maxChannelsFor(const Container& container, const AudioCodec& codec);

// Frame size check: empty when the codec takes the size, else the reason.
std::string checkFrameSize(const VideoCodec& codec, int width, int height);

// The MPEG-1/2 standard frame rates.
std::span<const Rational> mpegFrameRates();

// Nearest of the listed values (ties go to the smaller).
int nearestOf(std::span<const int> values, int wanted);

// Allowed MP2 bitrates (kbit/s) at a sample rate.
std::span<const int> mp2Bitrates(int sampleRate);

} // namespace encoder
