#pragma once

#include "common/Numbers.h"

#include <QString>
#include <QtGlobal>

#include <optional>

// Turning the encoder's output into progress. The runner reads the output in chunks (one
// successful read each, at most kEncoderChunkBytes bytes). The first kSilentChunks chunks of
// every run only become the latest chunk; from then on each chunk updates the stage's
// position and the two bars:
//
//     state.positionText = positionTextAfter(chunk, state.positionText);   // takePositionText
//     (conversion only: serve pending events once more)
//     BarUpdate bars = updateProgress(state, stage);
//     set each bar that bars names, then its label from the bar's own (limited) position.

// The stage that runs the encoder. They differ in how a reported position counts and in the
// bars' formulas.
enum class EncoderStage
{
    Conversion,
    Join
};

// The most bytes one read of the encoder's output takes (a 4096-byte buffer keeps a zero byte
// after the chunk).
inline constexpr qsizetype kEncoderChunkBytes = 4095;
// The first chunks of every run, numbered 0 to 19, move no bar.
inline constexpr int kSilentChunks = 20;

// Whether chunk number `index` of a run (counted from 0) updates the progress.
inline bool chunkShowsProgress(int index)
{
    return index >= kSilentChunks;
}

// The text of one chunk: its bytes up to the first zero byte, read as UTF-8.
QString chunkText(const char* data, qsizetype size);

// The position text after a chunk. When the chunk holds "Pos:", it is what follows the first
// "Pos:" up to the first "s" after it (case-sensitive), or empty when no "s" follows. A chunk
// without "Pos:" keeps the previous text, which is then parsed again.
QString positionTextAfter(const QString& chunk, const QString& previous);

// The number in a position text, in seconds: blanks before and after are allowed, the decimal
// separator is always "." (the encoder does not follow the regional settings), and an optional
// sign and exponent are accepted. Empty text, other text and numbers out of range give nothing.
std::optional<double> parsePosition(const QString& text);

// The stage's position after a parse: in the conversion a parsed value replaces it; in the
// join it replaces it only when greater, so the position only grows. Without a parsed value
// the position stays.
double nextPosition(EncoderStage stage, double position, std::optional<double> parsed);

// A bar's position for a computed percentage: rounded halves to even, then limited to the
// bar's range 0 to 100. Nothing for a value that is not a number.
std::optional<int> barPosition(double percent);

// The label beside a bar: the bar's position and "%", as "25%".
QString barLabel(int position);

// The progress values of a stage. The stage creates them and sets their start values: the
// position text is empty when the stage starts and stays from one run to the next; the
// conversion sets the position to 0 before each row, the join once.
struct ProgressState
{
    QString positionText;       // the text last taken from behind "Pos:"
    double position = 0.0;      // seconds, as the stage counts it
    double fileDuration = 0.0;  // conversion: the running row's duration
    double doneDuration = 0.0;  // conversion: the rows converted before it
    double totalDuration = 0.0; // all rows
};

// The positions the bars take; a bar whose denominator is 0 is left as it is (nothing here).
struct BarUpdate
{
    std::optional<int> current;
    std::optional<int> total;

    bool operator==(const BarUpdate&) const = default;
};

// The bars for the stage's present position:
//   conversion: current = position / file duration * 100 (when the file duration is not 0),
//               total = (done duration + position) / total duration * 100 / 2 (when the total
//               duration is not 0);
//   join:       current = position / total duration * 100, total = round(position / total
//               duration * 100 / 2) + 50 (both only when the total duration is not 0).
// Each value rounded halves to even and limited to 0..100.
BarUpdate barsFor(EncoderStage stage, const ProgressState& state);

// Takes the position text from a chunk that shows progress (see positionTextAfter).
void takePositionText(ProgressState& state, const QString& chunk);

// Parses the position text, updates the position by the stage's rule (an unparsable text
// leaves it) and gives the bars for it. Called after takePositionText for the same chunk.
BarUpdate updateProgress(ProgressState& state, EncoderStage stage);
