#pragma once

#include "desktop/BusAddress.h"
#include "desktop/UniqueFd.h"

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QObject>

#include <memory>

class QSocketNotifier;
class QThread;
class QTimer;

// How long is "a few seconds", as the reasons say it: "1 second", "2.5 seconds".
QString secondsText(int ms);

// Finds out, without holding the thread that asks, whether a message bus answers at an
// address. A bus whose daemon has stopped still takes connections (the system queues them)
// and then never answers, and the D-Bus library waits for that answer without limit; so each
// place of the address is asked for the start of the bus's handshake first ("AUTH" alone,
// which a bus answers by naming the ways it authenticates), on a socket that never blocks.
// The places are local sockets (see busEndpoints).
class BusProbe : public QObject
{
    Q_OBJECT

public:
    // busName names the bus in the reasons ("session bus", "system bus").
    explicit BusProbe(const QString& busName, QObject* parent = nullptr);

    // Starts asking. Ends, always from the event loop and within timeoutMs, with answered (the
    // first place that answered, as an address of its own) or silent.
    void start(const QString& address, int timeoutMs);

signals:
    void answered(const QString& endpointAddress);
    void silent(const QString& why);

private:
    void tryNext();
    void readAnswer();
    void closeSocket();
    void endWith(const QString& endpointAddress, const QString& why);

    QString m_busName;
    QList<BusEndpoint> m_endpoints;
    qsizetype m_next = 0;
    UniqueFd m_fd; // the socket of the place being asked
    QSocketNotifier* m_notifier = nullptr;
    QString m_address; // that place's address
    QByteArray m_answer;
    QString m_lastWhy;
    QTimer* m_limit = nullptr;
    bool m_ended = false;
};

// The same question asked where there is no event loop to wait in (before the first window):
// whether the bus at address answers within timeoutMs, this thread waiting that long at most.
// When it does not, why says so.
bool busAnswers(const QString& address, const QString& busName, int timeoutMs, QString* why);

// A connection to a message bus, made without holding the thread that asks for it: the
// address is probed first (BusProbe); then Qt D-Bus connects on a thread of its own, since
// its connecting waits for the bus (and makes every other user of Qt D-Bus wait meanwhile).
// Ends with connected or failed, from the event loop, within the time-out given to start.
// The connection is the object's own (a name of its own in Qt D-Bus) and is closed when the
// object and every copy handed out have gone.
class BusConnector : public QObject
{
    Q_OBJECT

public:
    explicit BusConnector(const QString& busName, QObject* parent = nullptr);
    ~BusConnector() override;
    BusConnector(const BusConnector&) = delete;
    BusConnector& operator=(const BusConnector&) = delete;

    void start(const QString& address, int timeoutMs);

    // The connection once connected was told; not connected before that or after a failure.
    QDBusConnection connection() const { return m_connection; }
    bool hasEnded() const { return m_ended; }
    // Why there is no connection, once failed was told.
    QString failure() const { return m_failure; }

signals:
    void connected(const QDBusConnection& connection);
    void failed(const QString& why);

private:
    struct Attempt;
    void connectThrough(const QString& endpointAddress);
    void attemptEnded();
    void fail(const QString& why);

    QString m_busName;
    QString m_name; // the connection's name in Qt D-Bus
    BusProbe* m_probe = nullptr;
    QTimer* m_limit = nullptr;
    int m_timeoutMs = 0;
    QThread* m_worker = nullptr; // Qt D-Bus connecting; not a child: see the destructor
    std::shared_ptr<Attempt> m_attempt;
    QDBusConnection m_connection{QString()};
    QString m_failure;
    bool m_ended = false;
};
