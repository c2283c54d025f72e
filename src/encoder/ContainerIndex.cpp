#include "ContainerIndex.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace encoder {
namespace {

// Bounds on what is read: an index larger than these is left to ffprobe.
constexpr uint64_t kMaxMovieBox = 64u << 20;
constexpr uint64_t kMaxDescription = 1u << 20; // a track's sample descriptions
constexpr uint64_t kMaxAviHeader = 1u << 20;
constexpr uint64_t kMaxAviIndex = 64u << 20;
constexpr int kMaxBoxes = 100000;
// Runs of the time and chunk tables kept for one movie (16 bytes each): a phone's variable
// rate gives one per picture, so this holds hours of them.
constexpr uint64_t kMaxRuns = 1u << 21;
// Samples walked one by one for a caller that keeps them (a week of pictures at 30 a second).
constexpr uint64_t kMaxWalkedSamples = 20000000;
// Entries read from a table at a time.
constexpr uint64_t kBlockBytes = 64u << 10;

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

uint64_t saturatingAdd(uint64_t a, uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

uint64_t saturatingProduct(uint64_t a, uint64_t b)
{
    return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b;
}

// The entries of a table in the file, `entrySize` bytes each, read a block at a time so that
// a long table never sits in memory whole.
class TableReader
{
public:
    TableReader(const ByteSource& file, uint64_t offset, uint64_t entrySize, uint64_t count)
        : file_(file), offset_(offset), entrySize_(entrySize), left_(count)
    {
    }

    // The next entry's bytes; empty when the table has ended or the file holds less.
    std::string_view next()
    {
        if (at_ + entrySize_ > block_.size()) {
            if (left_ == 0)
                return {};
            const uint64_t entries =
                std::min(left_, std::max<uint64_t>(1, kBlockBytes / entrySize_));
            block_ = file_.read(offset_, size_t(entries * entrySize_));
            if (block_.size() != entries * entrySize_)
                return {};
            offset_ += entries * entrySize_;
            left_ -= entries;
            at_ = 0;
        }
        const std::string_view entry = std::string_view(block_).substr(at_, entrySize_);
        at_ += entrySize_;
        return entry;
    }

private:
    const ByteSource& file_;
    uint64_t offset_ = 0;
    uint64_t entrySize_ = 0;
    uint64_t left_ = 0;
    std::string block_;
    size_t at_ = 0;
};

// ---- MP4 and QuickTime ----

// A box of the file: its type and where its contents lie.
struct Box
{
    std::string type;
    uint64_t body = 0;
    uint64_t size = 0;
};

// The boxes directly inside the file's bytes [begin, end), read header by header; false when
// one runs past the end or there are too many.
bool childBoxes(const ByteSource& file, uint64_t begin, uint64_t end, std::vector<Box>& out)
{
    out.clear();
    uint64_t pos = begin;
    while (end - pos >= 8) {
        if (out.size() >= size_t(kMaxBoxes))
            return false;
        const std::string head = file.read(pos, size_t(std::min<uint64_t>(16, end - pos)));
        uint64_t size = 0;
        if (!be(head, 0, 4, size))
            return false;
        uint64_t header = 8;
        if (size == 1) {
            if (!be(head, 8, 8, size))
                return false;
            header = 16;
        } else if (size == 0) {
            size = end - pos;
        }
        if (size < header || size > end - pos)
            return false;
        out.push_back({head.substr(4, 4), pos + header, size - header});
        pos += size;
    }
    return true;
}

std::optional<Box> childBox(const std::vector<Box>& boxes, std::string_view type)
{
    for (const Box& b : boxes) {
        if (b.type == type)
            return b;
    }
    return std::nullopt;
}

// The children of the first child of `type`; empty when there is none or they cannot be read.
std::vector<Box> childrenOf(const ByteSource& file, const std::vector<Box>& boxes,
                            std::string_view type)
{
    std::vector<Box> out;
    if (const std::optional<Box> b = childBox(boxes, type);
        !b || !childBoxes(file, b->body, b->body + b->size, out))
        out.clear();
    return out;
}

// The first `limit` bytes of a box's contents (all of them when it is shorter).
std::string boxStart(const ByteSource& file, const std::optional<Box>& box, uint64_t limit)
{
    return box ? file.read(box->body, size_t(std::min(box->size, limit))) : std::string();
}

// The boxes inside a sample description's bytes: type and contents, up to one that runs past
// the end.
void descriptionBoxes(std::string_view d, std::vector<std::pair<std::string, std::string>>& out)
{
    size_t pos = 0;
    while (pos + 8 <= d.size()) {
        uint64_t size = 0;
        be(d, pos, 4, size);
        size_t header = 8;
        if (size == 1) {
            if (!be(d, pos + 8, 8, size))
                return;
            header = 16;
        } else if (size == 0) {
            size = d.size() - pos;
        }
        if (size < header || size > d.size() - pos)
            return;
        out.emplace_back(std::string(d.substr(pos + 4, 4)),
                         std::string(d.substr(pos + header, size_t(size - header))));
        pos += size_t(size);
    }
}

// A table box: its entry count, after the version and flags, checked to fit the box with
// `header` more bytes before the entries.
bool tableCount(const ByteSource& file, const std::optional<Box>& box, uint64_t header,
                uint64_t entrySize, uint64_t& count)
{
    if (!box || !be(boxStart(file, box, 8), 4, 4, count))
        return false;
    return box->size >= 8 + header && (box->size - 8 - header) / entrySize >= count;
}

// Places every sample in its chunk: the furthest byte the chunks reach, and whether the chunk
// table, the runs of samples per chunk and the sizes place each sample once.
void placeSamples(const ByteSource& file, const Box& offsets, uint64_t offsetWidth,
                  const Box& sizes, Mp4Track& t)
{
    TableReader chunkAt(file, offsets.body + 8, offsetWidth, t.chunkCount);
    TableReader sizeOf(file, sizes.body + 12, 4, t.constantSize ? 0 : t.sampleCount);
    uint64_t sample = 0;
    uint64_t nextChunk = 1; // the chunk `chunkAt` gives next
    t.tablesAddUp = false;
    t.dataEnd = 0;
    for (size_t run = 0; run < t.stsc.size(); ++run) {
        const uint64_t firstChunk = t.stsc[run][0];
        const uint64_t lastChunk = run + 1 < t.stsc.size() ? t.stsc[run + 1][0] - 1 : t.chunkCount;
        const uint64_t perChunk = t.stsc[run][1];
        for (uint64_t chunk = firstChunk; chunk <= lastChunk; ++chunk) {
            if (chunk > t.chunkCount)
                return;
            uint64_t offset = 0;
            for (; nextChunk <= chunk; ++nextChunk) {
                if (!be(chunkAt.next(), 0, size_t(offsetWidth), offset))
                    return;
            }
            if (perChunk > t.sampleCount - sample)
                return;
            uint64_t bytes = 0;
            if (t.constantSize) {
                bytes = saturatingProduct(perChunk, t.constantSize);
            } else {
                for (uint64_t k = 0; k < perChunk; ++k) {
                    uint64_t one = 0;
                    if (!be(sizeOf.next(), 0, 4, one))
                        return;
                    if (sample == 0 && k == 0)
                        t.firstSampleSize = one;
                    bytes += one;
                }
            }
            if (sample == 0 && perChunk > 0) {
                t.firstSampleOffset = offset;
                if (t.constantSize)
                    t.firstSampleSize = t.constantSize;
            }
            sample += perChunk;
            t.dataEnd = std::max(t.dataEnd, saturatingAdd(offset, bytes));
        }
    }
    t.tablesAddUp = sample == t.sampleCount;
}

bool readTrack(const ByteSource& file, const Box& trak, Mp4Track& t, uint64_t& runsLeft)
{
    std::vector<Box> trakBoxes;
    if (!childBoxes(file, trak.body, trak.body + trak.size, trakBoxes))
        return false;
    const std::vector<Box> mdia = childrenOf(file, trakBoxes, "mdia");
    const std::string hdlr = boxStart(file, childBox(mdia, "hdlr"), 12);
    const std::string mdhd = boxStart(file, childBox(mdia, "mdhd"), 32);
    if (hdlr.size() < 12 || mdhd.size() < 4)
        return false;
    t.handler = hdlr.substr(8, 4);
    const bool wideHeader = mdhd[0] == 1;
    if (!be(mdhd, wideHeader ? 20 : 12, 4, t.timescale) || t.timescale == 0 ||
        !be(mdhd, wideHeader ? 24 : 16, wideHeader ? 8 : 4, t.declaredDuration))
        return false;
    if (t.handler != "vide" && t.handler != "soun")
        return true;

    const std::string tkhd = boxStart(file, childBox(trakBoxes, "tkhd"), 96);
    const size_t matrixAt = !tkhd.empty() && tkhd[0] == 1 ? 52 : 40;
    if (tkhd.size() < matrixAt + 44)
        return false;
    t.matrix = tkhd.substr(matrixAt, 36);
    t.displaySize = tkhd.substr(matrixAt + 36, 8);

    if (const std::optional<Box> elstBox = childBox(childrenOf(file, trakBoxes, "edts"), "elst")) {
        const std::string elst = boxStart(file, elstBox, 28);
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

    const std::vector<Box> stbl = childrenOf(file, childrenOf(file, mdia, "minf"), "stbl");
    if (stbl.empty())
        return false;
    uint64_t n = 0;
    const std::optional<Box> stsdBox = childBox(stbl, "stsd");
    if (!stsdBox || stsdBox->size > kMaxDescription)
        return false;
    const std::string stsd = boxStart(file, stsdBox, kMaxDescription);
    if (!be(stsd, 4, 4, n) || n == 0 || stsd.size() < 16)
        return false;
    t.sampleDescriptions = int(std::min<uint64_t>(n, 1000));
    {
        uint64_t entrySize = 0;
        be(stsd, 8, 4, entrySize);
        if (entrySize < 16 || entrySize > stsd.size() - 8)
            return false;
        const std::string_view entry = std::string_view(stsd).substr(16, size_t(entrySize - 8));
        t.entryType = stsd.substr(12, 4);
        // Visual entries keep their boxes after 78 bytes of fields, sound entries (version 0)
        // after 28.
        const size_t fields = t.handler == "vide" ? 78 : 28;
        if (entry.size() >= fields) {
            t.entryFields = std::string(entry.substr(0, fields));
            descriptionBoxes(entry.substr(fields), t.entryBoxes);
        }
    }

    // The runs of the tables, within what is kept for the whole movie.
    const auto takeRuns = [&](uint64_t count) {
        if (count > runsLeft)
            return false;
        runsLeft -= count;
        return true;
    };
    const std::optional<Box> sttsBox = childBox(stbl, "stts");
    if (!tableCount(file, sttsBox, 0, 8, n) || !takeRuns(n))
        return false;
    {
        TableReader entries(file, sttsBox->body + 8, 8, n);
        t.stts.reserve(size_t(n));
        for (uint64_t i = 0; i < n; ++i) {
            const std::string_view e = entries.next();
            uint64_t count = 0, delta = 0;
            if (!be(e, 0, 4, count) || !be(e, 4, 4, delta))
                return false;
            t.stts.emplace_back(count, delta);
        }
    }
    if (const std::optional<Box> cttsBox = childBox(stbl, "ctts")) {
        if (!tableCount(file, cttsBox, 0, 8, n) || !takeRuns(n))
            return false;
        TableReader entries(file, cttsBox->body + 8, 8, n);
        t.ctts.reserve(size_t(n));
        for (uint64_t i = 0; i < n; ++i) {
            const std::string_view e = entries.next();
            uint64_t count = 0, offset = 0;
            if (!be(e, 0, 4, count) || !be(e, 4, 4, offset))
                return false;
            t.ctts.emplace_back(count, int64_t(int32_t(uint32_t(offset))));
        }
    }
    const std::optional<Box> stszBox = childBox(stbl, "stsz");
    const std::string stsz = boxStart(file, stszBox, 12);
    if (!be(stsz, 4, 4, t.constantSize) || !be(stsz, 8, 4, t.sampleCount))
        return false;
    if (t.constantSize == 0 && (stszBox->size - 12) / 4 < t.sampleCount)
        return false;
    const std::optional<Box> stscBox = childBox(stbl, "stsc");
    if (!tableCount(file, stscBox, 0, 12, n) || n == 0 || !takeRuns(n))
        return false;
    {
        TableReader entries(file, stscBox->body + 8, 12, n);
        t.stsc.reserve(size_t(n));
        for (uint64_t i = 0; i < n; ++i) {
            const std::string_view e = entries.next();
            uint64_t first = 0, perChunk = 0;
            if (!be(e, 0, 4, first) || !be(e, 4, 4, perChunk))
                return false;
            if (first == 0 || (!t.stsc.empty() && first <= t.stsc.back()[0]))
                return false;
            t.stsc.push_back({first, perChunk});
        }
    }
    const std::optional<Box> stco = childBox(stbl, "stco");
    const std::optional<Box> offsets = stco ? stco : childBox(stbl, "co64");
    const uint64_t width = stco ? 4 : 8;
    if (!tableCount(file, offsets, 0, width, t.chunkCount))
        return false;
    placeSamples(file, *offsets, width, *stszBox, t);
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
    return t.tablesAddUp && t.dataEnd <= fileSize;
}

namespace {

// Walks the samples in stretches that share one duration and one composition offset:
// `visit(pts, duration, count)` for each, the samples of a stretch following each other by
// `duration`. False when the time tables do not cover the samples, or the times run past
// what a 64-bit count of ticks holds.
template <typename Visit>
bool forEachStretch(const Mp4Track& t, std::optional<uint64_t> lastDuration, Visit&& visit)
{
    uint64_t counted = 0;
    for (const auto& [count, delta] : t.stts)
        counted = saturatingAdd(counted, count);
    if (counted != t.sampleCount || t.sampleCount == 0)
        return false;
    constexpr int64_t kLimit = int64_t(1) << 62;
    if (t.mediaTime > kLimit)
        return false;
    int64_t dts = 0;
    size_t cttsRun = 0;
    uint64_t cttsLeft = t.ctts.empty() ? 0 : t.ctts[0].first;
    uint64_t done = 0;
    for (const auto& [count, delta] : t.stts) {
        uint64_t left = count;
        while (left > 0) {
            // The last sample of the track, when its duration is replaced, goes on its own.
            const bool last = lastDuration && done + left == t.sampleCount;
            uint64_t take = last && left > 1 ? left - 1 : left;
            uint64_t duration = last && left == 1 ? *lastDuration : delta;
            int64_t offset = 0;
            if (!t.ctts.empty()) {
                while (cttsLeft == 0 && cttsRun + 1 < t.ctts.size())
                    cttsLeft = t.ctts[++cttsRun].first;
                if (cttsLeft == 0)
                    return false;
                take = std::min(take, cttsLeft);
                cttsLeft -= take;
                offset = t.ctts[cttsRun].second;
            }
            if (duration > uint64_t(kLimit) || saturatingProduct(take, duration) > uint64_t(kLimit))
                return false;
            const int64_t span = int64_t(take * duration);
            if (dts > kLimit - span)
                return false;
            visit(dts + offset - t.mediaTime, int64_t(duration), take);
            dts += span;
            left -= take;
            done += take;
        }
    }
    return true;
}

} // namespace

std::optional<Mp4Span> presentationSpan(const Mp4Track& t, std::optional<uint64_t> lastDuration)
{
    Mp4Span span{INT64_MAX, INT64_MIN, 0};
    const bool covered =
        forEachStretch(t, lastDuration, [&](int64_t pts, int64_t duration, uint64_t count) {
            span.start = std::min(span.start, pts);
            span.end = std::max(span.end, pts + duration * int64_t(count));
            span.samples += count;
        });
    if (!covered)
        return std::nullopt;
    return span;
}

bool forEachSample(const Mp4Track& t, const std::function<void(const Mp4Sample&)>& visit)
{
    if (t.sampleCount > kMaxWalkedSamples)
        return false;
    return forEachStretch(t, std::nullopt, [&](int64_t pts, int64_t duration, uint64_t count) {
        for (uint64_t k = 0; k < count; ++k)
            visit({pts + int64_t(k) * duration, duration});
    });
}

std::optional<Mp4Movie> readMp4Movie(const ByteSource& file)
{
    const uint64_t fileSize = file.size();
    uint64_t pos = 0;
    std::optional<Box> movie;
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
            if (movie || size - header > kMaxMovieBox || size > fileSize - pos)
                return std::nullopt;
            movie = Box{type, pos + header, size - header};
        }
        if (size > fileSize - pos)
            break; // a last box cut short; the samples' check tells what is missing
        pos += size;
    }
    std::vector<Box> boxes;
    if (!movie || !childBoxes(file, movie->body, movie->body + movie->size, boxes) ||
        childBox(boxes, "mvex"))
        return std::nullopt;

    Mp4Movie m;
    const std::string mvhd = boxStart(file, childBox(boxes, "mvhd"), 24);
    const bool wide = !mvhd.empty() && mvhd[0] == 1;
    if (mvhd.size() < 4 || !be(mvhd, wide ? 20 : 12, 4, m.timescale) || m.timescale == 0 ||
        !be(mvhd, 4, wide ? 8 : 4, m.creationTime))
        return std::nullopt;
    uint64_t runsLeft = kMaxRuns;
    int index = 0;
    for (const Box& b : boxes) {
        if (b.type != "trak")
            continue;
        Mp4Track t;
        t.index = index++;
        if (!readTrack(file, b, t, runsLeft))
            return std::nullopt;
        m.tracks.push_back(std::move(t));
    }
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

std::string lengthText(double seconds)
{
    char buf[64];
    if (seconds < 100)
        std::snprintf(buf, sizeof buf, "%.2f s", seconds);
    else if (seconds < 7200)
        std::snprintf(buf, sizeof buf, "%.1f minutes", seconds / 60);
    else
        std::snprintf(buf, sizeof buf, "%.1f hours", seconds / 3600);
    return buf;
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

namespace {

// How the track's samples lie in time, checked against its media header. Where the time
// table claims more than the header by more than two frames, the samples' own durations
// decide: when none lasts much longer than the track's usual one, the table stands (the
// header is what is wrong); a last sample said to last far longer is given what the header
// leaves it, else a usual frame (as FFmpeg's reader does); a longer one before it (the times
// jump ahead within the track) makes the file damaged.
struct TrackTiming
{
    std::optional<Mp4Span> span;
    std::string damage;
};

TrackTiming trackTiming(const Mp4Track& t)
{
    TrackTiming out;
    uint64_t frame = 0; // the duration of the longest run: the track's usual one
    uint64_t longest = 0;
    size_t lastRun = 0; // the run that holds the last sample
    for (size_t i = 0; i < t.stts.size(); ++i) {
        if (t.stts[i].first > longest) {
            longest = t.stts[i].first;
            frame = t.stts[i].second;
        }
        if (t.stts[i].first > 0)
            lastRun = i;
    }
    const uint64_t lastDelta = t.stts.empty() ? 0 : t.stts[lastRun].second;
    // A sample may last up to this long and still count whole.
    const uint64_t cap = saturatingProduct(16, std::max<uint64_t>(frame, 1));
    uint64_t claimed = 0;   // what the time table adds up to
    uint64_t supported = 0; // the same with every sample held to `cap`
    uint64_t largest = 0;   // the longest sample before the last
    for (size_t i = 0; i < t.stts.size(); ++i) {
        const auto [count, delta] = t.stts[i];
        claimed = saturatingAdd(claimed, saturatingProduct(count, delta));
        supported = saturatingAdd(supported, saturatingProduct(count, std::min(delta, cap)));
        if (count > 0 && (i < lastRun || count > 1))
            largest = std::max(largest, delta);
    }
    const uint64_t header = t.declaredDuration;
    const bool headerKnown = header > 0 && header != 0xFFFFFFFFu && header != UINT64_MAX;
    const uint64_t slack = 2 * std::max<uint64_t>(frame, 1);
    std::optional<uint64_t> lastDuration;
    if (headerKnown && claimed > saturatingAdd(header, slack) &&
        claimed > saturatingAdd(supported, slack)) {
        const uint64_t before = claimed - lastDelta;
        const uint64_t beforeSupported = supported - std::min(lastDelta, cap);
        if (before > saturatingAdd(beforeSupported, slack)) {
            const double scale = double(t.timescale);
            const bool video = t.handler == "vide";
            out.damage = std::string("one of its ") + (video ? "pictures" : "sound packets") +
                         " is said to last " + lengthText(double(largest) / scale) +
                         ", where its header gives all of them " +
                         lengthText(double(header) / scale);
            return out;
        }
        lastDuration = header > before && header - before <= cap ? header - before
                                                                 : std::min(lastDelta, frame);
    }
    out.span = presentationSpan(t, lastDuration);
    return out;
}

} // namespace

IndexReading mp4Index(const ByteSource& file)
{
    IndexReading out;
    const std::optional<Mp4Movie> movie = readMp4Movie(file);
    if (!movie)
        return out;
    const auto count = [&](const char* handler) {
        return std::count_if(movie->tracks.begin(), movie->tracks.end(),
                             [&](const Mp4Track& t) { return t.handler == handler; });
    };
    if (count("vide") != 1 || count("soun") > 1)
        return out;

    PacketEnds ends;
    for (const Mp4Track& t : movie->tracks) {
        if (t.handler != "vide" && t.handler != "soun")
            continue;
        if (!samplesWithin(t, file.size()))
            return out;
        const TrackTiming timing = trackTiming(t);
        if (!timing.damage.empty()) {
            out.damage = timing.damage;
            return out;
        }
        if (!timing.span)
            return out;
        const Mp4Span& span = *timing.span;
        if (span.end <= 0)
            return out;
        const bool video = t.handler == "vide";
        // The picture must start at 0; the sound's priming (before 0) is skipped by the reader.
        if (video ? span.start != 0 : span.start > 0)
            return out;
        if (editEndsEarly(*movie, t, span.end))
            return out;
        (video ? ends.video : ends.audio) = double(span.end) / double(t.timescale);
        if (video)
            ends.videoPackets = long(span.samples);
    }
    out.ends = ends;
    return out;
}

// ---- AVI ----

IndexReading aviIndex(const ByteSource& file)
{
    IndexReading out;
    const uint64_t fileSize = file.size();
    const std::string riff = file.read(0, 12);
    uint64_t riffSize = 0;
    if (riff.size() != 12 || riff.compare(0, 4, "RIFF") != 0 || riff.compare(8, 4, "AVI ") != 0 ||
        !le(riff, 4, 4, riffSize))
        return out;
    const uint64_t riffEnd = 8 + riffSize;
    // A second RIFF (an OpenDML file past 1 GB) holds packets the first index does not list.
    if (riffEnd > fileSize || fileSize - riffEnd >= 12)
        return out;

    std::string header;
    uint64_t indexAt = 0, indexSize = 0;
    uint64_t moviFourcc = 0, moviEnd = 0;
    // A file of millions of tiny chunks is left to ffprobe rather than walked here.
    int chunks = 0;
    for (uint64_t pos = 12; pos + 8 <= riffEnd;) {
        if (++chunks > 100000)
            return out;
        const std::string chunk = file.read(pos, 12);
        uint64_t size = 0;
        if (!le(chunk, 4, 4, size))
            return out;
        const std::string id = chunk.substr(0, 4);
        const uint64_t end = pos + 8 + size + (size & 1);
        if (pos + 8 + size > riffEnd)
            return out;
        if (id == "LIST" && chunk.size() == 12) {
            const std::string kind = chunk.substr(8, 4);
            if (kind == "hdrl") {
                if (size < 4 || size > kMaxAviHeader)
                    return out;
                header = file.read(pos + 12, size_t(size - 4));
            } else if (kind == "movi") {
                moviFourcc = pos + 8;
                moviEnd = pos + 8 + size;
            }
        } else if (id == "idx1") {
            if (size > kMaxAviIndex)
                return out;
            indexAt = pos + 8;
            indexSize = size;
        }
        pos = end;
    }
    if (header.empty() || moviFourcc == 0 || indexSize < 16)
        return out;

    struct Stream
    {
        bool video = false;
        bool audio = false;
        uint64_t scale = 0, rate = 0, start = 0, sampleSize = 0;
        uint64_t packets = 0, bytes = 0;
    };
    std::vector<Stream> streams;
    uint64_t framePeriod = 0; // the main header's, in microseconds; 0 when not given
    // The main header ("avih") and the streams' headers: each "strl" list holds a "strh".
    for (size_t pos = 0; pos + 12 <= header.size();) {
        uint64_t size = 0;
        le(header, pos + 4, 4, size);
        if (size < 4 || size > header.size() - pos - 8)
            return out;
        if (header.compare(pos, 4, "avih") == 0) {
            le(header, pos + 8, 4, framePeriod);
        } else if (header.compare(pos, 4, "LIST") == 0 && header.compare(pos + 8, 4, "strl") == 0) {
            const std::string_view list = std::string_view(header).substr(pos + 12, size - 4);
            if (list.size() < 8 + 48 || list.substr(0, 4) != "strh")
                return out;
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
        return out;

    // Index offsets count from the "movi" identifier or from the file's start: told by the
    // chunk the first entry names.
    const auto chunkAt = [&](uint64_t at, std::string_view id) {
        const std::string head = file.read(at, 4);
        return head == id;
    };
    const std::string first = file.read(indexAt, 16);
    uint64_t firstOffset = 0;
    if (!le(first, 8, 4, firstOffset))
        return out;
    const std::string_view firstId = std::string_view(first).substr(0, 4);
    uint64_t base = 0;
    if (chunkAt(moviFourcc + firstOffset, firstId))
        base = moviFourcc;
    else if (!chunkAt(firstOffset, firstId))
        return out;

    uint64_t lastVideo = 0;
    std::string lastVideoId;
    TableReader entries(file, indexAt, 16, indexSize / 16);
    for (uint64_t k = 0; k < indexSize / 16; ++k) {
        const std::string_view entry = entries.next();
        if (entry.size() != 16)
            return out;
        const std::string_view id = entry.substr(0, 4);
        uint64_t offset = 0, size = 0;
        le(entry, 8, 4, offset);
        le(entry, 12, 4, size);
        if (id == "rec " || id.substr(0, 2) == "ix")
            continue;
        if (id[0] < '0' || id[0] > '9' || id[1] < '0' || id[1] > '9')
            return out;
        const size_t number = size_t(id[0] - '0') * 10 + size_t(id[1] - '0');
        if (number >= streams.size())
            return out;
        const uint64_t where = base + offset;
        // Every packet the index lists lies inside the movie list, within the file.
        if (where < moviFourcc || where + 8 + size > moviEnd)
            return out;
        Stream& s = streams[number];
        ++s.packets;
        s.bytes += size;
        if (s.video) {
            lastVideo = where;
            lastVideoId = std::string(id);
        }
    }
    if (lastVideoId.empty() || !chunkAt(lastVideo, lastVideoId))
        return out;

    PacketEnds ends;
    double period = 0; // the picture's, as its stream header gives it
    for (const Stream& s : streams) {
        if (!s.video && !s.audio)
            continue;
        if (s.scale == 0 || s.rate == 0 || s.start != 0)
            return out;
        const double unit = double(s.scale) / double(s.rate);
        if (s.video) {
            ends.video = double(s.packets) * unit;
            ends.videoPackets = long(s.packets);
            period = unit;
        } else if (s.packets > 0) {
            ends.audio = s.sampleSize == 0 ? double(s.packets) * unit
                                           : double(s.bytes) / double(s.sampleSize) * unit;
        }
    }
    if (ends.video <= 0)
        return out;
    // The picture's rate is FFmpeg's clock for its packets. Where the main header's frame period
    // gives the pictures another length by more than two frames, the rate stands only when the
    // sound bears it out (a main header written carelessly); else the file cannot be timed.
    if (framePeriod > 0) {
        const double mainPeriod = double(framePeriod) / 1e6;
        const double byHeader = double(ends.videoPackets) * mainPeriod;
        const double slack =
            2 * std::min(period, mainPeriod) + 0.01 * std::min(ends.video, byHeader);
        const bool soundAgrees =
            ends.audio > 0 && std::abs(ends.audio - ends.video) <= std::max(1.0, 0.1 * ends.video);
        if (std::abs(ends.video - byHeader) > slack && !soundAgrees) {
            char rate[96];
            std::snprintf(rate, sizeof rate, "%.6g pictures a second", 1.0 / period);
            if (period > 1)
                std::snprintf(rate, sizeof rate, "one picture in %.0f s", period);
            out.damage = "its picture's rate (" + std::string(rate) + ") gives its " +
                         std::to_string(ends.videoPackets) + " pictures " + lengthText(ends.video) +
                         ", where its main header gives them " + lengthText(byHeader);
            return out;
        }
    }
    out.ends = ends;
    return out;
}

IndexReading readIndex(const std::string& path)
{
    const FileSource file(path);
    if (!file.valid())
        return {};
    const std::string head = file.read(0, 12);
    if (head.size() == 12 && head.compare(0, 4, "RIFF") == 0 && head.compare(8, 4, "AVI ") == 0)
        return aviIndex(file);
    if (head.size() >= 8) {
        const std::string type = head.substr(4, 4);
        if (type == "ftyp" || type == "moov" || type == "mdat" || type == "wide" ||
            type == "free" || type == "skip")
            return mp4Index(file);
    }
    return {};
}

std::optional<PacketEnds> indexedStreamEnds(const std::string& path)
{
    return readIndex(path).ends;
}

} // namespace encoder
