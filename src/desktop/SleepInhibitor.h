#pragma once

#include "desktop/UniqueFd.h"
#include "job/JobOutcome.h"

#include <QDBusConnection>
#include <QObject>

// Keeps the computer from sleeping (and from suspending when idle) while a job runs: from
// started() until finished(), however the job ends. It asks the login manager on the system
// bus for a "sleep:idle" inhibitor in "block" mode and holds the file descriptor it returns;
// closing that descriptor ends the inhibition. Where the login manager cannot be reached (a
// sandbox, a system without it), it asks the desktop portal on the session bus instead.
// Without either nothing happens and nothing is reported: the job runs all the same. Nothing
// waits for an answer: the calls have time-outs, and the descriptor is taken when it comes.
class SleepInhibitor : public QObject
{
    Q_OBJECT

public:
    // who is the program's name, why says what the job does; both are shown by the desktop
    // (for example in "systemd-inhibit --list").
    SleepInhibitor(const QDBusConnection& systemBus, const QDBusConnection& sessionBus,
                   const QString& who, QObject* parent = nullptr);
    ~SleepInhibitor() override;
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    QString why = QStringLiteral("Joining videos");
    int callTimeoutMs = 5000;

    // Whether an inhibitor is held now (the answer to started() may still be on its way).
    bool isHeld() const { return m_fd.valid() || !m_portalRequest.isEmpty(); }

public slots:
    // A bus that is there only now (the inhibitor made without it): a job running without an
    // inhibitor asks for one on it.
    void setSystemBus(const QDBusConnection& systemBus);
    void setSessionBus(const QDBusConnection& sessionBus);
    void started();
    void finished(const JobOutcome& outcome);

private:
    void askLoginManager(quint64 job);
    void askPortal(quint64 job);
    void closePortalRequest(const QString& request);
    void release();

    QDBusConnection m_system;
    QDBusConnection m_session;
    QString m_who;
    quint64 m_job = 0; // the running job's number; 0 while none runs
    quint64 m_lastJob = 0;
    bool m_loginAsked = false;  // the running job asked the login manager
    bool m_portalAsked = false; // the running job asked the portal
    UniqueFd m_fd;              // the login manager's inhibitor
    QString m_portalRequest;    // the portal's inhibition, closed to end it
};
