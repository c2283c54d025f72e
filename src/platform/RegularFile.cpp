#include "platform/RegularFile.h"

#include <QDir>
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

// Opens a regular file for reading and checks it: the descriptor and its size, or -1 with the
// problem.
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
    if (!S_ISREG(named.st_mode)) {
        problem = FileProblem::NotRegular;
        return -1;
    }
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        problem = problemOf(errno);
        return -1;
    }
    struct stat opened = {};
    if (::fstat(fd, &opened) != 0) {
        problem = FileProblem::Unreadable;
    } else if (!S_ISREG(opened.st_mode)) {
        problem = FileProblem::NotRegular;
    } else if (opened.st_size > maxBytes) {
        problem = FileProblem::TooLarge;
    } else {
        problem = FileProblem::None;
        if (size)
            *size = opened.st_size;
        return fd;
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
    // Room for the file as it was judged and one byte more, which tells a file that grew; it
    // may grow up to one byte past the bound, which tells a file that grew beyond it.
    QByteArray data(size + 1, Qt::Uninitialized);
    qint64 filled = 0;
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
            result.problem = FileProblem::Unreadable;
            break;
        }
        if (n == 0)
            break;
        filled += n;
    }
    ::close(fd);
    if (result.problem == FileProblem::None && filled > maxBytes)
        result.problem = FileProblem::TooLarge;
    if (result.problem == FileProblem::None) {
        data.truncate(filled);
        result.data = std::move(data);
    }
    return result;
}

FileProblem regularFileProblem(const QString& path, qint64 maxBytes)
{
    FileProblem problem = FileProblem::None;
    const int fd = openRegular(path, maxBytes, problem);
    if (fd >= 0)
        ::close(fd);
    return problem;
}

QString unreadSettingsFileNotice(const QString& path, const QString& what)
{
    const QString shown = QDir::toNativeSeparators(path);
    switch (regularFileProblem(path)) {
    case FileProblem::NotRegular: {
        // A folder in the file's place has always read as no file, without a word.
        struct stat info = {};
        if (::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode))
            return QString();
        return QStringLiteral("%1 \"%2\" is not a regular file (it is a pipe or a device, or a "
                              "link to one), so it was not read and the default settings apply.")
            .arg(what, shown);
    }
    case FileProblem::TooLarge:
        return QStringLiteral("%1 \"%2\" is larger than %3 MB, so it was not read and the "
                              "default settings apply.")
            .arg(what, shown, QString::number(kMaxSettingsFileBytes / (1024 * 1024)));
    case FileProblem::None:
    case FileProblem::Missing:
    case FileProblem::Unreadable:
        break;
    }
    return QString();
}
