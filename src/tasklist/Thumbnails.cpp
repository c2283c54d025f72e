#include "tasklist/Thumbnails.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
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
            input,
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

struct ThumbnailLoader::Run
{
    QString path;
    QString key;
    QString part; // the file FFmpeg writes, renamed into place when whole
    double seek = 0;
    std::unique_ptr<QProcess> process;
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
        const QString file = m_folder + key + QStringLiteral(".jpg");
        if (QFileInfo::exists(file)) {
            it->state = State::Ready;
            it->file = file;
            emit ready(path);
            continue;
        }
        // A video of which FFmpeg could make no picture (sound only) is not tried again.
        if (QFileInfo::exists(m_folder + key + QStringLiteral(".none"))) {
            it->state = State::None;
            continue;
        }
        start(path, *it, key, thumbnailSeekSeconds(it->duration));
    }
    if (isIdle())
        emit idle();
}

void ThumbnailLoader::start(const QString& path, Entry& entry, const QString& key, double seek)
{
    if (!QDir().mkpath(m_folder)) {
        m_unavailable = true;
        entry.state = State::None;
        return;
    }
    entry.state = State::Running;
    auto run = std::make_unique<Run>();
    run->path = path;
    run->key = key;
    run->seek = seek;
    run->part = m_folder + key + QStringLiteral(".%1.part").arg(QCoreApplication::applicationPid());
    run->process = std::make_unique<QProcess>();
    QProcess* process = run->process.get();
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardOutputFile(QProcess::nullDevice());
    // The lowest priority: the pictures take only the time that nothing else wants.
    process->setChildProcessModifier([] {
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
    m_running.push_back(std::move(run));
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
    // The process is inside its own signal: it goes at the next turn of the event loop, or
    // with the loader, whichever comes first.
    done->process->disconnect(this);
    QProcess* process = done->process.release();
    process->setParent(this);
    process->deleteLater();

    const QString file = m_folder + done->key + QStringLiteral(".jpg");
    const bool made = ok && QFileInfo(done->part).size() > 0;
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
        } else if (!made && done->seek > 0 && !m_unavailable) {
            // A clip shorter than its length said: its first frame will do.
            it->state = State::Waiting;
            start(done->path, *it, done->key, 0);
        } else {
            it->state = State::None;
            if (!m_unavailable) {
                QFile none(m_folder + done->key + QStringLiteral(".none"));
                if (none.open(QIODevice::WriteOnly))
                    none.close();
            }
        }
    }
    if (!m_pump->isActive())
        m_pump->start();
}
