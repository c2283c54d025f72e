#pragma once
// Reading an input with the MediaInfo library inside the encoder's own process: much quicker
// than starting ffprobe, which matters when a join has many inputs. Where MediaInfo cannot
// tell everything the encoder needs, the caller asks ffprobe instead.

#include "InputInfo.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace encoder {

class SignalWatch;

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
    // Lengths of the first picture and sound streams (milliseconds), the sound's format, the
    // picture's display rotation (degrees) and whether the file ends before its header says.
    std::string videoDuration;
    std::string audioDuration;
    std::string audioFormat;
    std::string rotation;
    std::string pixelAspect; // the stored picture's pixel aspect ratio, decimal
    std::string isTruncated;
    // When it was recorded: MP4 and QuickTime give "Encoded_Date", AVI's ICRD "Recorded_Date".
    std::string encodedDate;
    std::string recordedDate;
};

// Samples in one frame of an audio format as MediaInfo names it ("MPEG Audio", "AAC", ...);
// 0 for PCM.
int audioFrameSamples(std::string_view format);

// What the encoder needs, when the fields hold all of it: a length, a picture with its size
// and rate, and for sound its rate and channels.
std::optional<InputInfo> inputInfoFromMediaInfo(const MediaInfoFields& fields);

// Opens the file with MediaInfo (the path is UTF-8); nullopt when it cannot be read so.
std::optional<InputInfo> probeWithMediaInfo(const std::string& path);

// The fields MediaInfo reports of the file; nullopt when it cannot open it.
std::optional<MediaInfoFields> readMediaInfoFields(const std::string& path);

// The fields as one text and back, the way a reading made in a child process comes back to
// the encoder; nullopt for a text that is not whole.
std::string encodeFields(const MediaInfoFields& fields);
std::optional<MediaInfoFields> decodeFields(std::string_view text);

// How MediaInfo's readings of a run's inputs went.
struct MediaInfoReadings
{
    // One per input, in order; nullopt where MediaInfo could not tell everything, could not
    // read the file, or took too long: ffprobe reads that one.
    std::vector<std::optional<InputInfo>> infos;
    bool stopped = false; // a stop signal came; the readings were abandoned
};

// Reads each input with MediaInfo in a child process of its own (a copy of the encoder), at
// most `parallel` at a time. A damaged or crafted index can keep the library busy for minutes
// and take gigabytes: a reading that has not ended within `limit` is abandoned, its process
// killed, and a stop signal kills them all at once. Call it while the encoder runs no thread
// of its own.
MediaInfoReadings readAllWithMediaInfo(const std::vector<std::string>& paths, SignalWatch& stops,
                                       std::chrono::milliseconds limit, size_t parallel);

// A written file as MediaInfo reads it back.
struct ReadBack
{
    double seconds = -1.0;  // its length; negative when MediaInfo cannot tell one
    bool truncated = false; // it ends before its own header says
    // Its picture and sound streams: their lengths (negative when absent or unknown) and the
    // pictures the container counts (-1 when it does not).
    double videoSeconds = -1.0;
    double audioSeconds = -1.0;
    long videoFrames = -1;
};
ReadBack readBack(const std::string& path);

} // namespace encoder
