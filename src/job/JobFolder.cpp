#include "job/JobFolder.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr char kNamePrefix[] = "plaitwell-job-";
constexpr char kLockName[] = ".lock";
// A folder can vanish between being made and being locked (a program starting at that moment
// takes it for an abandoned one); a new one is made then, this many times at most.
constexpr int kCreateAttempts = 5;

// Closes a descriptor once, whatever happens on the way.
class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// The names in an open folder, without "." and "..".
std::vector<std::string> namesIn(int folderFd)
{
    std::vector<std::string> names;
    const int copy = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return names;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return names;
    }
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// Removes the files of a locked job folder, the lock file last. Entries that are folders stay
// (we never make any), and so, then, does the folder.
void removeFiles(int folderFd)
{
    for (const std::string& name : namesIn(folderFd)) {
        if (name != kLockName)
            ::unlinkat(folderFd, name.c_str(), 0);
    }
    ::unlinkat(folderFd, kLockName, 0);
}

// Takes the lock of a job folder without waiting. The lock is ours only while the lock file
// is still in the folder: whoever removes a folder holds its lock and unlinks the lock file
// before letting go, so a lock won on an unlinked file guards nothing.
bool lockHeld(int lockFd)
{
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0)
        return false;
    struct stat info = {};
    return ::fstat(lockFd, &info) == 0 && info.st_nlink > 0;
}

} // namespace

std::unique_ptr<JobFolder> JobFolder::create(const QString& parent)
{
    const QByteArray parentPath = QFile::encodeName(parent);
    if (parentPath.isEmpty())
        return nullptr;
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        std::string path = parentPath.toStdString();
        if (path.back() != '/')
            path += '/';
        path += kNamePrefix;
        path += "XXXXXX";
        if (!::mkdtemp(path.data()))
            return nullptr;
        Fd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.get() < 0)
            continue; // removed already by a program starting up
        Fd lock(::openat(folder.get(), kLockName,
                         O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (lock.get() < 0) {
            if (errno == ENOENT)
                continue; // the folder went before its lock file came
            ::rmdir(path.c_str());
            return nullptr;
        }
        if (!lockHeld(lock.get()))
            continue; // a program starting up holds it, and removes it
        const QString folderPath = QFile::decodeName(QByteArray::fromStdString(path + '/'));
        return std::unique_ptr<JobFolder>(
            new JobFolder(folderPath, folder.release(), lock.release()));
    }
    return nullptr;
}

JobFolder::JobFolder(const QString& path, int folderFd, int lockFd)
    : m_path(path), m_folderFd(folderFd), m_lockFd(lockFd)
{
}

JobFolder::~JobFolder()
{
    removeFiles(m_folderFd);
    ::rmdir(QFile::encodeName(m_path).constData());
    ::close(m_folderFd);
    ::close(m_lockFd); // lets go of the lock
}

bool isJobFolderName(const QString& name)
{
    // mkdtemp puts six of these characters in place of "XXXXXX".
    static const QRegularExpression pattern(QStringLiteral("^plaitwell-job-[A-Za-z0-9]{6}$"));
    return pattern.match(name).hasMatch();
}

bool isJobFileName(const QString& name)
{
    // The lock file; each row's temporary file (0.avi, 1.avi, ...); and the hidden file the
    // encoder writes beside one before renaming it into place (".0.avi.part-" and the six
    // characters of mkstemps, then the extension again).
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\.lock|(0|[1-9][0-9]*)\\.avi|\\.(0|[1-9][0-9]*)\\.avi\\.part-[A-Za-z0-9]{6}\\.avi)$"));
    return pattern.match(name).hasMatch();
}

namespace {

// Whether an open folder is made as a job folder is made: by mkdtemp, so this user's and
// mode 0700.
bool madeAsAJobFolder(int folderFd)
{
    struct stat folder = {};
    return ::fstat(folderFd, &folder) == 0 && S_ISDIR(folder.st_mode) &&
           folder.st_uid == ::geteuid() && (folder.st_mode & 07777) == 0700;
}

// Whether an open folder holds nothing but a job's own files, each a plain file of this
// user's that nobody holds locked (the encoder locks the hidden file it writes).
bool holdsOnlyAJobsFiles(int folderFd)
{
    for (const std::string& name : namesIn(folderFd)) {
        if (!isJobFileName(QFile::decodeName(QByteArray::fromStdString(name))))
            return false;
        struct stat info = {};
        if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
            return false;
        if (name.front() == '.' && name != kLockName) {
            Fd part(
                ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (part.get() < 0 || ::flock(part.get(), LOCK_EX | LOCK_NB) != 0)
                return false; // an encoder still writes it
        }
    }
    return true;
}

// Removes the job's own files from a folder found abandoned, the lock file last. Only names a
// job makes go: anything that appeared meanwhile stays, and with it the folder.
void removeJobFiles(int folderFd)
{
    for (const std::string& name : namesIn(folderFd)) {
        if (name != kLockName && isJobFileName(QFile::decodeName(QByteArray::fromStdString(name))))
            ::unlinkat(folderFd, name.c_str(), 0);
    }
    ::unlinkat(folderFd, kLockName, 0);
}

} // namespace

int removeAbandonedJobFolders(const QString& parent)
{
    const QByteArray parentPath = QFile::encodeName(parent);
    if (parentPath.isEmpty())
        return 0;
    Fd parentFd(::open(parentPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parentFd.get() < 0)
        return 0;
    int removed = 0;
    for (const std::string& name : namesIn(parentFd.get())) {
        if (!isJobFolderName(QFile::decodeName(QByteArray::fromStdString(name))))
            continue;
        // Opened without following a link, and judged by what was opened.
        Fd folder(::openat(parentFd.get(), name.c_str(),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.get() < 0 || !madeAsAJobFolder(folder.get()))
            continue;
        // A folder without its lock file stays, an empty one too: a job's folder has one from
        // the moment it is used, while a user's own folder may look the same in every other
        // way. The lock is taken before the contents are judged, so that no job can start in
        // the folder meanwhile.
        Fd lock(::openat(folder.get(), kLockName,
                         O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat lockInfo = {};
        if (lock.get() < 0 || ::fstat(lock.get(), &lockInfo) != 0 || !S_ISREG(lockInfo.st_mode) ||
            lockInfo.st_uid != ::geteuid())
            continue;
        if (!lockHeld(lock.get()))
            continue; // in use by a running program
        if (!holdsOnlyAJobsFiles(folder.get()))
            continue;
        removeJobFiles(folder.get());
        if (::unlinkat(parentFd.get(), name.c_str(), AT_REMOVEDIR) == 0)
            ++removed;
    }
    return removed;
}
