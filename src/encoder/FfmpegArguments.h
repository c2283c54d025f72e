#pragma once
// Argument lists for the FFmpeg programs the encoder runs: ffprobe for each input, ffmpeg for
// the conversion or join itself, and a short trial encode for containers FFmpeg guesses.

#include "EncodePlan.h"

#include <string>
#include <vector>

namespace encoder {

// Paths are passed with FFmpeg's "file:" prefix so that names containing ":" are not taken
// for a protocol.
std::string fileUrl(const std::string& path);

std::vector<std::string> probeArguments(const std::string& input);

// Every packet's stream type, time and duration from `from` seconds on (all of them for 0),
// for measuring how far a file's data really reaches (see parsePacketStreams() in InputInfo.h).
std::vector<std::string> packetArguments(const std::string& input, double from = 0.0);

// The filter graph: each input scaled to its place in the output's frame (black around it where
// it keeps its proportions) with square pixels, brought to the
// output's constant frame rate and sample format, picture and sound cut or padded to the
// segment's length (silence where an input has no sound), then all segments concatenated.
std::string filterGraph(const EncodePlan& plan);

// Encoder options for the output streams, without inputs, graph or output file.
std::vector<std::string> codecArguments(const EncodePlan& plan);

// The whole ffmpeg command: progress on standard output ("-progress pipe:1", about 25 reports
// a second), errors only on standard error, never reading standard input. It writes
// `outputFile` (the temporary file the output is checked in), or the plan's output when empty.
// With `graphFromPipe`, ffmpeg reads the filter graph (filterGraph()) from its descriptor 3
// instead, and waits for it before it opens any input.
std::vector<std::string> ffmpegArguments(const EncodePlan& plan, const std::string& outputFile = {},
                                         bool graphFromPipe = false);

// Whether ffmpeg given the graph of `given` does the work of `measured`: the same graph but for
// the bounds on padding. The sound's may differ by 50 ms either way (it holds 0.1 s of room
// beyond the input's gap); the picture's may be up to 50 ms longer, never shorter (it holds
// only a frame or two of room). So no part is cut short, and none is padded by much more than
// its input's gap; the headers and the packets mostly disagree by a few milliseconds.
// (ffmpeg started on the headers' plan goes on where this holds; see EncoderRun.cpp.)
bool doesTheWorkOf(const EncodePlan& given, const EncodePlan& measured);

// A fraction of a second of made-up picture and sound, encoded as the plan says into
// `trialFile`: tells whether FFmpeg knows the container of an unlisted extension and whether
// it holds the plan's codecs.
std::vector<std::string> trialArguments(const EncodePlan& plan, const std::string& trialFile);

// A stopped join's part copied as it is into `outputFile` (in `format`), up to where its
// pictures end (`seconds` from its start): its chapters end there too (those that begin later
// are left out, the last is cut), and nothing of its sound lies past its pictures.
std::vector<std::string> keptPartArguments(const std::string& part, double seconds,
                                           const std::string& format,
                                           const std::string& outputFile);

// Seconds between two progress reports of ffmpeg.
constexpr double kProgressPeriod = 0.04;

} // namespace encoder
