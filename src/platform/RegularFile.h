#pragma once

#include <QByteArray>
#include <QString>

// Reading a settings or list file that the program did not write itself. Only a regular file
// is read, and only up to a bound: a pipe would hold the start-up waiting for a writer that
// never comes, a device such as /dev/zero would be read until memory runs out.

// The most a settings file ("Preferences.ini", a profile) or a list file may hold: 4 MiB, far
// more than any real one (a list file of 4 MiB names some 20,000 videos).
constexpr qint64 kMaxSettingsFileBytes = 4 * 1024 * 1024;

enum class FileProblem
{
    None,
    Missing,    // nothing at the path (or a folder on the way is missing)
    NotRegular, // a folder, pipe, socket or device, or a link to one
    TooLarge,   // larger than the bound
    Unreadable, // no permission, or a read error
};

struct RegularFileRead
{
    FileProblem problem = FileProblem::None;
    QByteArray data; // the whole file when problem is None, else empty
};

// Reads a whole regular file of at most maxBytes (links are followed). The file is opened
// without waiting (O_NONBLOCK: a pipe opens at once instead of waiting for a writer) and is
// judged by the opened descriptor (fstat), so what is read is what was judged; a file that
// grows past the bound while it is read counts as too large.
RegularFileRead readRegularFile(const QString& path, qint64 maxBytes = kMaxSettingsFileBytes);

// The same judgement without reading the contents.
FileProblem regularFileProblem(const QString& path, qint64 maxBytes = kMaxSettingsFileBytes);

// A one-sentence notice for a settings file that stands at its path but is not read: a pipe,
// a socket or a device (or a link to one), or a file larger than the bound. Empty otherwise,
// also for a folder in the file's place or a file that cannot be read, which have always read
// as a missing file without a word. `what` names the file for the user ("The preferences
// file").
QString unreadSettingsFileNotice(const QString& path, const QString& what);
