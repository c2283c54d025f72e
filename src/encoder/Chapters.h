#pragma once
// Chapters of a joined output: one per input, titled with the input's file name without its
// extension, starting at its seam. FFmpeg reads them (and the creation time) from a small
// metadata file in its "ffmetadata" format.

#include "Codecs.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace encoder {

struct Chapter
{
    double start = 0.0; // seconds on the output's timeline
    double end = 0.0;
    std::string title;
};

// The file name of a path without its folder and without its extension ("/v/a.b.mp4" -> "a.b").
std::string chapterTitleOf(const std::string& path);

// The value of "-chapters": every title preceded by a "/" ("/first/second"). A file name holds
// no "/", so any title can be carried, and the value never looks like an option. nullopt when
// the value does not begin with "/".
std::optional<std::vector<std::string>> parseChapterTitles(std::string_view value);

// Whether the container keeps chapters (MP4, QuickTime, Matroska).
bool holdsChapters(const Container& container);

// The ffmetadata text with the chapters, times in milliseconds.
std::string chapterMetadata(const std::vector<Chapter>& chapters);

// The chapters of a join whose parts begin at `starts` (seconds) and end at `end`.
std::vector<Chapter> chaptersAt(const std::vector<double>& starts, double end,
                                const std::vector<std::string>& titles);

// The earliest of the creation times given (ISO 8601 texts as FFmpeg reports them); empty when
// none is given.
std::string earliestCreationTime(const std::vector<std::string>& times);

} // namespace encoder
