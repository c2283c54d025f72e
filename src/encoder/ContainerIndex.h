#pragma once
// How far an input's picture and sound reach, read from the container's own index of the
// packets it holds: the sample tables of MP4 and QuickTime files, the index (idx1) of AVI
// files. Every entry of the index is checked to lie within the file, so the figures are those
// of the packets that are there, not of a header's claim; no reader program is started.
//
// Where the index cannot be trusted or read that simply (no index, fragments, edit lists
// beyond one plain edit, several picture or sound tracks, an entry past the file's end, an AVI
// larger than one RIFF, a picture that does not start at 0), the answer is nullopt and the
// caller reads the packets with ffprobe instead.

#include "InputInfo.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace encoder {

// The same as parsePacketStreams() would find on ffprobe's list of the packets, for the files
// described above; nullopt for any other.
std::optional<PacketEnds> indexedStreamEnds(const std::string& path);

// The parsers on a file's bytes (`read(offset, length)` returns what is there, shorter at the
// end of the file), for tests.
struct ByteSource
{
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    virtual std::string read(uint64_t offset, size_t length) const = 0;
};
std::optional<PacketEnds> mp4StreamEnds(const ByteSource& file);
std::optional<PacketEnds> aviStreamEnds(const ByteSource& file);

} // namespace encoder
