#include "platform/RegularFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FileProblem problemOf(int error)
{
    return error == ENOENT || error == ENOTDIR ? FileProblem::Missing : FileProblem::Unreadable;
}

FileProblem kindProblem(mode_t mode)
{
    if (S_ISREG(mode))
        return FileProblem::None;
    return S_ISDIR(mode) ? FileProblem::Folder : FileProblem::NotRegular;
}

// Opens a regular file for reading and checks it: the descriptor and its size, or -1 with the
// problem. A file larger than the bound is opened too, with the problem TooLarge.
int openRegular(const QString& path, qint64 maxBytes, FileProblem& problem, qint64* size = nullptr)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty()) {
        problem = FileProblem::Missing;
        return -1;
    }
    // A look first, so that nothing but a regular file is ever opened (opening some devices
    // has effects of its own); the opened descriptor is then judged again, since the name may
    // have been changed meanwhile.
    struct stat named = {};
    if (::stat(native.constData(), &named) != 0) {
        problem = problemOf(errno);
        return -1;
    }
    problem = kindProblem(named.st_mode);
    if (problem != FileProblem::None)
        return -1;
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        problem = problemOf(errno);
        return -1;
    }
    struct stat opened = {};
    if (::fstat(fd, &opened) != 0) {
        problem = FileProblem::Unreadable;
    } else {
        problem = kindProblem(opened.st_mode);
        if (problem == FileProblem::None) {
            if (opened.st_size > maxBytes)
                problem = FileProblem::TooLarge;
            if (size)
                *size = opened.st_size;
            return fd;
        }
    }
    ::close(fd);
    return -1;
}

} // namespace

RegularFileRead readRegularFile(const QString& path, qint64 maxBytes)
{
    RegularFileRead result;
    qint64 size = 0;
    const int fd = openRegular(path, maxBytes, result.problem, &size);
    if (fd < 0)
        return result;
    // Room for the file as it was judged (at most the bound) and one byte more, which tells a
    // file that grew; it may grow up to one byte past the bound, which tells a file that grew
    // beyond it. Nothing past that byte is ever read.
    QByteArray data(std::min(size, maxBytes) + 1, Qt::Uninitialized);
    qint64 filled = 0;
    bool failed = false;
    for (;;) {
        if (filled == data.size()) {
            if (data.size() > maxBytes)
                break;
            data.resize(std::min<qint64>(data.size() * 2, maxBytes + 1));
        }
        const ssize_t n = ::read(fd, data.data() + filled, size_t(data.size() - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            failed = true;
            break;
        }
        if (n == 0)
            break;
        filled += n;
    }
    ::close(fd);
    if (failed) {
        result.problem = FileProblem::Unreadable;
        return result;
    }
    if (filled > maxBytes) {
        result.problem = FileProblem::TooLarge;
        filled = maxBytes;
    } else if (result.problem == FileProblem::TooLarge) {
        // It shrank back within the bound while it was read: what was read is all of it.
        result.problem = FileProblem::None;
    }
    data.truncate(filled);
    result.data = std::move(data);
    return result;
}

QByteArray wholeLines(const RegularFileRead& read)
{
    if (read.problem != FileProblem::TooLarge)
        return read.data;
    return read.data.first(read.data.lastIndexOf('\n') + 1);
}

FileProblem regularFileProblem(const QString& path, qint64 maxBytes)
{
    FileProblem problem = FileProblem::None;
    const int fd = openRegular(path, maxBytes, problem);
    if (fd >= 0)
        ::close(fd);
    return problem;
}

QString unreadFileNotice(FileProblem problem, const QString& shownPath, const QString& what,
                         const QString& instead)
{
    switch (problem) {
    case FileProblem::NotRegular:
        return QStringLiteral("%1 \"%2\" is not a regular file (it is a pipe or a device, or a "
                              "link to one), so it was not read and %3.")
            .arg(what, shownPath, instead);
    case FileProblem::Unreadable:
        return QStringLiteral("%1 \"%2\" could not be read (no permission, or a read error), "
                              "so %3.")
            .arg(what, shownPath, instead);
    case FileProblem::TooLarge: {
        const QString bound = QString::number(kMaxSettingsFileBytes / (1024 * 1024));
        return QStringLiteral("%1 \"%2\" is larger than %3 MB: only its first %3 MB were read "
                              "and the rest was ignored.")
            .arg(what, shownPath, bound);
    }
    case FileProblem::None:
    case FileProblem::Missing:
    case FileProblem::Folder:
        break;
    }
    return QString();
}
