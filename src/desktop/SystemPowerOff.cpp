/*
 * Asks logind on the system bus to power off and waits in a nested event loop, so the calling
 * thread keeps serving its events. The loop ends on whichever comes first: the limit timer, the
 * bus connector's failure signal, or the reply to the PowerOff call. All three share one deadline,
 * so connecting and calling together take no longer than timeoutMs. The result goes into `answer`,
 * which each path overwrites before quitting the loop.
 */
#include "desktop/SystemPowerOff.h"

#include "desktop/BusConnector.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <memory>

PowerOffAnswer requestPowerOff(const QString& address, int timeoutMs)
{
    const QString silence =
        QStringLiteral("the system did not answer within %1").arg(secondsText(timeoutMs));
    // The answer starts out as the time-out reason, so when the limit timer quits the loop first,
    // the caller gets that reason with no further code.
    PowerOffAnswer answer{false, silence};
    // The deadline covers the whole budget: time spent reaching the bus is taken from the call's
    // own time-out (5000 ms with 3200 spent connecting leaves the call 1800 ms).
    QDeadlineTimer deadline(timeoutMs);
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);

    BusConnector bus(QStringLiteral("system bus"));
    // Owned by this function, so the watcher and the lambda connected to it go away when the
    // function returns, however the loop ended.
    std::unique_ptr<QDBusPendingCallWatcher> call;
    QObject::connect(&bus, &BusConnector::failed, &loop, [&](const QString& why) {
        answer.why = why;
        loop.quit();
    });
    QObject::connect(&bus, &BusConnector::connected, &loop, [&](const QDBusConnection& system) {
        QDBusMessage request = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PowerOff"));
        request << false; // not interactive: no authentication prompt from here
        // Clamped to at least 1 ms, because a deadline that has already passed reports 0
        // remaining.
        const int left = int(std::max<qint64>(deadline.remainingTime(), 1));
        call = std::make_unique<QDBusPendingCallWatcher>(system.asyncCall(request, left));
        QObject::connect(call.get(), &QDBusPendingCallWatcher::finished, &loop, [&] {
            const QDBusMessage reply = call->reply();
            if (reply.type() == QDBusMessage::ReplyMessage) {
                answer = {true, QString()};
            } else {
                // Every kind of time-out gives the same text as the limit timer, so the caller
                // sees one reason for "no answer".
                switch (QDBusError(reply).type()) {
                case QDBusError::NoReply:
                case QDBusError::Timeout:
                case QDBusError::TimedOut:
                    answer.why = silence;
                    break;
                case QDBusError::ServiceUnknown:
                    answer.why = QStringLiteral("the login manager is not running");
                    break;
                case QDBusError::Disconnected:
                    answer.why = QStringLiteral("the system bus closed the connection");
                    break;
                default:
                    // accepted false with an empty reason is how the header's contract marks a
                    // refusal by the login manager.
                    answer.why.clear(); // the login manager refused
                    break;
                }
            }
            loop.quit();
        });
    });
    // Both the connection attempt and the limit timer get the full timeoutMs, so the limit ends
    // the wait even when the connector takes longer.
    bus.start(address, timeoutMs);
    limit.start(timeoutMs);
    loop.exec();
    return answer;
}
