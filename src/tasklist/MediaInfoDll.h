#pragma once

#include <QString>
#include <cstddef>

// The binding to the MediaInfo library through its C functions with wide strings
// (wchar_t is 32 bits here, so a path goes over as UTF-32).

// The library's stream kinds that the probe asks about.
enum class MediaStream : int
{
    General = 0,
    Video = 1,
};

// One library object, created with the object and deleted with it; a file still open is
// closed first. Each text the library returns lives in a buffer it reuses, so get() copies
// it before anything else is asked.
class MediaInfoDll
{
public:
    MediaInfoDll();
    ~MediaInfoDll();
    MediaInfoDll(const MediaInfoDll&) = delete;
    MediaInfoDll& operator=(const MediaInfoDll&) = delete;

    // Opens and parses the file; false when the library could not open it.
    bool open(const QString& path);
    // The text value of a parameter, looked up by name (empty when there is none).
    QString get(MediaStream stream, std::size_t streamNumber, const QString& parameter) const;
    void close();

private:
    void* m_handle = nullptr;
    bool m_open = false;
};

// What the probe reads from one file, as the library gives it.
struct MediaFacts
{
    QString durationMs; // the general "PlayTime", or "Duration" when "PlayTime" is empty
    QString width;      // of the first video stream; empty without one
    QString height;
};

// Creates a library object, opens the file, reads the general duration and the first video
// stream's width and height, closes the file and deletes the object. Anything that is not a
// regular file (a folder, a pipe, a device) is not handed to the library, whose read of it
// could block: all its facts are empty.
MediaFacts readMediaFacts(const QString& path);

// The library hands wide paths to the system through the C character type, so a path with
// letters outside ASCII opens only under a UTF-8 character type. Call this at the very start,
// before QApplication: it applies the environment's locale and, when its character type is
// not UTF-8 (as under LANG=C or LC_ALL=C), switches the character type alone to "C.UTF-8",
// in the process and in its environment (where QApplication and child processes read it).
// Returns whether it switched to UTF-8.
bool useUtf8CharacterType();
