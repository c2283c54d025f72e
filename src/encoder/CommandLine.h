#pragma once
// Reads the encoder's arguments, in MEncoder's syntax, into EncoderSettings. Every option
// applies to the whole run wherever it stands; a second -lavcopts adds to the first.

#include "EncoderSettings.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace encoder {

struct ParseResult
{
    EncoderSettings settings;
    std::string error; // empty on success

    bool ok() const { return error.empty(); }
};

ParseResult parseCommandLine(const std::vector<std::string>& args);

// LAME's constant bitrates in kbit/s for a sample rate (MPEG-1 from 32000 Hz, MPEG-2 and 2.5
// below); all of them for 0.
const std::vector<int>& lameBitrates(int sampleRate = 0);

// Number forms of the command line, exposed for their own tests.
std::optional<long> parseWholeNumber(std::string_view text);
// "16:9", "16/9" or a decimal such as "1.7778".
std::optional<Rational> parseRatio(std::string_view text);
// "30", "29.97" or "30000/1001"; decimals close to an NTSC rate become that rate.
std::optional<Rational> parseFrameRate(std::string_view text);

} // namespace encoder
