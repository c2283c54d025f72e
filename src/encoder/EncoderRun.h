#pragma once

#include <string>
#include <vector>

namespace encoder {

// Runs the encoder: reads the MEncoder-style arguments (without the program name), checks
// and probes the inputs, and has ffmpeg write the output while progress records go to
// standard output. Returns the exit status: 0 when the output was written whole, 1 with a
// one-line message on standard error when it was not (no partial output is left), 2 when
// SIGINT or SIGTERM stopped the run (ffmpeg is stopped first so it closes the output).
int runEncoder(const std::string& programName, const std::vector<std::string>& args);

} // namespace encoder
