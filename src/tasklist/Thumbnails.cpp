#include "tasklist/Thumbnails.h"

#include "platform/RegularFile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

QString thumbnailCacheFolder()
{
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.cache");
    return base + QStringLiteral("/plaitwell/thumbnails/");
}

QString thumbnailKey(const QString& path, qint64 size, const QDateTime& modified)
{
    const QByteArray identity = path.toUtf8() + '\n' + QByteArray::number(size) + '\n' +
                                QByteArray::number(modified.toMSecsSinceEpoch());
    return QString::fromLatin1(
        QCryptographicHash::hash(identity, QCryptographicHash::Sha1).toHex());
}

double thumbnailSeekSeconds(double duration)
{
    return duration > 0 ? duration / 10 : 0;
}

QStringList thumbnailArguments(const QString& input, double seekSeconds, const QString& output)
{
    const QString scale = QStringLiteral("scale=%1:%2:force_original_aspect_ratio=decrease")
                              .arg(ThumbnailFileWidth)
                              .arg(ThumbnailFileHeight);
    return {QStringLiteral("-nostdin"),
            QStringLiteral("-v"),
            QStringLiteral("error"),
            QStringLiteral("-threads"),
            QStringLiteral("1"),
            QStringLiteral("-ss"),
            QString::number(seekSeconds, 'f', 3),
            QStringLiteral("-i"),
            QStringLiteral("file:") + QFileInfo(input).absoluteFilePath(),
            QStringLiteral("-map"),
            QStringLiteral("0:v:0"),
            QStringLiteral("-frames:v"),
            QStringLiteral("1"),
            QStringLiteral("-vf"),
            scale,
            QStringLiteral("-q:v"),
            QStringLiteral("5"),
            QStringLiteral("-f"),
            QStringLiteral("image2"),
            QStringLiteral("-update"),
            QStringLiteral("1"),
            QStringLiteral("-y"),
            output};
}

QString playlistKindOf(QByteArrayView head)
{
    if (head.startsWith("\xEF\xBB\xBF"))
        head = head.sliced(3);
    while (!head.isEmpty() && (head.front() == ' ' || head.front() == '\t' ||
                               head.front() == '\r' || head.front() == '\n'))
        head = head.sliced(1);
    if (head.startsWith("ffconcat version"))
        return QStringLiteral("an FFmpeg concatenation list");
    if (head.startsWith("#EXTM3U"))
        return QStringLiteral("a playlist");
    if (head.startsWith("<") && head.indexOf(QByteArrayView("<MPD")) >= 0)
        return QStringLiteral("a DASH manifest");
    if (head.startsWith(";FFMETADATA"))
        return QStringLiteral("an FFmpeg metadata file");
    return QString();
}

CacheFileKind cacheFileKind(const QString& fileName, qint64* pid)
{
    static const QRegularExpression picture(QStringLiteral("^[0-9a-f]{40}\\.(jpg|none)$"));
    static const QRegularExpression part(
        QStringLiteral("^[0-9a-f]{40}\\.([1-9][0-9]{0,9})\\.part$"));
    if (const QRegularExpressionMatch m = picture.match(fileName); m.hasMatch())
        return m.captured(1) == QLatin1String("jpg") ? CacheFileKind::Picture
                                                     : CacheFileKind::NoPicture;
    if (const QRegularExpressionMatch m = part.match(fileName); m.hasMatch()) {
        const qint64 id = m.captured(1).toLongLong();
        // Only a number that can be a process id: kill() takes 0 and -1 for groups.
        if (id <= 0 || id > INT_MAX)
            return CacheFileKind::Other;
        if (pid)
            *pid = id;
        return CacheFileKind::Part;
    }
    return CacheFileKind::Other;
}

namespace {

bool processRuns(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

} // namespace

int trimThumbnailCache(const QString& folder, qint64 maxBytes)
{
    int removed = 0;
    QFileInfoList kept;
    qint64 total = 0;
    const QFileInfoList files =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::NoSort);
    for (const QFileInfo& file : files) {
        qint64 pid = 0;
        switch (cacheFileKind(file.fileName(), &pid)) {
        case CacheFileKind::Part:
            if (!processRuns(pid) && QFile::remove(file.filePath()))
                ++removed;
            break;
        case CacheFileKind::Picture:
        case CacheFileKind::NoPicture:
            kept << file;
            total += file.size();
            break;
        case CacheFileKind::Other:
            break;
        }
    }
    if (total <= maxBytes)
        return removed;
    std::sort(kept.begin(), kept.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() < b.lastModified();
    });
    for (const QFileInfo& file : std::as_const(kept)) {
        if (total <= maxBytes)
            break;
        if (QFile::remove(file.filePath())) {
            total -= file.size();
            ++removed;
        }
    }
    return removed;
}

