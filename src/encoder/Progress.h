#pragma once
// Progress: reading ffmpeg's "-progress" reports and writing the encoder's own status records
// in MEncoder's form, "Pos:%6.1fs %6df (%2d%%) ...", each ended by a carriage return.

#include <string>
#include <string_view>

namespace encoder {

struct ProgressState
{
    long frames = 0;
    double position = 0.0;   // seconds of output written; only grows
    long long totalSize = 0; // bytes written so far
    bool ended = false;      // ffmpeg reported "progress=end"
};

// Collects ffmpeg's key=value progress lines, which may arrive split across reads, into
// complete reports.
class ProgressReader
{
public:
    // Returns true when the text completed at least one report.
    bool feed(std::string_view text);
    const ProgressState& state() const { return state_; }

private:
    void line(std::string_view line, bool& completed);

    std::string pending_;
    ProgressState building_;
    ProgressState state_;
};

struct ProgressRecord
{
    double position = 0.0;
    long frames = 0;
    int percent = 0;
    double fps = 0.0; // frames encoded per second of wall time
    int remainingMinutes = 0;
    int predictedMegabytes = 0;
};

// The record for a state. The percentage is that of `totalDuration`, kept below 100 until
// the run has finished.
ProgressRecord makeRecord(const ProgressState& state, double totalDuration, double elapsedSeconds,
                          bool finished);

// "Pos:  12.5s    375f (25%) 98.20fps Trem:   0min   3mb\r"
std::string formatRecord(const ProgressRecord& record);

// The line of ffmpeg's error output that says what went wrong, without the "[name @ 0x...] "
// prefix; empty when there is none.
std::string ffmpegErrorLine(std::string_view errorText);

// What ffmpeg's error output says about writing the output file: the file system was full,
// over quota or the file too large, or another write, trailer or close error. ffmpeg may exit
// with status 0 after such an error, with the file cut short.
enum class WriteFault
{
    None,
    NoSpace,
    Quota,
    TooLarge,
    Other,
};
struct WriteFailure
{
    WriteFault fault = WriteFault::None;
    std::string line; // the line that told it, without its "[name @ 0x...] " prefix
};
WriteFailure findWriteFailure(std::string_view errorText);

// The first input whose decoding failed, from "Error while decoding stream #N:M: cause".
struct Undecodable
{
    int input = -1; // -1: no decoding error
    std::string cause;
};
Undecodable undecodableInput(std::string_view errorText);

} // namespace encoder
