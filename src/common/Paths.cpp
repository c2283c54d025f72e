/*
 * Small helpers over path text that treat "/" as the only separator and work on the string alone.
 * absoluteCleanPath is the exception that reads the working folder, and BrowseForFolder hands the
 * choice to the platform's picker.
 */
#include "common/Paths.h"

#include "platform/Platform.h"

#include <QDir>

QString AddTrailingBackslash(const QString& path)
{
    if (path.endsWith(QLatin1Char('/')))
        return path;
    return path + QLatin1Char('/');
}

QString RemoveFileExt(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

QString ExtractFileExt(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // The check dot < slash drops "a.b/c", whose last dot belongs to a folder. A path without any
    // "/" gives -1 for slash, so it keeps its extension.
    if (dot < 0 || dot < slash)
        return QString();
    return path.mid(dot);
}

QString LowerAscii(const QString& text)
{
    QString result = text;
    for (QChar& c : result) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return result;
}

bool SameExtension(const QString& a, const QString& b)
{
    return LowerAscii(a) == LowerAscii(b);
}

QString ExtractFileName(const QString& path)
{
    // Without a "/", lastIndexOf gives -1, so mid(0) returns the whole path and ExtractFilePath's
    // left(0) returns the empty text.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString ExtractFilePath(const QString& path)
{
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool BrowseForFolder(Platform& platform, QWidget* owner, const QString& title, QString& folder,
                     const QString& startFolder)
{
    folder = platform.browseForFolder(owner, title, startFolder);
    return !folder.isEmpty();
}

QString absoluteCleanPath(const QString& path)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}