struct ThumbnailLoader::Run
{
    QString path;
    QString key;
    QString part; // the file FFmpeg writes, renamed into place when whole
    double seek = 0;
    bool overdue = false; // ended for running past its time limit
    std::unique_ptr<QProcess> process;
    std::unique_ptr<QTimer> limit;
};

ThumbnailLoader::ThumbnailLoader(QObject* parent, QString cacheFolder, int parallel)
    : QObject(parent), m_folder(std::move(cacheFolder)), m_parallel(std::max(1, parallel)),
      m_pump(new QTimer(this))
{
    setObjectName(QStringLiteral("thumbnailLoader"));
    m_pump->setSingleShot(true);
    m_pump->setInterval(0);
    connect(m_pump, &QTimer::timeout, this, &ThumbnailLoader::pump);
}

ThumbnailLoader::~ThumbnailLoader()
{
    for (const auto& run : m_running) {
        run->process->disconnect(this);
        run->process->kill();
        run->process->waitForFinished(1000);
        QFile::remove(run->part);
    }
}

void ThumbnailLoader::request(const QString& path, double durationSeconds)
{
    if (m_entries.contains(path))
        return;
    Entry entry;
    entry.duration = durationSeconds;
    m_entries.insert(path, entry);
    m_queue.push_back(path);
    if (!m_pump->isActive())
        m_pump->start();
}

void ThumbnailLoader::keepOnly(const QSet<QString>& paths)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (!paths.contains(it.key()) && it->state != State::Running)
            it = m_entries.erase(it);
        else
            ++it;
    }
    std::erase_if(m_queue, [&](const QString& path) { return !m_entries.contains(path); });
}

QString ThumbnailLoader::pictureFile(const QString& path) const
{
    const auto it = m_entries.constFind(path);
    return it != m_entries.cend() && it->state == State::Ready ? it->file : QString();
}

void ThumbnailLoader::pump()
{
    // Pictures found in the cache cost a look at two files each; a long list is looked at in
    // slices, so the window answers meanwhile.
    int looked = 0;
    while (!m_queue.empty() && int(m_running.size()) < m_parallel) {
        if (++looked > 200) {
            m_pump->start();
            return;
        }
        const QString path = m_queue.front();
        m_queue.pop_front();
        auto it = m_entries.find(path);
        if (it == m_entries.end() || it->state != State::Waiting)
            continue;
        const QFileInfo info(path);
        if (!info.isFile() || m_unavailable) {
            it->state = State::None;
            continue;
        }
        const QString key = thumbnailKey(info.absoluteFilePath(), info.size(), info.lastModified());
        if (const QString file = foundFile(key, QStringLiteral(".jpg")); !file.isEmpty()) {
            // Made new by its use, so that trimming the cache takes the pictures not shown
            // for longest (a cache that cannot be written keeps its times).
            ::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), nullptr, 0);
            it->state = State::Ready;
            it->file = file;
            emit ready(path);
            continue;
        }
        // A video of which FFmpeg could make no picture (sound only) is not tried again.
        if (!foundFile(key, QStringLiteral(".none")).isEmpty()) {
            it->state = State::None;
            continue;
        }
        start(path, *it, key, thumbnailSeekSeconds(it->duration));
    }
    if (isIdle())
        emit idle();
}

QString ThumbnailLoader::foundFile(const QString& key, const QString& suffix) const
{
    const QString cached = m_folder + key + suffix;
    if (QFileInfo::exists(cached))
        return cached;
    if (m_sessionFolder) {
        const QString own = m_writeFolder + key + suffix;
        if (QFileInfo::exists(own))
            return own;
    }
    return QString();
}

QString ThumbnailLoader::makePart(const QString& key)
{
    const QString name = key + QStringLiteral(".%1.part").arg(QCoreApplication::applicationPid());
    const auto make = [&name](const QString& folder) {
        QFile part(folder + name);
        return part.open(QIODevice::WriteOnly) ? folder + name : QString();
    };
    if (m_writeFolder.isEmpty()) {
        m_writeFolder = m_folder;
        // Once a session, before its first picture goes in: a cache that cannot be written
        // has nothing to tidy.
        if (QDir().mkpath(m_folder) && !m_trimmed) {
            m_trimmed = true;
            trimThumbnailCache(m_folder, m_cacheLimit);
        }
    }
    if (QString part = make(m_writeFolder); !part.isEmpty() || m_sessionFolder)
        return part;
    // The cache cannot be written: this session's pictures go to a folder of its own, so
    // they still show, and no video is tried again and again against the cache.
    m_sessionFolder = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                                      QStringLiteral("/plaitwell-pictures-XXXXXX"));
    if (!m_sessionFolder->isValid())
        return QString();
    m_writeFolder = m_sessionFolder->path() + QLatin1Char('/');
    return make(m_writeFolder);
}

