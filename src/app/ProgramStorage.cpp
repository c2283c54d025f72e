#include "app/ProgramStorage.h"

#include "common/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kProgramFolder = QStringLiteral("plaitwell/");
const QString kPreferencesFile = QStringLiteral("Preferences.ini");
const QString kTempFolder = QStringLiteral("temp/");

// The base-directory rule: a variable that is unset, empty or not an absolute path is ignored
// and the folder below the home folder is used instead.
QString baseFolder(const QString& variable, const QString& home, const QString& belowHome)
{
    if (variable.startsWith(u'/'))
        return AddTrailingBackslash(variable);
    return AddTrailingBackslash(home) + belowHome;
}

bool inSystemTree(const QString& programDir)
{
    return programDir.startsWith(QStringLiteral("/usr/")) &&
           !programDir.startsWith(QStringLiteral("/usr/local/"));
}

// Makes each missing folder on the way to folder, from the top down, private to the user.
void makePrivateFolders(const QString& folder)
{
    QStringList missing;
    for (QString at = QDir::cleanPath(folder); !at.isEmpty() && !QFileInfo::exists(at);
         at = QFileInfo(at).path()) {
        missing.prepend(at);
        if (at == QFileInfo(at).path())
            break;
    }
    for (const QString& path : std::as_const(missing)) {
        if (!QDir().mkdir(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return;
    }
}

} // namespace

ProgramStorage chooseProgramStorage(const ProgramStorageInputs& in)
{
    if (in.programDirWritable && !inSystemTree(in.programDir))
        return {in.programDir + kPreferencesFile, QString(), in.programDir + kTempFolder};

    const QString config = baseFolder(in.xdgConfigHome, in.home, QStringLiteral(".config/"));
    const QString cache = baseFolder(in.xdgCacheHome, in.home, QStringLiteral(".cache/"));
    return {config + kProgramFolder + kPreferencesFile, in.programDir + kPreferencesFile,
            cache + kProgramFolder + kTempFolder};
}

bool isFolderWritable(const QString& folder)
{
    const QByteArray native = QFile::encodeName(folder);
    struct stat info = {};
    if (::stat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return false;
    return ::access(native.constData(), W_OK | X_OK) == 0;
}

ProgramStorage currentProgramStorage(const QString& programDir)
{
    ProgramStorageInputs in;
    in.programDir = AddTrailingBackslash(programDir);
    in.programDirWritable = isFolderWritable(in.programDir);
    in.home = QDir::homePath();
    in.xdgConfigHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    in.xdgCacheHome = qEnvironmentVariable("XDG_CACHE_HOME");
    return chooseProgramStorage(in);
}

void prepareProgramStorage(const ProgramStorage& storage)
{
    if (storage.defaultPreferencesPath.isEmpty())
        return;
    makePrivateFolders(ExtractFilePath(storage.preferencesPath));
    // The job makes the temporary folder itself when it first needs it, but only below a
    // folder that exists.
    makePrivateFolders(QFileInfo(QDir::cleanPath(storage.fallbackTempDir)).path());
}
