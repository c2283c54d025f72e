#pragma once
// A join without re-encoding ("-ovc copy -oac copy"): the inputs' pictures (and, where they
// match, their sound) are copied into the output one after the other, as FFmpeg's concat
// reader lays them out.
//
// Streams can follow each other in one file only when a decoder set up for the first input
// can go on with the next: same codec, profile, level and parameter sets, frame size, sample
// aspect, pixel format, bit depth, colour tags, rotation and time base. The verdict compares
// every input with the first on those fields and names the first that differs. Sound that
// differs (codec, rate, channel layout) or is missing in some inputs does not stop the join:
// the pictures are still copied and the sound is encoded once for the whole output (AAC), with
// silence where an input has none.
//
// The seams are exact: each input starts where the pictures of the one before it end (the end
// of its last picture, so variable frame rates and late first time stamps are kept). The
// sound packets that lie before an input's pictures (its codec's priming) are left out, and
// at its end packets are kept while they bring the sound, played on, nearer to where the next
// input's sound is due. Where the sound so copied would still be more than 5 ms off its
// pictures at some seam (an input's sound shorter or longer than its pictures), or the
// container counts it in steps too coarse to place it (MP3 in AVI), it is encoded once
// instead, each input's placed against its own pictures.

#include "Codecs.h"
#include "EncoderSettings.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace encoder {

struct CopyPacket
{
    double pts = 0.0; // seconds on the file's timeline
    double duration = 0.0;
};

// One input as ffprobe describes it for a copy join.
struct CopySource
{
    std::string path;
    std::string formatName;
    double start = 0.0; // the file's start time: the origin the concat reader lays it out from

    bool hasVideo = false;
    int videoIndex = -1;
    std::map<std::string, std::string, std::less<>> video; // ffprobe's fields of the picture
    long videoPackets = 0;
    double origin = 0.0;       // where its first picture starts on the file's timeline: its seam
    double videoEnd = -1.0;    // seconds after `origin`: the end of its last picture
    double lastPicture = -1.0; // where its latest picture starts on the file's timeline
    // Its pictures carry codec parameter sets (H.264 or H.265 SPS, PPS, VPS) other than those
    // its sample description gives: a player set up from the description shows them wrongly.
    bool parameterSetsDiffer = false;

    bool hasAudio = false;
    int audioIndex = -1;
    std::map<std::string, std::string, std::less<>> audio;
    double audioStart = 0.0; // the sound's start on the file's timeline (after its priming)
    std::vector<CopyPacket> audioPackets;

    std::string creationTime; // ISO 8601, empty when the file carries none
};

// ffprobe's arguments for one input: its streams with their codec fields and parameter-set
// hashes, its format, and every packet's stream, time and duration.
std::vector<std::string> copyProbeArguments(const std::string& input);

// Reads ffprobe's "compact" output made by copyProbeArguments().
CopySource parseCopyProbe(std::string_view text, const std::string& path);

// The same output read one line at a time, as ffprobe writes it: the listing itself is never
// held, only each packet's time and duration.
class CopyProbeReader
{
public:
    explicit CopyProbeReader(std::string path);
    void line(std::string_view line);
    CopySource finish();

private:
    CopySource source_;
    std::map<int, std::vector<CopyPacket>> packets_; // by stream index, times NaN where none
    std::map<std::string, std::string, std::less<>>* lastStream_ = nullptr;
    double formatDuration_ = -1.0;
};

// An input read in-process from the tables of an MP4 or QuickTime file, for the common kind
// a phone or camera writes: one H.264 (avc1) or H.265 (hvc1) picture at a constant rate that
// starts at 0, AAC sound or none, every sample inside the file, headers that agree with the
// tables. Its packets are those ffprobe would list. `videoSignature` and `audioSignature` hold
// every stored value the verdict's fields are worked out from (parameter sets, sample
// description, pixel shape and colour boxes, display size and matrix, time scale, frame
// duration, stream order): inputs whose signatures are equal get the same fields from ffprobe,
// so they match. Nullopt for any other file, which ffprobe then reads.
struct IndexedCopySource
{
    CopySource source;
    std::string videoSignature;
    std::string audioSignature;
};
std::optional<IndexedCopySource> copySourceFromIndex(const std::string& path);

// The sources of inputs that all match, read in-process (see above); nullopt when one of them
// cannot be read so or differs from the first, in which case ffprobe reads them all and the
// verdict names what differs.
std::optional<std::vector<CopySource>>
matchingSourcesFromIndex(const std::vector<std::string>& paths);

struct CopyVerdict
{
    std::string refusal;      // why the inputs cannot be copied into one file; empty: they can
    bool encodeSound = false; // the pictures are copied, the sound encoded once (AAC)
    bool hasSound = false;    // the output has sound
    std::string summary;      // one line on what the join does, when it can be done
};

// Compares every input with the first and checks what the output's container can hold.
CopyVerdict copyVerdict(const std::vector<CopySource>& sources, const Container& container);

