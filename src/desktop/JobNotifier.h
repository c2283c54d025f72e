#pragma once

#include "job/JobOutcome.h"

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <functional>

class Platform;
class QDBusMessage;
class QDBusPendingCallWatcher;

// What a job's notification says: a short summary and a body of one sentence or two.
struct JobNotificationText
{
    QString summary;
    QString body;
    bool operator==(const JobNotificationText&) const = default;
};

// The notification for a job that ended this way, or nothing (an empty summary) for the ends
// that the user saw happen in the window (closed, refused by the check). lengthText is the
// output's length as time text, empty when unknown.
JobNotificationText jobNotificationText(const JobOutcome& outcome, const QString& lengthText);

// Tells the desktop when a job ends, through the freedesktop notification service on the
// session bus: one notification for a job that completed, failed or was stopped, naming the
// output file (and, when completed, its length). Where the server offers actions, a completed
// job's notification has "Open folder" and "Play", which act through the shell's "open".
// With no bus, or no notification service on it, nothing happens and nothing is reported.
// Nothing here waits on the window's thread: the server is asked with short time-outs and the
// output's length is read by the MediaInfo library on a thread of its own.
class JobNotifier : public QObject
{
    Q_OBJECT

public:
    JobNotifier(const QDBusConnection& sessionBus, Platform& platform, QObject* parent = nullptr);
    // Waits a moment at most (closingWaitMs in all) for a notification still on its way, so
    // that one sent just before the program closes still reaches the desktop; a server that
    // has not answered by then is not waited for.
    ~JobNotifier() override;
    JobNotifier(const JobNotifier&) = delete;
    JobNotifier& operator=(const JobNotifier&) = delete;

    // The application's name, its icon and its desktop file's name (without ".desktop"), as
    // the notification carries them.
    QString appName = QStringLiteral("Plaitwell");
    QString appIcon = QStringLiteral("plaitwell");
    QString desktopEntry = QStringLiteral("plaitwell");
    // How long a call to the notification service may take before it is given up.
    int callTimeoutMs = 3000;
    // How long closing waits for a notification on its way.
    int closingWaitMs = 900;

public slots:
    // The session bus, once it is there (the notifier made without one stays quiet until then).
    void setBus(const QDBusConnection& sessionBus);
    void finished(const JobOutcome& outcome);

signals:
    // The server has shown a notification, under this id.
    void shown(uint id);

private slots:
    void actionInvoked(uint id, const QString& actionKey);
    void notificationClosed(uint id, uint reason);

private:
    void listen(bool on);
    void readLength(const JobOutcome& outcome);
    void ask(const JobOutcome& outcome, const QString& lengthText);
    void notify(const JobOutcome& outcome, const QString& lengthText,
                const QStringList& capabilities);
    void track(const QDBusMessage& call, std::function<void(const QDBusMessage&)> then);
    bool deliverEndedStep();

    QDBusConnection m_bus;
    Platform& m_platform;
    // The steps of notifications on their way: calls to the server (QDBusPendingCallWatcher)
    // and readings of an output's length (QThread).
    QList<QObject*> m_pending;
    QHash<uint, QString> m_shown; // notifications with actions still shown: id -> output file
};
