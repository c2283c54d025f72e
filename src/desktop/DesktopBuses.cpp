#include "desktop/DesktopBuses.h"

#include "desktop/BusAddress.h"
#include "desktop/BusConnector.h"
#include "desktop/JobNotifier.h"
#include "desktop/LauncherProgress.h"
#include "desktop/SleepInhibitor.h"

#include <QDBusConnection>

void connectDesktopBuses(QObject* owner, JobNotifier* notifier, SleepInhibitor* inhibitor,
                         LauncherProgress* launcher)
{
    auto* session = new BusConnector(QStringLiteral("session bus"), owner);
    session->setObjectName(QStringLiteral("sessionBus"));
    auto* system = new BusConnector(QStringLiteral("system bus"), owner);
    system->setObjectName(QStringLiteral("systemBus"));
    QObject::connect(session, &BusConnector::connected, notifier, &JobNotifier::setBus);
    QObject::connect(session, &BusConnector::connected, launcher, &LauncherProgress::setBus);
    QObject::connect(session, &BusConnector::connected, inhibitor, &SleepInhibitor::setSessionBus);
    QObject::connect(system, &BusConnector::connected, inhibitor, &SleepInhibitor::setSystemBus);
    session->start(sessionBusAddress(), desktopBusTimeoutMs);
    system->start(systemBusAddress(), desktopBusTimeoutMs);
}

bool steerQtAwayFromSilentSessionBus(int timeoutMs)
{
    const QString address = sessionBusAddress();
    QString why;
    if (address.isEmpty() || busAnswers(address, QStringLiteral("session bus"), timeoutMs, &why))
        return true;
    // The D-Bus library reads the session bus's address once, at Qt's first use of its shared
    // connection; an address it cannot use makes that connection fail at once, and Qt keeps
    // the failed connection for the rest of the program. The environment is then put back.
    const char* variable = "DBUS_SESSION_BUS_ADDRESS";
    const bool wasSet = qEnvironmentVariableIsSet(variable);
    const QByteArray before = qgetenv(variable);
    qputenv(variable, "disabled:");
    (void)QDBusConnection::sessionBus();
    if (wasSet)
        qputenv(variable, before);
    else
        qunsetenv(variable);
    return false;
}
