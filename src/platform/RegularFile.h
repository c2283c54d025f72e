#pragma once

#include <QByteArray>
#include <QString>

// Reading a settings or list file that the program did not write itself. Only a regular file
// is read, and only up to a bound: a pipe would hold the start-up waiting for a writer that
// never comes, a device such as /dev/zero would be read until memory runs out. A regular file
// larger than the bound (a damaged one, with junk after its lines) is read up to the bound:
// its leading part holds what it was written for.

// The most a settings file ("Preferences.ini", a profile) or a list file is read of: 4 MiB,
// far more than any real one (a list file of 4 MiB names some 20,000 videos).
constexpr qint64 kMaxSettingsFileBytes = 4 * 1024 * 1024;

enum class FileProblem
{
    None,
    Missing,    // nothing at the path (or a folder on the way is missing)
    Folder,     // a folder, or a link to one
    NotRegular, // a pipe, socket or device, or a link to one
    TooLarge,   // a regular file larger than the bound: only its leading part is read
    Unreadable, // no permission, or a read error
};

struct RegularFileRead
{
    FileProblem problem = FileProblem::None;
    // The whole file when problem is None, its first maxBytes bytes when it is TooLarge, else
    // empty.
    QByteArray data;
};

// Reads a regular file, at most its first maxBytes bytes (links are followed). The file is
// opened without waiting (O_NONBLOCK: a pipe opens at once instead of waiting for a writer)
// and is judged by the opened descriptor (fstat), so what is read is what was judged; a file
// that grows past the bound while it is read counts as too large.
RegularFileRead readRegularFile(const QString& path, qint64 maxBytes = kMaxSettingsFileBytes);

// The lines that were read whole: the data up to and with its last line break when the file
// was read only in part (the line the bound cuts through is not whole), else all of it.
QByteArray wholeLines(const RegularFileRead& read);

// The same judgement as readRegularFile() without reading the contents.
FileProblem regularFileProblem(const QString& path, qint64 maxBytes = kMaxSettingsFileBytes);

// Whether a file stands at its path that the program cannot read whole: a pipe, a socket or
// a device (or a link to one), a file it may not read, or one larger than the bound. A
// missing file and a folder in its place are not.
inline bool isUnreadFile(FileProblem problem)
{
    return problem == FileProblem::NotRegular || problem == FileProblem::TooLarge ||
           problem == FileProblem::Unreadable;
}

// A one-sentence notice for a settings or list file at `shownPath` that was not read whole
// (isUnreadFile); empty for any other problem. `what` names the file for the user ("The
// preferences file"), `instead` says what takes the place of a file that was not read at all
// ("the default settings apply").
QString unreadFileNotice(FileProblem problem, const QString& shownPath, const QString& what,
                         const QString& instead);
