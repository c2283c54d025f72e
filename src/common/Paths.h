#pragma once

#include <QString>
#include <QStringList>

class Platform;
class QWidget;

// Appends one "/" when the text does not already end in one; nothing else is normalised.
QString AddTrailingBackslash(const QString& path);

// The text cut before its last "." (searched over the whole text, folders included), or the
// whole text when it has no ".". ".avi" gives the empty text.
QString RemoveFileExt(const QString& name);

// The extension of a path: from the last "." after the last "/", dot included, or empty.
QString ExtractFileExt(const QString& path);

// Folds the ASCII letters A-Z to lower case and nothing else.
QString LowerAscii(const QString& text);

// Whether two extensions are equal after folding A-Z to lower case.
bool SameExtension(const QString& a, const QString& b);

// The file name of a path, without its folder.
QString ExtractFileName(const QString& path);

// The folder of a path, with its trailing "/" ("" when the path has none).
QString ExtractFilePath(const QString& path);

// The path as a whole path from the root, taken from the working folder when relative, with
// "." and ".." and doubled "/" taken out.
QString absoluteCleanPath(const QString& path);

// The desktop's folder picker, owned by owner. Returns true and the chosen folder (without a
// trailing "/" except for the root) when confirmed; false and an empty path on cancel. The
// picker opens in startFolder when that is set and exists.
bool BrowseForFolder(Platform& platform, QWidget* owner, const QString& title, QString& folder,
                     const QString& startFolder = QString());
