#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <deque>
#include <memory>
#include <vector>

class QProcess;
class QTimer;

// Small pictures of the task list's videos: one frame about a tenth of the way in, made by
// FFmpeg in the background and kept as JPEG files in the user's cache folder, named after the
// video's path, size and modification time (so a changed file gets a new picture).

// "$XDG_CACHE_HOME/plaitwell/thumbnails/" (or ~/.cache/... without the variable).
QString thumbnailCacheFolder();

// The name of a video's picture in the cache, without extension: a hash of its path, size and
// modification time.
QString thumbnailKey(const QString& path, qint64 size, const QDateTime& modified);

// Where in a video of `duration` seconds the picture is taken (0 for an unknown length).
double thumbnailSeekSeconds(double duration);

// The largest size of a picture file; the list shows it at half that size, so it stays sharp
// on screens with twice the pixels.
inline constexpr int ThumbnailFileWidth = 96;
inline constexpr int ThumbnailFileHeight = 54;

// FFmpeg's arguments for one picture of `input` at `seekSeconds`, written to `output`.
QStringList thumbnailArguments(const QString& input, double seekSeconds, const QString& output);

// Makes the pictures, `parallel` FFmpeg runs at a time at the lowest processor priority, so
// that adding and converting keep their speed. Requests are taken in order; what was made
// before (by this or an earlier start) is found in the cache at once.
class ThumbnailLoader : public QObject
{
    Q_OBJECT

public:
    explicit ThumbnailLoader(QObject* parent = nullptr,
                             QString cacheFolder = thumbnailCacheFolder(), int parallel = 2);
    ~ThumbnailLoader() override;
    ThumbnailLoader(const ThumbnailLoader&) = delete;
    ThumbnailLoader& operator=(const ThumbnailLoader&) = delete;

    // Asks for the picture of a video; a video asked for before is not asked again.
    void request(const QString& path, double durationSeconds);
    bool knows(const QString& path) const { return m_entries.contains(path); }
    // Forgets the videos not in `paths`; their runs not started yet are dropped.
    void keepOnly(const QSet<QString>& paths);

    // The picture's file for a video, empty while it is not made (or cannot be).
    QString pictureFile(const QString& path) const;
    // No run going and none waiting.
    bool isIdle() const { return m_queue.empty() && m_running.empty(); }
    int runningCount() const { return int(m_running.size()); }
    QString cacheFolder() const { return m_folder; }

signals:
    // A video's picture is there (made now, or found in the cache).
    void ready(const QString& path);
    // The last waiting picture has been made or given up.
    void idle();

private:
    enum class State
    {
        Waiting,
        Running,
        Ready,
        None
    };
    struct Entry
    {
        State state = State::Waiting;
        double duration = 0;
        QString file; // the picture's file once Ready
    };
    struct Run;

    void pump();
    void start(const QString& path, Entry& entry, const QString& key, double seek);
    void finished(Run* run, bool ok);

    QString m_folder;
    int m_parallel;
    bool m_unavailable = false; // FFmpeg could not be started
    QHash<QString, Entry> m_entries;
    std::deque<QString> m_queue;
    std::vector<std::unique_ptr<Run>> m_running;
    QTimer* m_pump;
};
