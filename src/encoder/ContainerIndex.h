#pragma once
// How far an input's picture and sound reach, read from the container's own index of the
// packets it holds: the sample tables of MP4 and QuickTime files, the index (idx1) of AVI
// files. Every entry of the index is checked to lie within the file, so the figures are those
// of the packets that are there, not of a header's claim; no reader program is started.
//
// The tables are walked where they lie in the file, a block at a time: what is kept is per
// run of samples (the time and chunk tables' entries), never per sample, so a file of millions
// of samples is measured in little memory.
//
// An index is also checked against the file's headers. Where the index claims more than the
// headers by more than a frame or two, the length is the one the packets support: a last
// sample said to last for hours is given the length the header leaves it (as FFmpeg's reader
// does); where that does not settle it (a gap in the middle of the times, an AVI picture
// rate its main header and its sound contradict), the file is damaged and refused.
//
// Where the index cannot be trusted or read that simply (no index, fragments, edit lists
// beyond one plain edit, several picture or sound tracks, an entry past the file's end, an AVI
// larger than one RIFF, a picture that does not start at 0), the answer is nullopt and the
// caller reads the packets with ffprobe instead.

#include "InputInfo.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace encoder {

// What a file's index tells: the streams' ends as parsePacketStreams() would find them on
// ffprobe's list of the packets, or nothing (ffprobe must read it), or why the file is too
// damaged to be used, in words for the user ("the times of its pictures reach ...").
struct IndexReading
{
    std::optional<PacketEnds> ends;
    std::string damage; // empty unless the file is damaged; `ends` is then unset
};
IndexReading readIndex(const std::string& path);

// The ends alone: nullopt for a damaged file as for one the index cannot tell.
std::optional<PacketEnds> indexedStreamEnds(const std::string& path);

// The parsers on a file's bytes (`read(offset, length)` returns what is there, shorter at the
// end of the file), for tests.
struct ByteSource
{
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    virtual std::string read(uint64_t offset, size_t length) const = 0;
};
IndexReading mp4Index(const ByteSource& file);
IndexReading aviIndex(const ByteSource& file);

// One track of an MP4 or QuickTime file: what its boxes say, as they are.
struct Mp4Track
{
    int index = 0;       // its place among the tracks: FFmpeg's stream number
    std::string handler; // "vide", "soun", ...
    uint64_t timescale = 0;
    uint64_t declaredDuration = 0; // the media header's claim, in its time scale
    // The track header's transformation matrix and display size, as stored.
    std::string matrix;
    std::string displaySize;
    // The single plain edit: where the presentation starts in the media, and how long it lasts
    // in the movie's time scale (0 when not given).
    int64_t mediaTime = 0;
    uint64_t editDuration = 0;
    bool hasEdit = false;
    // The first sample description: its type ("avc1", "mp4a", ...), its fixed fields as stored
    // (size, rates, channels), and the boxes inside it (type, contents).
    std::string entryType;
    std::string entryFields;
    std::vector<std::pair<std::string, std::string>> entryBoxes;
    int sampleDescriptions = 0;
    std::vector<std::pair<uint64_t, uint64_t>> stts; // count, delta
    std::vector<std::pair<uint64_t, int64_t>> ctts;  // count, offset
    uint64_t constantSize = 0;
    uint64_t sampleCount = 0;
    std::vector<std::array<uint64_t, 2>> stsc; // first chunk (from 1), samples per chunk
    uint64_t chunkCount = 0;
    // Where the samples' data ends: the furthest byte any chunk reaches (its offset and the
    // sizes of its samples); and whether the chunk and size tables place every sample once.
    uint64_t dataEnd = 0;
    bool tablesAddUp = false;
    // Where the first sample lies, and its size (0 when there is none).
    uint64_t firstSampleOffset = 0;
    uint64_t firstSampleSize = 0;

    std::string box(std::string_view type) const; // a box of the sample description, or ""
};

struct Mp4Movie
{
    uint64_t timescale = 0;
    uint64_t creationTime = 0; // seconds since 1904, 0 when not given
    std::vector<Mp4Track> tracks;
};

// The movie box of an MP4 or QuickTime file, with every track whose tables could be read, or
// nullopt (fragments, several movie boxes, a box past the file's end, an edit list that is not
// one plain edit, tables that do not fit their boxes or hold more runs than are kept).
std::optional<Mp4Movie> readMp4Movie(const ByteSource& file);
std::optional<Mp4Movie> readMp4Movie(const std::string& path);

// Whether every sample of the track lies within a file of `fileSize` bytes.
bool samplesWithin(const Mp4Track& track, uint64_t fileSize);

// The samples' presentation times and durations in the track's time scale, the edit applied
// (FFmpeg's reader gives these as the packets' times).
struct Mp4Sample
{
    int64_t pts = 0;
    int64_t duration = 0;
};
// Where the earliest sample starts, where the last one ends, and how many there are; worked
// out run by run. `lastDuration` replaces the duration of the last sample (in file order).
// Nullopt when the time tables do not cover the samples.
struct Mp4Span
{
    int64_t start = 0;
    int64_t end = 0;
    uint64_t samples = 0;
};
std::optional<Mp4Span> presentationSpan(const Mp4Track& track,
                                        std::optional<uint64_t> lastDuration = std::nullopt);
// Calls `visit` for every sample in the order of the file, holding none of them; false when
// the time tables do not cover the samples or the track has too many to be walked one by one.
bool forEachSample(const Mp4Track& track, const std::function<void(const Mp4Sample&)>& visit);

// Whether the track's edit ends its presentation before its samples, whose last ends at `end`
// (in the track's timescale): FFmpeg's reader then leaves the samples past it out.
bool editEndsEarly(const Mp4Movie& movie, const Mp4Track& track, int64_t end);

// A file's size, or 0 when it cannot be read.
uint64_t fileSizeOf(const std::string& path);

// A length as the messages give it: "2.00 s", "12.5 minutes", "38.8 hours".
std::string lengthText(double seconds);

} // namespace encoder
