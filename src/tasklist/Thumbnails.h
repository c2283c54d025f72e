#pragma once

#include <QByteArrayView>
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
class QTemporaryDir;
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

// How long one FFmpeg run for a picture may take before it is ended and the row keeps its
// placeholder: a video on a network share that stopped answering must not hold the others.
inline constexpr int ThumbnailTimeLimitMs = 20000;

// The most the cache folder keeps: past it, the pictures shown longest ago go first.
inline constexpr qint64 ThumbnailCacheMaxBytes = 200LL * 1024 * 1024;

// How many first bytes of a video are looked at for a list (see playlistKindOf).
inline constexpr qint64 ThumbnailHeadBytes = 1024;

// FFmpeg's arguments for one picture of `input` at `seekSeconds`, written to `output`. The
// input is named through FFmpeg's file protocol, so that no name is read as another protocol
// ("concat:", "http:") or an option.
QStringList thumbnailArguments(const QString& input, double seekSeconds, const QString& output);

// What a file is, told by its first bytes, when it is a list that names other files, which
// FFmpeg would open in turn (one that names itself is read for ever): "an FFmpeg
// concatenation list", "a playlist" (HLS), "a DASH manifest" or "an FFmpeg metadata file".
// Empty for anything else. A byte-order mark and blanks before the first word are skipped.
QString playlistKindOf(QByteArrayView head);

// The cache's own files by name: pictures ("<key>.jpg"), the marks of videos that have no
// picture ("<key>.none"), and the files FFmpeg writes before they are whole
// ("<key>.<process id>.part"). Other names are not the cache's.
enum class CacheFileKind
{
    Other,
    Picture,
    NoPicture,
    Part
};
CacheFileKind cacheFileKind(const QString& fileName, qint64* pid = nullptr);

// Tidies the cache folder: removes the part files of programs no longer running (a program
// that was killed leaves its runs' part files behind) and, while its pictures and marks
// together take more than maxBytes, removes them oldest first (a picture found in the cache is
// made new again by its use). Files of other names and part files of running programs are
// kept. Returns the number of files removed.
int trimThumbnailCache(const QString& folder, qint64 maxBytes = ThumbnailCacheMaxBytes);

// Makes the pictures, `parallel` FFmpeg runs at a time at the lowest processor priority, so
// that adding and converting keep their speed. Requests are taken in order; what was made
// before (by this or an earlier start) is found in the cache at once.
//
// Each run has a time limit, after which it is ended and the video keeps its placeholder for
// this session. A run's FFmpeg ends with the program, however the program ends (it is killed
// when its parent dies). The cache is tidied once per session, before the first picture is
// written into it. When the cache folder cannot be written (a read-only folder or disk), the
// pictures of this session are made in a private temporary folder instead, removed with the
// loader; the pictures already in the cache are still found there. A file whose first bytes
// make it a list of other files is never given to FFmpeg.
class ThumbnailLoader : public QObject
{
    Q_OBJECT

public:
    explicit ThumbnailLoader(QObject* parent = nullptr,
                             QString cacheFolder = thumbnailCacheFolder(), int parallel = 2);
    ~ThumbnailLoader() override;
    ThumbnailLoader(const ThumbnailLoader&) = delete;
    ThumbnailLoader& operator=(const ThumbnailLoader&) = delete;

    // The time limit of each run from now on, in milliseconds.
    void setTimeLimit(int ms) { m_timeLimitMs = ms; }
    // The size the cache is trimmed to.
    void setCacheLimit(qint64 bytes) { m_cacheLimit = bytes; }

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
    // Where this session's new pictures go: the cache folder, or the private folder that
    // stands in for a cache that cannot be written. Empty before the first run.
    QString writeFolder() const { return m_writeFolder; }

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
    // The file of a key with `suffix` (".jpg", ".none") in the cache or this session's own
    // folder; empty when there is none.
    QString foundFile(const QString& key, const QString& suffix) const;
    // Makes the part file a run writes to, empty (so that a folder that cannot be written
    // shows before FFmpeg is started); moves to a private folder when the cache refuses it.
    // Empty when no folder takes it.
    QString makePart(const QString& key);

    QString m_folder;
    QString m_writeFolder;
    std::unique_ptr<QTemporaryDir> m_sessionFolder; // stands in for a cache that cannot be written
    int m_parallel;
    int m_timeLimitMs = ThumbnailTimeLimitMs;
    qint64 m_cacheLimit = ThumbnailCacheMaxBytes;
    bool m_trimmed = false;
    bool m_unavailable = false; // FFmpeg could not be started, or no folder takes the pictures
    QHash<QString, Entry> m_entries;
    std::deque<QString> m_queue;
    std::vector<std::unique_ptr<Run>> m_running;
    QTimer* m_pump;
};
