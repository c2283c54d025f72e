#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The rules by which inputs reach the task list, as plain functions: the supported
// extensions, the open dialog's filter, the folder scan, the order of a dialog's choice, the
// command line's list file, and the texts a probe turns into.

// The supported input extensions, lower case with their dot, in the order the filter lists
// them: the eight classic types, then the types of cameras, phones and the web.
QStringList defaultInputExtensions();

// "*" + extension + ";" for each extension, in order (a ";" after the last one too).
QString inputMaskOf(const QStringList& extensions);

// The open dialog's filter: "All Support Files(<mask>)|<mask>|", one "<EXT> Files (*<ext>)|
// *<ext>|" entry per extension, then "All Files (*.*)|*.*".
QString openDialogFilterOf(const QStringList& extensions);

// Whether the extension of fileName (from the last "." after the last "/"), with A-Z folded
// to lower case, equals one of extensions. A name without an extension is never supported.
bool isSupportedFileName(const QString& fileName, const QStringList& extensions);

// The plain files directly in folder whose names match one of the patterns of mask
// ("*.avi;*.mpg;"), without regard to letter case. Hidden files (names beginning with ".")
// and subfolders are left out; there is no descent. The names, without their folder, come
// in natural order (NaturalOrder.h), all patterns together.
QStringList folderInputNames(const QString& folder, const QString& mask);

// The other plain files directly in folder, not hidden, that match none of the patterns: the
// files a folder scan skips for their type, in natural order.
QStringList folderOtherNames(const QString& folder, const QString& mask);

// The order in which the files chosen in the open dialog are added: by file name in natural
// order, whatever order the dialog gives them in.
QStringList openDialogAddOrder(const QStringList& chosen);

// Whether the first command-line argument names a list file (extension ".tmp", any case).
bool isListFileArgument(const QString& argument);

// The paths of a list file: one per line, as UTF-8; a line's trailing carriage return (a list
// written on Windows) is dropped, and so is the empty text after a final line break.
QStringList listFileLines(const QByteArray& content);

// The paths the command line names: the lines of the ".tmp" list file given first (later
// arguments ignored, the file left as it is; none when it cannot be read or is no regular
// file, and of a file larger than kMaxSettingsFileBytes the whole lines within that bound),
// else every argument in order.
QStringList commandLinePaths(const QStringList& args);

// What the probe shows for a file.
struct ProbeTexts
{
    bool readable = false; // the file has a duration
    QString lengthText;    // the duration as time text
    QString sizeText;      // width + "x" + height, taken as the library gives them
};

// Turns the library's answers into the row's texts. durationMs is the general duration in
// milliseconds as a decimal number; when it is empty, not a number, negative or beyond any
// real media, the file is not readable and both texts stay empty.
ProbeTexts probeTextsOf(const QString& durationMs, const QString& width, const QString& height);

// The one-line notice for the files one add action skipped because they could not be read.
QString unsupportedFilesNotice(const QString& firstSkipped, int count);

// A file name's bytes as text to show: valid UTF-8 as its characters, every byte that is not
// as "%" and two hexadecimal digits ("caf\xE9.avi" shows as "caf%E9.avi").
QString shownFileName(const QByteArray& name);

// The names, shown as shownFileName() gives them, of the plain files directly in folder that
// match the patterns of mask as folderInputNames() would but whose names are not valid UTF-8:
// such a name cannot be held as text, so the file cannot be added, and the user is told of it.
QStringList undecodableInputNames(const QString& folder, const QString& mask);

// Whether a path came from bytes that were not valid UTF-8 (a command line, a list file or a
// drop turns them into replacement characters) and so names nothing that can be opened.
bool isUndecodablePath(const QString& path);