// Whether the output's container takes a join without re-encoding (MP4, QuickTime, Matroska).
bool copiesInto(const Container& container);

// Where each input starts on the output's timeline (seconds), and where the output ends.
std::vector<double> copySeams(const std::vector<CopySource>& sources);

// The time in the input's file that is laid at its seam: its first picture, or for MPEG
// streams and AVI its start.
double layoutOrigin(const CopySource& s);

// Where each input's laid-out time (see layoutOrigin) falls on the output's timeline, and where
// the output ends: the pictures of each input follow those before it without a gap.
std::vector<double> layoutSeams(const std::vector<CopySource>& sources);

// The concat reader's list: each input by its absolute path (or by `readPaths[i]` where given:
// a link to an input whose name a list cannot hold), with its length up to the next input's
// place (see layoutSeams).
std::string concatList(const std::vector<CopySource>& sources,
                       const std::vector<std::string>& readPaths = {});

// Whether a concat list can name the file: its reader takes a line break as the end of the
// name, whatever the quotes.
bool listCanName(const std::string& path);

// Whether an H.264 (avcC) or H.265 (hvcC) sample description holds every parameter set that
// `sample`, a picture of the stream as stored (NAL units, each after its length), carries in
// itself. Pictures without parameter sets of their own agree; so does a codec other than
// those two.
bool parameterSetsAgree(std::string_view codec, std::string_view description,
                        std::string_view sample);

// The same for the first picture of the H.264 or H.265 track of an MP4 or QuickTime file:
// false for any other file, or one whose tables cannot be read.
bool pictureParameterSetsDiffer(const std::string& path);

// The sound packets of the concatenated stream that the join leaves out (see above), as the
// expression of FFmpeg's "noise" bitstream filter ("0" when none); packets counted from 0.
std::vector<long> droppedAudioPackets(const std::vector<CopySource>& sources);

// How far the kept sound, played on from one input into the next, is from where it is due at
// the seam where it is farthest (seconds; negative: the sound comes early), and the input that
// starts there. Zero when every input's kept sound lasts as long as its pictures.
struct SoundDrift
{
    double seconds = 0.0;
    size_t input = 0;
};
SoundDrift copiedSoundDrift(const std::vector<CopySource>& sources);
std::string dropExpression(const std::vector<long>& packets);

// The copied sound, read through a concat list of its own so that no argument grows with the
// inputs or their packets. Each input's sound is laid out in a block of its own, its first
// kept packet just after the block's start, so that the packets before it (lying at the end
// of the block before) are told by their time alone; its list entry ends it after its last
// kept packet ("outpoint"). The bitstream filters leave the packets outside the blocks' first
// halves out and lay the rest one after the other from where the first is due: each input's
// packets keep their own times, and each input's sound follows on where the one before ended,
// as copiedSoundDrift() plays it.
struct CopiedSound
{
    std::string list;    // the concat reader's list
    std::string filters; // the value of "-bsf:a"
};
// The filters see the packets' times in the output's own time base for sound: milliseconds in
// Matroska, the sample rate's ticks in MP4 and QuickTime. Nullopt where the kept sound of an
// input cannot be cut by time alone (two packets at one time at its cut, or one of its
// pictures is decoded after the sound's cut, which would end its entry early); `uncut` then
// names that input.
std::optional<CopiedSound> copiedSound(const std::vector<CopySource>& sources,
                                       const Container& container,
                                       const std::vector<std::string>& readPaths = {},
                                       size_t* uncut = nullptr);

struct CopyJoinPlan
{
    std::vector<CopySource> sources;
    Container container;
    CopyVerdict verdict;
    std::vector<std::string> titles; // chapter titles, one per input
    std::string creationTime;
    // Where ffmpeg reads each input (empty: at its own path).
    std::vector<std::string> readPaths;
};

// The files a copy join's ffmpeg reads besides the inputs, written beforehand: the pictures'
// concat list, the sound's (copiedSound(); empty when the sound is not copied), the sound's
// filter graph (copyJoinGraph(); empty when it is copied) and the chapters (empty: none).
struct CopyJoinFiles
{
    std::string list;
    std::string soundList;
    std::string graph;
    std::string metadata;
};

// The graph that encodes the sound once for the whole output, each input's read by the graph
// itself and placed against its own pictures (silence for an input without sound).
std::string copyJoinGraph(const CopyJoinPlan& plan);

// A value as a filter graph takes it inside a filter's options: every character that either
// the graph or the options would take for syntax (and white space, which they trim) escaped.
std::string graphValue(const std::string& value);

// The whole ffmpeg command of a copy join, the output written to `outputFile`. Names, lists
// and graphs are in the files: the command is the same length however many inputs there are.
std::vector<std::string> copyJoinArguments(const CopyJoinPlan& plan, const CopyJoinFiles& files,
                                           const std::string& outputFile);

// The total number of pictures and the nominal frame rate of the first input.
long copyFrames(const std::vector<CopySource>& sources);
Rational copyFrameRate(const std::vector<CopySource>& sources);

} // namespace encoder
