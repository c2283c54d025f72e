#include "tasklist/MediaProber.h"

#include "tasklist/MediaProbeProtocol.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>
#include <optional>

namespace {

// The wait cursor over the program's windows while it lives.
class WaitCursor
{
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// An ordinary file is read in milliseconds; the cursor shows a wait that lasts longer.
constexpr int kCursorAfterMs = 300;

} // namespace

MediaProber::MediaProber(QString readerPath, QObject* parent)
    : QObject(parent), m_readerPath(std::move(readerPath))
{
}

MediaProber::~MediaProber()
{
    // The reader waiting for a file ends at once; abandoned ones still ending are children.
    if (m_idle) {
        m_idle->kill();
        m_idle->waitForFinished();
    }
}

void MediaProber::abandon(std::unique_ptr<QProcess> reader)
{
    if (reader->state() == QProcess::NotRunning)
        return;
    QProcess* dying = reader.release();
    dying->setParent(this);
    connect(dying, &QProcess::finished, dying, &QObject::deleteLater);
    dying->kill();
}

std::unique_ptr<QProcess> MediaProber::startReader(QString& error) const
{
    auto reader = std::make_unique<QProcess>();
    reader->setProgram(m_readerPath);
    reader->setArguments({QString::number(QCoreApplication::applicationPid())});
    reader->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    reader->start();
    if (!reader->waitForStarted()) {
        error = reader->errorString();
        return nullptr;
    }
    return reader;
}

MediaProber::Result MediaProber::probe(const QString& path, std::chrono::milliseconds limit)
{
    Result result;
    const QByteArray request = mediaProbeRequest(path);
    if (request.isEmpty())
        return result; // no file has such a name

    std::unique_ptr<QProcess> reader = std::move(m_idle);
    if (!reader || reader->state() != QProcess::Running) {
        reader = startReader(result.error);
        if (!reader) {
            result.outcome = Outcome::NoReader;
            return result;
        }
    }
    reader->write(request);

    // The waits below end at the first event; these timers make sure one comes at the limit
    // and when the cursor should change.
    const QDeadlineTimer deadline(limit);
    QTimer limitTimer;
    limitTimer.setSingleShot(true);
    limitTimer.start(limit);
    std::optional<WaitCursor> busy;
    QTimer cursorTimer;
    cursorTimer.setSingleShot(true);
    connect(&cursorTimer, &QTimer::timeout, &cursorTimer, [&busy] { busy.emplace(); });
    cursorTimer.start(kCursorAfterMs);

    QByteArray received;
    while (true) {
        const bool ended = reader->state() != QProcess::Running;
        received += reader->readAllStandardOutput();
        if (std::optional<MediaFacts> facts = takeMediaProbeAnswer(received)) {
            result.outcome = Outcome::Read;
            result.facts = *facts;
            break;
        }
        // Ended on the file (the library crashed on it), or past the limit: the reader goes,
        // killed if it still runs.
        if (ended || deadline.hasExpired()) {
            abandon(std::move(reader));
            return result;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents |
                                        QEventLoop::ExcludeUserInputEvents);
    }
    if (!m_idle)
        m_idle = std::move(reader);
    return result;
}