void ThumbnailLoader::start(const QString& path, Entry& entry, const QString& key, double seek)
{
    // A list that names other files is no video: FFmpeg would open them in turn, and one
    // that names itself for ever. Told by its first bytes, as the encoder tells it; a file
    // that cannot be read or is no longer a regular file gets no picture either.
    const RegularFileRead head = readRegularFile(path, ThumbnailHeadBytes);
    if ((head.problem != FileProblem::None && head.problem != FileProblem::TooLarge) ||
        !playlistKindOf(head.data).isEmpty()) {
        entry.state = State::None;
        return;
    }
    const QString part = makePart(key);
    if (part.isEmpty()) {
        m_unavailable = true;
        entry.state = State::None;
        return;
    }
    entry.state = State::Running;
    auto run = std::make_unique<Run>();
    run->path = path;
    run->key = key;
    run->seek = seek;
    run->part = part;
    run->process = std::make_unique<QProcess>();
    QProcess* process = run->process.get();
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardOutputFile(QProcess::nullDevice());
    // FFmpeg ends with the program, even when the program is killed and cannot end it: the
    // system kills it when its parent dies (and at once when the parent died before it could
    // ask). Then the lowest priority: the pictures take only the time that nothing else wants.
    const pid_t parent = ::getpid();
    process->setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        if (::nice(19) == -1) {
        }
    });
    Run* raw = run.get();
    connect(process, &QProcess::finished, this, [this, raw](int code, QProcess::ExitStatus status) {
        finished(raw, status == QProcess::NormalExit && code == 0);
    });
    connect(process, &QProcess::errorOccurred, this, [this, raw](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            m_unavailable = true;
            finished(raw, false);
        }
    });
    // A run that does not end in time is ended; its video keeps the placeholder.
    run->limit = std::make_unique<QTimer>();
    run->limit->setSingleShot(true);
    connect(run->limit.get(), &QTimer::timeout, this, [raw] {
        raw->overdue = true;
        raw->process->kill();
    });
    m_running.push_back(std::move(run));
    raw->limit->start(m_timeLimitMs);
    process->start(QStringLiteral("ffmpeg"), thumbnailArguments(path, seek, raw->part));
}

void ThumbnailLoader::finished(Run* run, bool ok)
{
    const auto at = std::find_if(m_running.begin(), m_running.end(),
                                 [run](const auto& r) { return r.get() == run; });
    if (at == m_running.end())
        return;
    std::unique_ptr<Run> done = std::move(*at);
    m_running.erase(at);
    done->limit.reset();
    // The process is inside its own signal: it goes at the next turn of the event loop, or
    // with the loader, whichever comes first.
    done->process->disconnect(this);
    QProcess* process = done->process.release();
    process->setParent(this);
    process->deleteLater();

    const QString file = m_writeFolder + done->key + QStringLiteral(".jpg");
    const bool made = ok && !done->overdue && QFileInfo(done->part).size() > 0;
    auto it = m_entries.find(done->path);
    if (made) {
        // Another start of the program may have made the same picture meanwhile.
        if (!QFile::rename(done->part, file))
            QFile::remove(done->part);
    } else {
        QFile::remove(done->part);
    }
    if (it != m_entries.end()) {
        if (made && QFileInfo::exists(file)) {
            it->state = State::Ready;
            it->file = file;
            emit ready(done->path);
        } else if (!made && !done->overdue && done->seek > 0 && !m_unavailable) {
            // A clip shorter than its length said: its first frame will do.
            it->state = State::Waiting;
            start(done->path, *it, done->key, 0);
        } else {
            it->state = State::None;
            // A run that ran out of time may do better another time (a share that answers
            // again): only a video that gave no picture is marked.
            if (!m_unavailable && !done->overdue) {
                QFile none(m_writeFolder + done->key + QStringLiteral(".none"));
                if (none.open(QIODevice::WriteOnly))
                    none.close();
            }
        }
    }
    if (!m_pump->isActive())
        m_pump->start();
}
