/*
 * Sends a desktop notification when a job ends, over the notification service's D-Bus interface.
 * The path runs finished, then readLength on a worker thread for a completed job, then ask
 * (GetCapabilities), then notify (Notify). Each asynchronous step sits in m_pending until it is
 * delivered, and a step no longer listed is dropped. Ids of shown notifications with actions go
 * into m_shown when Notify replies and leave it on the server's NotificationClosed signal.
 * ActionInvoked looks the id up there to open the output's folder or the file itself. The
 * destructor drains m_pending for a bounded time.
 */
#include "desktop/JobNotifier.h"

#include "common/Paths.h"
#include "platform/Platform.h"
#include "tasklist/MediaInfoDll.h"
#include "tasklist/TimeText.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QVariantMap>
#include <cmath>
#include <memory>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kOpenFolder = QStringLiteral("open-folder");
const QString kPlay = QStringLiteral("play");

// Drops every trailing dot, so a reason such as "disk full." does not end as "disk full.." inside
// the sentence.
QString withoutFinalDots(QString text)
{
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

// The output's length as time text, empty when the library cannot read one.
QString lengthOf(const QString& file)
{
    // A duration that does not parse, or is zero or negative, gives empty text. Otherwise whole
    // seconds are used, rounded down: 61500 ms becomes 61.
    bool ok = false;
    const double ms = readMediaFacts(file).durationMs.toDouble(&ok);
    if (!ok || ms <= 0)
        return QString();
    return SecondsToTimeText(std::floor(ms / 1000.0));
}

} // namespace

JobNotificationText jobNotificationText(const JobOutcome& outcome, const QString& lengthText)
{
    const QString name = ExtractFileName(outcome.outputFile);
    // The folder is the output's absolute parent, cleaned and shown with native separators. A
    // relative outputFile is taken against the current directory.
    const QString folder =
        QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(outcome.outputFile).absolutePath()));
    switch (outcome.end) {
    case JobEnd::Completed:
        // With a length, the body reads "name (length) is ready in folder."; without one, the
        // parentheses are left out.
        return {QStringLiteral("Joining completed"),
                lengthText.isEmpty()
                    ? QStringLiteral("%1 is ready in %2.").arg(name, folder)
                    : QStringLiteral("%1 (%2) is ready in %3.").arg(name, lengthText, folder)};
    case JobEnd::Failed:
        return {QStringLiteral("Joining failed"),
                outcome.reason.isEmpty() ? QStringLiteral("%1 was not made.").arg(name)
                                         : QStringLiteral("%1 was not made: %2.")
                                               .arg(name, withoutFinalDots(outcome.reason))};
    case JobEnd::Stopped:
        return {QStringLiteral("Joining stopped"),
                QStringLiteral("The job was stopped before %1 was finished.").arg(name)};
    // These ends fall through to an empty text, which finished takes as "send nothing".
    case JobEnd::ClosedByUser:
    case JobEnd::ClosedBySignal:
    case JobEnd::RefusedByCheck:
        break;
    }
    return {};
}

JobNotifier::JobNotifier(const QDBusConnection& sessionBus, Platform& platform, QObject* parent)
    : QObject(parent), m_bus(sessionBus), m_platform(platform)
{
    listen(true);
}

JobNotifier::~JobNotifier()
{
    // Delivers ended steps on this thread, because no event loop may run now. A delivery can add
    // the next step, so the list is checked again until it is empty or closingWaitMs (900 by
    // default) has passed. When nothing has ended, the loop sleeps 5 ms.
    QDeadlineTimer deadline(closingWaitMs);
    while (!m_pending.isEmpty() && !deadline.hasExpired()) {
        if (!deliverEndedStep())
            QThread::msleep(5);
    }
    // Calls still unanswered go with their watchers. A length still being read is waited for:
    // the library cannot be stopped halfway, and the output is a local file that the encoder
    // has just read back.
    for (QObject* step : std::as_const(m_pending)) {
        if (auto* reading = qobject_cast<QThread*>(step))
            reading->wait();
    }
}

// Delivers at most one finished step and reports whether it did. Delivery changes m_pending, so
// the function returns at once instead of going on over the list.
bool JobNotifier::deliverEndedStep()
{
    // Each delivery may start the next step (the capabilities send the notification itself).
    for (QObject* step : std::as_const(m_pending)) {
        if (auto* call = qobject_cast<QDBusPendingCallWatcher*>(step); call && call->isFinished()) {
            call->waitForFinished(); // returns at once and delivers its answer
            return true;
        }
        if (auto* reading = qobject_cast<QThread*>(step); reading && reading->isFinished()) {
            // The thread's finished signal reaches this object as a queued call. Sending the
            // posted MetaCall events runs that handler now, which removes the thread and goes on
            // to ask.
            QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
            return true;
        }
    }
    return false;
}

void JobNotifier::listen(bool on)
{
    // With no bus connected nothing gets subscribed, so a later listen(false) has nothing to undo.
    if (!m_bus.isConnected())
        return;
    // The server's signals come from its own (unique) bus name, whatever name it owns.
    const QString actionInvoked = QStringLiteral("ActionInvoked");
    const QString closed = QStringLiteral("NotificationClosed");
    if (on) {
        m_bus.connect(QString(), kPath, kInterface, actionInvoked, this,
                      SLOT(actionInvoked(uint, QString)));
        m_bus.connect(QString(), kPath, kInterface, closed, this,
                      SLOT(notificationClosed(uint, uint)));
    } else {
        m_bus.disconnect(QString(), kPath, kInterface, actionInvoked, this,
                         SLOT(actionInvoked(uint, QString)));
        m_bus.disconnect(QString(), kPath, kInterface, closed, this,
                         SLOT(notificationClosed(uint, uint)));
    }
}

