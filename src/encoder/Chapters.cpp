/*
 * Turns input paths into chapter titles, parses the "/"-separated "-chapters" value, pairs titles
 * with seam times to build chapters, and writes them as FFmpeg's ffmetadata text. It also picks
 * the earliest usable creation time. Titles come from chapterTitleOf or parseChapterTitles and go
 * into chaptersAt, whose result chapterMetadata serialises.
 */
#include "Chapters.h"

#include <algorithm>
#include <cmath>

namespace encoder {

std::string chapterTitleOf(const std::string& path)
{
    // The folder is cut at the last "/" before the dot is looked for, so a dot in a folder name is
    // ignored. A name whose only dot comes first (".mp4") gives the empty title.
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

std::optional<std::vector<std::string>> parseChapterTitles(std::string_view value)
{
    // Every further "/" starts a new title, and empty titles are kept: "/a//b" gives "a", "", "b";
    // "/a/" gives "a", ""; "/" alone gives one empty title.
    if (value.empty() || value.front() != '/')
        return std::nullopt;
    std::vector<std::string> titles;
    size_t start = 1;
    while (true) {
        const size_t slash = value.find('/', start);
        titles.emplace_back(value.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return titles;
}

bool holdsChapters(const Container& container)
{
    return container.kind == ContainerKind::Mp4 || container.kind == ContainerKind::Mov ||
           container.kind == ContainerKind::Mkv;
}

namespace {

// ffmetadata escapes "=", ";", "#", "\" and line breaks (a carriage return too, where the
// reader would otherwise end the value) with a backslash.
std::string escaped(const std::string& text)
{
    std::string out;
    for (char ch : text) {
        if (ch == '=' || ch == ';' || ch == '#' || ch == '\\' || ch == '\n' || ch == '\r')
            out += '\\';
        out += ch;
    }
    return out;
}

} // namespace

std::string chapterMetadata(const std::vector<Chapter>& chapters)
{
    std::string text = ";FFMETADATA1\n";
    for (const Chapter& c : chapters) {
        // Seconds become whole milliseconds, to match TIMEBASE=1/1000: a start of 12.3456 s is
        // written as 12346.
        text +=
            "[CHAPTER]\nTIMEBASE=1/1000\nSTART=" + std::to_string(std::llround(c.start * 1000)) +
            "\nEND=" + std::to_string(std::llround(c.end * 1000)) + "\ntitle=" + escaped(c.title) +
            "\n";
    }
    return text;
}

std::vector<Chapter> chaptersAt(const std::vector<double>& starts, double end,
                                const std::vector<std::string>& titles)
{
    std::vector<Chapter> chapters;
    // One chapter for each pair: the count is the smaller of starts and titles, and any extra
    // entries are dropped.
    for (size_t i = 0; i < starts.size() && i < titles.size(); ++i) {
        // Each chapter ends where the next begins, and the last ends at `end`. The max keeps an
        // end from falling before its start: starts {0, 10} with end 8 make the second chapter 10
        // to 10.
        const double next = i + 1 < starts.size() ? starts[i + 1] : end;
        chapters.push_back({starts[i], std::max(starts[i], next), titles[i]});
    }
    return chapters;
}

std::string earliestCreationTime(const std::vector<std::string>& times)
{
    std::string earliest;
    for (const std::string& t : times) {
        // FFmpeg gives every creation time in one form, "YYYY-MM-DDTHH:MM:SS.ffffffZ", so
        // the texts sort as the times do. A year 1904 or 1970 is an unset clock.
        if (t.size() < 19 || t.starts_with("1904") || t.starts_with("1970"))
            continue;
        // Plain text comparison, valid because all texts share one form. The empty text means
        // nothing has been kept yet.
        if (earliest.empty() || t < earliest)
            earliest = t;
    }
    return earliest;
}

} // namespace encoder
