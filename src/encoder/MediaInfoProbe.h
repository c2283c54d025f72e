#pragma once
// Reading an input with the MediaInfo library inside the encoder's own process: much quicker
// than starting ffprobe, which matters when a join has many inputs. Where MediaInfo cannot
// tell everything the encoder needs, the caller asks ffprobe instead.

#include "InputInfo.h"

#include <optional>
#include <string>
#include <string_view>

namespace encoder {

// The fields MediaInfo reports, as text ("" when it has none).
struct MediaInfoFields
{
    std::string format;
    std::string duration; // milliseconds
    int videoCount = 0;
    std::string width;
    std::string height;
    std::string frameRateNum;
    std::string frameRateDen;
    std::string frameRate; // decimal
    int audioCount = 0;
    std::string samplingRate;
    std::string channels;
};

// What the encoder needs, when the fields hold all of it: a length, a picture with its size
// and rate, and for sound its rate and channels.
std::optional<InputInfo> inputInfoFromMediaInfo(const MediaInfoFields& fields);

// Opens the file with MediaInfo (the path is UTF-8); nullopt when it cannot be read so.
std::optional<InputInfo> probeWithMediaInfo(const std::string& path);

} // namespace encoder
