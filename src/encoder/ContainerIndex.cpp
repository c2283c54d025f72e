#include "ContainerIndex.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace encoder {
namespace {

// Bounds on what is read into memory: an index larger than these is left to ffprobe.
constexpr uint64_t kMaxMovieBox = 64u << 20;
constexpr uint64_t kMaxAviHeader = 1u << 20;
constexpr uint64_t kMaxAviIndex = 64u << 20;
constexpr int kMaxBoxes = 100000;
// Samples of one track (a week of pictures at 30 a second): a table that claims more is left
// to ffprobe rather than held in memory.
constexpr uint64_t kMaxSamples = 20000000;

class FileSource : public ByteSource
{
public:
    explicit FileSource(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    {
        struct stat st;
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode))
            size_ = uint64_t(st.st_size);
    }
    ~FileSource() override
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    bool valid() const { return fd_ >= 0 && size_ > 0; }
    uint64_t size() const override { return size_; }
    std::string read(uint64_t offset, size_t length) const override
    {
        std::string out(length, '\0');
        size_t done = 0;
        while (done < length) {
            const ssize_t n = ::pread(fd_, out.data() + done, length - done, off_t(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += size_t(n);
        }
        out.resize(done);
        return out;
    }

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

// Big-endian (MP4) and little-endian (AVI) numbers at an offset of a byte string; false when
// the string is too short.
bool be(std::string_view d, size_t at, size_t bytes, uint64_t& out)
{
    if (at > d.size() || d.size() - at < bytes)
        return false;
    out = 0;
    for (size_t i = 0; i < bytes; ++i)
        out = out << 8 | uint8_t(d[at + i]);
    return true;
}

bool le(std::string_view d, size_t at, size_t bytes, uint64_t& out)
{
    if (at > d.size() || d.size() - at < bytes)
        return false;
    out = 0;
    for (size_t i = bytes; i-- > 0;)
        out = out << 8 | uint8_t(d[at + i]);
    return true;
}

// ---- MP4 and QuickTime ----

// The boxes directly inside `d`: type and contents; false when one runs past the end.
bool forEachBox(std::string_view d,
                const std::function<bool(std::string_view type, std::string_view body)>& visit)
{
    size_t pos = 0;
    while (pos + 8 <= d.size()) {
        uint64_t size = 0;
        be(d, pos, 4, size);
        const std::string_view type = d.substr(pos + 4, 4);
        size_t header = 8;
        if (size == 1) {
            if (!be(d, pos + 8, 8, size))
                return false;
            header = 16;
        } else if (size == 0) {
            size = d.size() - pos;
        }
        if (size < header || size > d.size() - pos)
            return false;
        if (!visit(type, d.substr(pos + header, size_t(size - header))))
            return false;
        pos += size_t(size);
    }
    return pos == d.size() || d.size() - pos < 8;
}

std::string_view childBox(std::string_view d, std::string_view wanted)
{
    std::string_view found;
    forEachBox(d, [&](std::string_view type, std::string_view body) {
        if (type == wanted && found.data() == nullptr)
            found = body.data() ? body : std::string_view("", 0);
        return true;
    });
    return found;
}

bool readTrack(std::string_view trak, Mp4Track& t)
{
    const std::string_view mdia = childBox(trak, "mdia");
    const std::string_view hdlr = childBox(mdia, "hdlr");
    const std::string_view mdhd = childBox(mdia, "mdhd");
    if (hdlr.size() < 12 || mdhd.size() < 4)
        return false;
    t.handler = std::string(hdlr.substr(8, 4));
    const bool wideHeader = mdhd[0] == 1;
    if (!be(mdhd, wideHeader ? 20 : 12, 4, t.timescale) || t.timescale == 0 ||
        !be(mdhd, wideHeader ? 24 : 16, wideHeader ? 8 : 4, t.declaredDuration))
        return false;
    if (t.handler != "vide" && t.handler != "soun")
        return true;

    const std::string_view tkhd = childBox(trak, "tkhd");
    const size_t matrixAt = !tkhd.empty() && tkhd[0] == 1 ? 52 : 40;
    if (tkhd.size() < matrixAt + 44)
        return false;
    t.matrix = std::string(tkhd.substr(matrixAt, 36));
    t.displaySize = std::string(tkhd.substr(matrixAt + 36, 8));

    if (const std::string_view elst = childBox(childBox(trak, "edts"), "elst"); elst.data()) {
        uint64_t count = 0;
        if (!be(elst, 4, 4, count) || count != 1)
            return false;
        const bool wide = elst[0] == 1;
        uint64_t duration = 0, time = 0, rate = 0;
        if (!be(elst, 8, wide ? 8 : 4, duration) || !be(elst, wide ? 16 : 12, wide ? 8 : 4, time) ||
            !be(elst, wide ? 24 : 16, 4, rate))
            return false;
        const int64_t mediaTime = wide ? int64_t(time) : int64_t(int32_t(uint32_t(time)));
        // An empty edit (a delay) or another speed than 1 is left to ffprobe.
        if (mediaTime < 0 || rate != 0x10000)
            return false;
        t.mediaTime = mediaTime;
        t.editDuration = duration;
        t.hasEdit = true;
    }

    const std::string_view stbl = childBox(childBox(mdia, "minf"), "stbl");
    if (!stbl.data())
        return false;
    uint64_t n = 0;
    const std::string_view stsd = childBox(stbl, "stsd");
    if (!be(stsd, 4, 4, n) || n == 0 || stsd.size() < 16)
        return false;
    t.sampleDescriptions = int(std::min<uint64_t>(n, 1000));
    {
        uint64_t entrySize = 0;
        be(stsd, 8, 4, entrySize);
        if (entrySize < 16 || entrySize > stsd.size() - 8)
            return false;
        const std::string_view entry = stsd.substr(16, size_t(entrySize - 8));
        t.entryType = std::string(stsd.substr(12, 4));
        // Visual entries keep their boxes after 78 bytes of fields, sound entries (version 0)
        // after 28.
        const size_t fields = t.handler == "vide" ? 78 : 28;
        if (entry.size() >= fields) {
            t.entryFields = std::string(entry.substr(0, fields));
            forEachBox(entry.substr(fields), [&](std::string_view type, std::string_view body) {
                t.entryBoxes.emplace_back(std::string(type), std::string(body));
                return true;
            });
        }
    }
    const std::string_view stts = childBox(stbl, "stts");
    if (!be(stts, 4, 4, n) || stts.size() < 8 + n * 8)
        return false;
    for (uint64_t i = 0; i < n; ++i) {
        uint64_t count = 0, delta = 0;
        be(stts, 8 + i * 8, 4, count);
        be(stts, 12 + i * 8, 4, delta);
        t.stts.emplace_back(count, delta);
    }
    if (const std::string_view ctts = childBox(stbl, "ctts"); ctts.data()) {
        if (!be(ctts, 4, 4, n) || ctts.size() < 8 + n * 8)
            return false;
        for (uint64_t i = 0; i < n; ++i) {
            uint64_t count = 0, offset = 0;
            be(ctts, 8 + i * 8, 4, count);
            be(ctts, 12 + i * 8, 4, offset);
            t.ctts.emplace_back(count, int64_t(int32_t(uint32_t(offset))));
        }
    }
    const std::string_view stsz = childBox(stbl, "stsz");
    if (!be(stsz, 4, 4, t.constantSize) || !be(stsz, 8, 4, t.sampleCount) ||
        t.sampleCount > kMaxSamples)
        return false;
    if (t.constantSize == 0) {
        if (stsz.size() < 12 + t.sampleCount * 4)
            return false;
        t.sizes.resize(t.sampleCount);
        for (uint64_t i = 0; i < t.sampleCount; ++i)
            be(stsz, 12 + i * 4, 4, t.sizes[i]);
    }
    const std::string_view stsc = childBox(stbl, "stsc");
    if (!be(stsc, 4, 4, n) || stsc.size() < 8 + n * 12 || n == 0)
        return false;
    for (uint64_t i = 0; i < n; ++i) {
        uint64_t first = 0, perChunk = 0;
        be(stsc, 8 + i * 12, 4, first);
        be(stsc, 12 + i * 12, 4, perChunk);
        if (first == 0 || (!t.stsc.empty() && first <= t.stsc.back()[0]))
            return false;
        t.stsc.push_back({first, perChunk});
    }
    const std::string_view stco = childBox(stbl, "stco");
    const std::string_view co64 = childBox(stbl, "co64");
    const std::string_view offsets = stco.data() ? stco : co64;
    const size_t width = stco.data() ? 4 : 8;
    if (!be(offsets, 4, 4, n) || offsets.size() < 8 + n * width)
        return false;
    t.chunkOffsets.resize(n);
    for (uint64_t i = 0; i < n; ++i)
        be(offsets, 8 + i * width, width, t.chunkOffsets[i]);
    return true;
}

} // namespace

std::string Mp4Track::box(std::string_view type) const
{
    for (const auto& [name, body] : entryBoxes) {
        if (name == type)
            return body;
    }
    return {};
}

bool samplesWithin(const Mp4Track& t, uint64_t fileSize)
{
    uint64_t sample = 0;
    for (size_t run = 0; run < t.stsc.size(); ++run) {
        const uint64_t firstChunk = t.stsc[run][0];
        const uint64_t lastChunk =
            run + 1 < t.stsc.size() ? t.stsc[run + 1][0] - 1 : t.chunkOffsets.size();
        for (uint64_t chunk = firstChunk; chunk <= lastChunk; ++chunk) {
            if (chunk > t.chunkOffsets.size())
                return false;
            uint64_t bytes = 0;
            for (uint64_t k = 0; k < t.stsc[run][1]; ++k, ++sample) {
                if (sample >= t.sampleCount || bytes > fileSize)
                    return false;
                bytes += t.constantSize ? t.constantSize : t.sizes[sample];
            }
            const uint64_t offset = t.chunkOffsets[chunk - 1];
            if (offset > fileSize || bytes > fileSize - offset)
                return false;
        }
    }
    return sample == t.sampleCount;
}

std::optional<std::vector<Mp4Sample>> presentationTimes(const Mp4Track& t)
{
    uint64_t counted = 0;
    for (const auto& [count, delta] : t.stts)
        counted += count;
    if (counted != t.sampleCount || t.sampleCount == 0 || t.sampleCount > kMaxSamples)
        return std::nullopt;
    std::vector<Mp4Sample> samples;
    samples.reserve(t.sampleCount);
    int64_t dts = 0;
    size_t cttsRun = 0;
    uint64_t cttsLeft = t.ctts.empty() ? 0 : t.ctts[0].first;
    for (const auto& [count, delta] : t.stts) {
        for (uint64_t k = 0; k < count; ++k) {
            int64_t offset = 0;
            if (!t.ctts.empty()) {
                while (cttsLeft == 0 && cttsRun + 1 < t.ctts.size())
                    cttsLeft = t.ctts[++cttsRun].first;
                if (cttsLeft == 0)
                    return std::nullopt;
                --cttsLeft;
                offset = t.ctts[cttsRun].second;
            }
            samples.push_back({dts + offset - t.mediaTime, int64_t(delta)});
            dts += int64_t(delta);
        }
    }
    return samples;
}

std::optional<Mp4Movie> readMp4Movie(const ByteSource& file)
{
    const uint64_t fileSize = file.size();
    uint64_t pos = 0;
    std::string movie;
    bool seenMovie = false;
    for (int boxes = 0; pos + 8 <= fileSize; ++boxes) {
        if (boxes > kMaxBoxes)
            return std::nullopt;
        const std::string head = file.read(pos, 16);
        uint64_t size = 0;
        if (!be(head, 0, 4, size))
            return std::nullopt;
        const std::string type = head.substr(4, 4);
        uint64_t header = 8;
        if (size == 1) {
            if (!be(head, 8, 8, size))
                return std::nullopt;
            header = 16;
        } else if (size == 0) {
            size = fileSize - pos;
        }
        if (size < header)
            return std::nullopt;
        if (boxes == 0 && type != "ftyp" && type != "moov" && type != "mdat" && type != "wide" &&
            type != "free" && type != "skip")
            return std::nullopt;
        // Fragments keep their packets' tables outside the movie box.
        if (type == "moof" || type == "mfra")
            return std::nullopt;
        if (type == "moov") {
            if (seenMovie || size - header > kMaxMovieBox || size > fileSize - pos)
                return std::nullopt;
            movie = file.read(pos + header, size_t(size - header));
            if (movie.size() != size - header)
                return std::nullopt;
            seenMovie = true;
        }
        if (size > fileSize - pos)
            break; // a last box cut short; the samples' check tells what is missing
        pos += size;
    }
    if (!seenMovie || childBox(movie, "mvex").data())
        return std::nullopt;

    Mp4Movie m;
    const std::string_view mvhd = childBox(movie, "mvhd");
    const bool wide = !mvhd.empty() && mvhd[0] == 1;
    if (mvhd.size() < 4 || !be(mvhd, wide ? 20 : 12, 4, m.timescale) || m.timescale == 0 ||
        !be(mvhd, 4, wide ? 8 : 4, m.creationTime))
        return std::nullopt;
    int index = 0;
    const bool readable = forEachBox(movie, [&](std::string_view type, std::string_view body) {
        if (type != "trak")
            return true;
        Mp4Track t;
        t.index = index++;
        if (!readTrack(body, t))
            return false;
        m.tracks.push_back(std::move(t));
        return true;
    });
    if (!readable)
        return std::nullopt;
    return m;
}

std::optional<Mp4Movie> readMp4Movie(const std::string& path)
{
    const FileSource file(path);
    if (!file.valid())
        return std::nullopt;
    return readMp4Movie(file);
}

uint64_t fileSizeOf(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
}

bool editEndsEarly(const Mp4Movie& movie, const Mp4Track& t, int64_t end)
{
    // An edit that ends the presentation before the packets do: the reader drops packets.
    if (t.editDuration == 0)
        return false;
    const double shown = double(t.editDuration) / double(movie.timescale);
    const double held = double(end) / double(t.timescale);
    const uint64_t lastDelta = t.stts.empty() ? 0 : t.stts.back().second;
    return shown + double(lastDelta) / double(t.timescale) + 1e-3 < held;
}

std::optional<PacketEnds> mp4StreamEnds(const ByteSource& file)
{
    const std::optional<Mp4Movie> movie = readMp4Movie(file);
    if (!movie)
        return std::nullopt;
    const auto count = [&](const char* handler) {
        return std::count_if(movie->tracks.begin(), movie->tracks.end(),
                             [&](const Mp4Track& t) { return t.handler == handler; });
    };
    if (count("vide") != 1 || count("soun") > 1)
        return std::nullopt;

    PacketEnds ends;
    for (const Mp4Track& t : movie->tracks) {
        if (t.handler != "vide" && t.handler != "soun")
            continue;
        if (!samplesWithin(t, file.size()))
            return std::nullopt;
        const auto samples = presentationTimes(t);
        if (!samples)
            return std::nullopt;
        int64_t start = INT64_MAX, end = INT64_MIN;
        for (const Mp4Sample& s : *samples) {
            start = std::min(start, s.pts);
            end = std::max(end, s.pts + s.duration);
        }
        if (end <= 0)
            return std::nullopt;
        const bool video = t.handler == "vide";
        // The picture must start at 0; the sound's priming (before 0) is skipped by the reader.
        if (video ? start != 0 : start > 0)
            return std::nullopt;
        if (editEndsEarly(*movie, t, end))
            return std::nullopt;
        (video ? ends.video : ends.audio) = double(end) / double(t.timescale);
        if (video)
            ends.videoPackets = long(samples->size());
    }
    return ends;
}

// ---- AVI ----

std::optional<PacketEnds> aviStreamEnds(const ByteSource& file)
{
    const uint64_t fileSize = file.size();
    const std::string riff = file.read(0, 12);
    uint64_t riffSize = 0;
    if (riff.size() != 12 || riff.compare(0, 4, "RIFF") != 0 || riff.compare(8, 4, "AVI ") != 0 ||
        !le(riff, 4, 4, riffSize))
        return std::nullopt;
    const uint64_t riffEnd = 8 + riffSize;
    // A second RIFF (an OpenDML file past 1 GB) holds packets the first index does not list.
    if (riffEnd > fileSize || fileSize - riffEnd >= 12)
        return std::nullopt;

    std::string header;
    std::string index;
    uint64_t moviFourcc = 0, moviEnd = 0;
    // A file of millions of tiny chunks is left to ffprobe rather than walked here.
    int chunks = 0;
    for (uint64_t pos = 12; pos + 8 <= riffEnd;) {
        if (++chunks > 100000)
            return std::nullopt;
        const std::string chunk = file.read(pos, 12);
        uint64_t size = 0;
        if (!le(chunk, 4, 4, size))
            return std::nullopt;
        const std::string id = chunk.substr(0, 4);
        const uint64_t end = pos + 8 + size + (size & 1);
        if (pos + 8 + size > riffEnd)
            return std::nullopt;
        if (id == "LIST" && chunk.size() == 12) {
            const std::string kind = chunk.substr(8, 4);
            if (kind == "hdrl") {
                if (size < 4 || size > kMaxAviHeader)
                    return std::nullopt;
                header = file.read(pos + 12, size_t(size - 4));
            } else if (kind == "movi") {
                moviFourcc = pos + 8;
                moviEnd = pos + 8 + size;
            }
        } else if (id == "idx1") {
            if (size > kMaxAviIndex)
                return std::nullopt;
            index = file.read(pos + 8, size_t(size));
        }
        pos = end;
    }
    if (header.empty() || moviFourcc == 0 || index.size() < 16)
        return std::nullopt;

    struct Stream
    {
        bool video = false;
        bool audio = false;
        uint64_t scale = 0, rate = 0, start = 0, sampleSize = 0;
        uint64_t packets = 0, bytes = 0;
    };
    std::vector<Stream> streams;
    // The streams' headers: each "strl" list holds a "strh".
    for (size_t pos = 0; pos + 12 <= header.size();) {
        uint64_t size = 0;
        le(header, pos + 4, 4, size);
        if (size < 4 || size > header.size() - pos - 8)
            return std::nullopt;
        if (header.compare(pos, 4, "LIST") == 0 && header.compare(pos + 8, 4, "strl") == 0) {
            const std::string_view list = std::string_view(header).substr(pos + 12, size - 4);
            if (list.size() < 8 + 48 || list.substr(0, 4) != "strh")
                return std::nullopt;
            const std::string_view strh = list.substr(8);
            Stream s;
            s.video = strh.substr(0, 4) == "vids";
            s.audio = strh.substr(0, 4) == "auds";
            le(strh, 20, 4, s.scale);
            le(strh, 24, 4, s.rate);
            le(strh, 28, 4, s.start);
            le(strh, 44, 4, s.sampleSize);
            streams.push_back(s);
        }
        pos += 8 + size + (size & 1);
    }
    const auto count = [&](bool Stream::*kind) {
        return std::count_if(streams.begin(), streams.end(),
                             [&](const Stream& s) { return s.*kind; });
    };
    if (count(&Stream::video) != 1 || count(&Stream::audio) > 1 || streams.size() > 99)
        return std::nullopt;

    // Index offsets count from the "movi" identifier or from the file's start: told by the
    // chunk the first entry names.
    const auto chunkAt = [&](uint64_t at, std::string_view id) {
        const std::string head = file.read(at, 4);
        return head == id;
    };
    uint64_t firstOffset = 0;
    le(index, 8, 4, firstOffset);
    const std::string_view firstId = std::string_view(index).substr(0, 4);
    uint64_t base = 0;
    if (chunkAt(moviFourcc + firstOffset, firstId))
        base = moviFourcc;
    else if (!chunkAt(firstOffset, firstId))
        return std::nullopt;

    uint64_t lastVideo = 0;
    std::string lastVideoId;
    for (size_t at = 0; at + 16 <= index.size(); at += 16) {
        const std::string_view id = std::string_view(index).substr(at, 4);
        uint64_t offset = 0, size = 0;
        le(index, at + 8, 4, offset);
        le(index, at + 12, 4, size);
        if (id == "rec " || id.substr(0, 2) == "ix")
            continue;
        if (id[0] < '0' || id[0] > '9' || id[1] < '0' || id[1] > '9')
            return std::nullopt;
        const size_t number = size_t(id[0] - '0') * 10 + size_t(id[1] - '0');
        if (number >= streams.size())
            return std::nullopt;
        const uint64_t where = base + offset;
        // Every packet the index lists lies inside the movie list, within the file.
        if (where < moviFourcc || where + 8 + size > moviEnd)
            return std::nullopt;
        Stream& s = streams[number];
        ++s.packets;
        s.bytes += size;
        if (s.video) {
            lastVideo = where;
            lastVideoId = std::string(id);
        }
    }
    if (lastVideoId.empty() || !chunkAt(lastVideo, lastVideoId))
        return std::nullopt;

    PacketEnds ends;
    for (const Stream& s : streams) {
        if (!s.video && !s.audio)
            continue;
        if (s.scale == 0 || s.rate == 0 || s.start != 0)
            return std::nullopt;
        const double unit = double(s.scale) / double(s.rate);
        if (s.video) {
            ends.video = double(s.packets) * unit;
            ends.videoPackets = long(s.packets);
        } else if (s.packets > 0) {
            ends.audio = s.sampleSize == 0 ? double(s.packets) * unit
                                           : double(s.bytes) / double(s.sampleSize) * unit;
        }
    }
    if (ends.video <= 0)
        return std::nullopt;
    return ends;
}

std::optional<PacketEnds> indexedStreamEnds(const std::string& path)
{
    const FileSource file(path);
    if (!file.valid())
        return std::nullopt;
    const std::string head = file.read(0, 12);
    if (head.size() == 12 && head.compare(0, 4, "RIFF") == 0 && head.compare(8, 4, "AVI ") == 0)
        return aviStreamEnds(file);
    if (head.size() >= 8) {
        const std::string type = head.substr(4, 4);
        if (type == "ftyp" || type == "moov" || type == "mdat" || type == "wide" ||
            type == "free" || type == "skip")
            return mp4StreamEnds(file);
    }
    return std::nullopt;
}

} // namespace encoder