void JobNotifier::setBus(const QDBusConnection& sessionBus)
{
    // Unsubscribes from the old connection before replacing it, so a bus handed over twice does
    // not leave duplicate subscriptions.
    listen(false);
    m_bus = sessionBus;
    listen(true);
}

void JobNotifier::track(const QDBusMessage& call, std::function<void(const QDBusMessage&)> then)
{
    // The reply arrives through the watcher's finished signal. callTimeoutMs bounds the wait;
    // after that the reply is an error message, which the handlers ignore.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, callTimeoutMs), this);
    m_pending << watcher;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, then = std::move(then)] {
                // removeOne works as a once-only guard: a step no longer listed is not delivered
                // again.
                if (!m_pending.removeOne(watcher))
                    return;
                // deleteLater, because this runs inside the watcher's own signal; the reply is
                // still read below, before the deletion happens.
                watcher->deleteLater();
                then(watcher->reply());
            });
}

void JobNotifier::finished(const JobOutcome& outcome)
{
    // Builds the text with no length only to learn whether this end gets a notification at all.
    if (!m_bus.isConnected() || jobNotificationText(outcome, QString()).summary.isEmpty())
        return;
    if (outcome.end == JobEnd::Completed)
        readLength(outcome);
    else
        ask(outcome, QString());
}

void JobNotifier::readLength(const JobOutcome& outcome)
{
    // The result is shared by the thread and the finished handler. The handler reads it only after
    // wait(), when the thread has written it.
    auto length = std::make_shared<QString>();
    QThread* reading =
        QThread::create([file = outcome.outputFile, length] { *length = lengthOf(file); });
    // Parented to this object, which waits for the thread in its destructor if it is still listed.
    reading->setParent(this);
    m_pending << reading;
    connect(reading, &QThread::finished, this, [this, reading, outcome, length] {
        if (!m_pending.removeOne(reading))
            return;
        reading->wait();
        delete reading;
        ask(outcome, *length);
    });
    // Low priority, so reading the file gives way to the window's thread.
    reading->start(QThread::LowPriority);
}

void JobNotifier::ask(const JobOutcome& outcome, const QString& lengthText)
{
    // The server says whether it shows actions and markup; a missing service answers with an
    // error, and then nothing is sent.
    const QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                             QStringLiteral("GetCapabilities"));
    track(call, [this, outcome, lengthText](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage)
            return;
        // The first argument holds the capability strings; a reply without it counts as no
        // capabilities.
        const QStringList capabilities = reply.arguments().isEmpty()
                                             ? QStringList()
                                             : reply.arguments().constFirst().toStringList();
        notify(outcome, lengthText, capabilities);
    });
}

void JobNotifier::notify(const JobOutcome& outcome, const QString& lengthText,
                         const QStringList& capabilities)
{
    const bool completed = outcome.end == JobEnd::Completed;
    JobNotificationText text = jobNotificationText(outcome, lengthText);
    // A server that reads markup would take "&" or "<" in a file name for markup.
    if (capabilities.contains(QStringLiteral("body-markup")))
        text.body = text.body.toHtmlEscaped();

    QStringList actions;
    // Action keys and labels alternate in the list: key "open-folder" shown as "Open folder", then
    // "play" shown as "Play".
    if (completed && capabilities.contains(QStringLiteral("actions")))
        actions << kOpenFolder << QStringLiteral("Open folder") << kPlay << QStringLiteral("Play");
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), desktopEntry);
    // Urgency is a byte in the notification spec: 2 (critical) for a failed job, 1 (normal) for a
    // completed or stopped one.
    hints.insert(QStringLiteral("urgency"),
                 QVariant::fromValue<uchar>(outcome.end == JobEnd::Failed ? 2 : 1));

    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // Notify's arguments, in order: app name, replaces-id 0 (a new notification), icon, summary,
    // body, actions, hints, and expire timeout -1 (the server's default).
    call << appName << uint(0) << appIcon << text.summary << text.body << actions << hints
         << int(-1);
    const QString file = outcome.outputFile;
    const bool withActions = !actions.isEmpty();
    track(call, [this, file, withActions](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return;
        const uint id = reply.arguments().constFirst().toUInt();
        // Only notifications with actions are remembered, since only they can call back with an
        // action.
        if (withActions)
            m_shown.insert(id, file);
        emit shown(id);
    });
}

void JobNotifier::actionInvoked(uint id, const QString& actionKey)
{
    // The subscription takes signals from every sender, so ids not in m_shown, such as other
    // programs' notifications, are ignored.
    const auto found = m_shown.constFind(id);
    if (found == m_shown.constEnd())
        return;
    // "Open folder" opens the output's parent directory; "Play" opens the file itself through the
    // shell.
    const QString file = QFileInfo(*found).absoluteFilePath();
    if (actionKey == kOpenFolder)
        m_platform.shellOpen(QFileInfo(file).absolutePath());
    else if (actionKey == kPlay)
        m_platform.shellOpen(file);
}

void JobNotifier::notificationClosed(uint id, uint reason)
{
    (void)reason;
    // The id is forgotten whatever the reason, so a later action for it is ignored.
    m_shown.remove(id);
}
