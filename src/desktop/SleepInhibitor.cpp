#include "desktop/SleepInhibitor.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QVariantMap>

#include <fcntl.h>

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");

// The portal's flags: 4 suspending, 8 idle.
constexpr uint kPortalSuspendAndIdle = 4 | 8;

} // namespace

SleepInhibitor::SleepInhibitor(const QDBusConnection& systemBus, const QDBusConnection& sessionBus,
                               const QString& who, QObject* parent)
    : QObject(parent), m_system(systemBus), m_session(sessionBus), m_who(who)
{
}

SleepInhibitor::~SleepInhibitor()
{
    release();
}

void SleepInhibitor::setSystemBus(const QDBusConnection& systemBus)
{
    m_system = systemBus;
    if (m_job != 0 && !m_loginAsked)
        askLoginManager(m_job);
}

void SleepInhibitor::setSessionBus(const QDBusConnection& sessionBus)
{
    m_session = sessionBus;
    // The login manager comes first; the portal is asked while it cannot be reached.
    if (m_job != 0 && !m_system.isConnected())
        askPortal(m_job);
}

void SleepInhibitor::started()
{
    release();
    m_job = ++m_lastJob;
    m_loginAsked = false;
    m_portalAsked = false;
    askLoginManager(m_job);
}

void SleepInhibitor::finished(const JobOutcome& outcome)
{
    (void)outcome;
    m_job = 0;
    release();
}

void SleepInhibitor::askLoginManager(quint64 job)
{
    if (!m_system.isConnected()) {
        askPortal(job);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep:idle") << m_who << why << QStringLiteral("block");
    // The answer comes while the job runs; the window does not wait for it.
    m_loginAsked = true;
    auto* watcher = new QDBusPendingCallWatcher(m_system.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, job] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            if (job == m_job)
                askPortal(job);
            return;
        }
        const auto descriptor = reply.arguments().constFirst().value<QDBusUnixFileDescriptor>();
        // Our own copy, closed on exec: the encoder started during the job must not hold the
        // inhibitor after the program has let it go.
        UniqueFd fd(descriptor.isValid() ? fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0)
                                         : -1);
        // A job that has ended meanwhile lets it go at once, when fd goes.
        if (job == m_job && fd.valid())
            m_fd = std::move(fd);
    });
}

void SleepInhibitor::askPortal(quint64 job)
{
    if (!m_session.isConnected() || m_portalAsked)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        kPortalService, QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
    QVariantMap options;
    options.insert(QStringLiteral("reason"), why);
    call << QString() << kPortalSuspendAndIdle << options;
    m_portalAsked = true;
    auto* watcher = new QDBusPendingCallWatcher(m_session.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, job] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return;
        const QString request = reply.arguments().constFirst().value<QDBusObjectPath>().path();
        if (request.isEmpty())
            return;
        // A job that has ended meanwhile lets it go at once (and only it: the next job may
        // hold an inhibitor of its own by now).
        if (job != m_job) {
            closePortalRequest(request);
            return;
        }
        closePortalRequest(m_portalRequest);
        m_portalRequest = request;
    });
}

void SleepInhibitor::closePortalRequest(const QString& request)
{
    if (request.isEmpty())
        return;
    m_session.send(QDBusMessage::createMethodCall(kPortalService, request,
                                                  QStringLiteral("org.freedesktop.portal.Request"),
                                                  QStringLiteral("Close")));
}

void SleepInhibitor::release()
{
    m_fd.reset();
    closePortalRequest(m_portalRequest);
    m_portalRequest.clear();
}
