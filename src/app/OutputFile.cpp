/*
 * Works out where the joined video goes by default, what its name becomes when the profile's
 * extension changes, and how the save dialog for it is set up. defaultOutputFolder is the base for
 * defaultOutputFile, and it is the last choice of folder in outputFileDialog. outputFileDialog
 * builds its filter with outputDialogFilter. outputFileForType uses knownVideoExtensions to decide
 * whether an extension is replaced or kept with the new one added.
 */
#include "app/OutputFile.h"

#include "common/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString defaultOutputFolder()
{
    // On Linux the movies location is the XDG user folder VIDEOS (~/Videos unless the user's
    // user-dirs.dirs says otherwise); Qt names it even when it does not exist.
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    // writableLocation can name a folder that does not exist yet, so the home folder is used in
    // that case.
    if (!videos.isEmpty() && QFileInfo(videos).isDir())
        return QDir::cleanPath(videos);
    return QDir::cleanPath(QDir::homePath());
}

QString defaultOutputFile(const QString& outputExt)
{
    // For example, ".mp4" gives "<folder>/joined.mp4", and an empty extension gives
    // "<folder>/joined.avi".
    const QString ext = outputExt.isEmpty() ? QStringLiteral(".avi") : outputExt;
    return AddTrailingBackslash(defaultOutputFolder()) + QStringLiteral("joined") + ext;
}

QStringList knownVideoExtensions()
{
    return {QStringLiteral(".avi"),  QStringLiteral(".mpg"), QStringLiteral(".mpeg"),
            QStringLiteral(".mp4"),  QStringLiteral(".m4v"), QStringLiteral(".wmv"),
            QStringLiteral(".mov"),  QStringLiteral(".vob"), QStringLiteral(".asf"),
            QStringLiteral(".flv"),  QStringLiteral(".mkv"), QStringLiteral(".webm"),
            QStringLiteral(".ogv"),  QStringLiteral(".3gp"), QStringLiteral(".ts"),
            QStringLiteral(".m2ts"), QStringLiteral(".mts"), QStringLiteral(".divx")};
}

QString outputFileForType(const QString& path, const QString& outputExt, const QStringList& known)
{
    if (outputExt.isEmpty() || ExtractFileName(path).isEmpty())
        return path;
    const QString ext = ExtractFileExt(path);
    if (SameExtension(ext, outputExt))
        return path;
    // Only an extension in known is cut off. For "joined.mp4", ext ".mp4" has size 4, so left(10 -
    // 4) gives "joined", and ".avi" is then added.
    for (const QString& video : known) {
        // An empty ext means the name has no extension, so it falls through to the append below.
        if (!ext.isEmpty() && SameExtension(ext, video))
            return path.left(path.size() - ext.size()) + outputExt;
    }
    return path + outputExt;
}

QString outputDialogFilter(const QStringList& types, const QString& firstExt)
{
    QStringList ordered = types;
    if (!firstExt.isEmpty()) {
        // Any entry that matches firstExt is removed before the lowered firstExt is put first, so
        // it appears only once. For example, {".avi", ".mp4"} with ".MP4" becomes {".mp4",
        // ".avi"}.
        ordered.removeIf([&](const QString& type) { return SameExtension(type, firstExt); });
        ordered.prepend(LowerAscii(firstExt));
    }
    QString filter;
    for (const QString& ext : std::as_const(ordered)) {
        // Each type is expected to start with ".". For example, ".mp4" becomes "MP4 Files
        // (*.mp4)|*.mp4|".
        filter += ext.mid(1).toUpper() + QStringLiteral(" Files (*") + ext + QStringLiteral(")|*") +
                  ext + QLatin1Char('|');
    }
    return filter + QStringLiteral("All Files (*.*)|*.*");
}

FileDialogSpec outputFileDialog(const QStringList& types, const QString& outputText,
                                const QString& outputExt, const QString& lastFolder)
{
    FileDialogSpec dialog;
    dialog.filter = outputDialogFilter(types, outputExt);
    dialog.filterIndex = 1;
    // ".MKV" becomes "mkv". With no profile, "avi" matches defaultOutputFile's ".avi".
    dialog.defaultExt = outputExt.isEmpty() ? QStringLiteral("avi") : LowerAscii(outputExt.mid(1));
    const QString folder = ExtractFilePath(outputText);
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        dialog.directory = QDir::cleanPath(folder);
    else if (!lastFolder.isEmpty() && QFileInfo(lastFolder).isDir())
        dialog.directory = QDir::cleanPath(lastFolder);
    else
        dialog.directory = defaultOutputFolder();
    dialog.fileName = ExtractFileName(outputText);
    return dialog;
}
