#include "desktop/BusConnector.h"

#include <QDBusError>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

QString secondsText(int ms)
{
    if (ms == 1000)
        return QStringLiteral("1 second");
    if (ms % 1000 == 0)
        return QStringLiteral("%1 seconds").arg(ms / 1000);
    return QStringLiteral("%1 seconds").arg(QString::number(ms / 1000.0, 'g', 3));
}

namespace {

QString cannotReach(const QString& busName, const QString& why)
{
    return QStringLiteral("the %1 cannot be reached: %2").arg(busName, why);
}

QString closedWithoutAnswer(const QString& busName)
{
    return QStringLiteral("the %1 closed the connection without answering").arg(busName);
}

// A socket connected to endpoint, the start of the bus's handshake sent on it; invalid, with
// why said, when that fails. The handshake starts with a zero byte (which carries the user's
// credentials); "AUTH" with no mechanism asks the bus which mechanisms it takes, and a bus
// answers that with a line. Nothing here blocks: a bus that has stopped leaves the connection
// waiting in its queue, or refuses it (EAGAIN) when the queue is full.
UniqueFd openHandshake(const BusEndpoint& endpoint, const QString& busName, QString* why)
{
    sockaddr_un place{};
    place.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(endpoint.where);
    // An abstract name follows a zero byte; a path ends with one.
    const bool abstract = endpoint.kind == BusEndpoint::Kind::UnixAbstract;
    const std::size_t start = abstract ? 1 : 0;
    if (start + std::size_t(name.size()) >= sizeof(place.sun_path)) {
        *why = cannotReach(
            busName, QStringLiteral("%1 is too long a name for a socket").arg(endpoint.where));
        return UniqueFd();
    }
    std::memcpy(place.sun_path + start, name.constData(), std::size_t(name.size()));
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + start +
                                  std::size_t(name.size()) + (abstract ? 0 : 1));

    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        *why = cannotReach(busName, QString::fromLocal8Bit(std::strerror(errno)));
        return UniqueFd();
    }
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&place), length) != 0) {
        const int error = errno;
        switch (error) {
        case ENOENT:
            *why = cannotReach(busName, QStringLiteral("%1 does not exist").arg(endpoint.where));
            break;
        case ECONNREFUSED:
            *why =
                cannotReach(busName, QStringLiteral("nothing listens at %1").arg(endpoint.where));
            break;
        case EACCES:
        case EPERM:
            *why = cannotReach(busName,
                               QStringLiteral("this user may not open %1").arg(endpoint.where));
            break;
        case EAGAIN:
            *why = QStringLiteral("the %1 does not answer (it takes no more connections)")
                       .arg(busName);
            break;
        default:
            *why = cannotReach(busName,
                               QStringLiteral("%1: %2").arg(
                                   endpoint.where, QString::fromLocal8Bit(std::strerror(error))));
            break;
        }
        return UniqueFd();
    }
    // A fresh socket has room for these few bytes.
    if (::send(fd.get(), "\0AUTH\r\n", 7, MSG_NOSIGNAL) != 7) {
        *why = closedWithoutAnswer(busName);
        return UniqueFd();
    }
    return fd;
}

enum class Reading
{
    More,     // nothing yet, or half a line
    Answered, // a whole line
    Failed    // closed, or not a bus: why says it
};

// Reads what has come on fd into answer.
Reading readHandshake(int fd, QByteArray& answer, const QString& busName, QString* why)
{
    char buffer[256];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return Reading::More;
    if (got <= 0) {
        *why = closedWithoutAnswer(busName);
        return Reading::Failed;
    }
    answer.append(buffer, got);
    if (answer.contains("\r\n"))
        return Reading::Answered;
    if (answer.size() > 1024) {
        *why = QStringLiteral("the %1 answers with something other than a message bus's handshake")
                   .arg(busName);
        return Reading::Failed;
    }
    return Reading::More;
}

QString noAddress(const QString& busName, const QString& address)
{
    if (address.isEmpty())
        return QStringLiteral("no %1 is set up for this session").arg(busName);
    return QStringLiteral("the %1's address \"%2\" names no place this program can connect to")
        .arg(busName, address);
}

QString silence(const QString& busName, int timeoutMs)
{
    return QStringLiteral("the %1 did not answer within %2").arg(busName, secondsText(timeoutMs));
}

} // namespace

BusProbe::BusProbe(const QString& busName, QObject* parent) : QObject(parent), m_busName(busName) {}

void BusProbe::start(const QString& address, int timeoutMs)
{
    m_endpoints = busEndpoints(address, runtimeDir());
    m_lastWhy = noAddress(m_busName, address);
    m_limit = new QTimer(this);
    m_limit->setSingleShot(true);
    connect(m_limit, &QTimer::timeout, this,
            [this, timeoutMs] { endWith(QString(), silence(m_busName, timeoutMs)); });
    m_limit->start(timeoutMs);
    // Even a place that fails at once is told from the event loop, after start has returned.
    QMetaObject::invokeMethod(this, &BusProbe::tryNext, Qt::QueuedConnection);
}

bool busAnswers(const QString& address, const QString& busName, int timeoutMs, QString* why)
{
    QString failure = noAddress(busName, address);
    const QDeadlineTimer deadline(timeoutMs);
    for (const BusEndpoint& endpoint : busEndpoints(address, runtimeDir())) {
        const UniqueFd fd = openHandshake(endpoint, busName, &failure);
        if (!fd.valid())
            continue;
        QByteArray answer;
        Reading reading = Reading::More;
        while (reading == Reading::More) {
            const qint64 left = deadline.remainingTime();
            if (left <= 0) {
                *why = silence(busName, timeoutMs);
                return false;
            }
            pollfd wait{fd.get(), POLLIN, 0};
            if (::poll(&wait, 1, int(left)) > 0)
                reading = readHandshake(fd.get(), answer, busName, &failure);
        }
        if (reading == Reading::Answered)
            return true;
    }
    *why = failure;
    return false;
}

void BusProbe::closeSocket()
{
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater(); // it may be telling us right now
        m_notifier = nullptr;
    }
    m_fd.reset();
}

void BusProbe::tryNext()
{
    closeSocket();
    while (!m_ended && m_next < m_endpoints.size()) {
        const BusEndpoint& endpoint = m_endpoints.at(m_next++);
        m_fd = openHandshake(endpoint, m_busName, &m_lastWhy);
        if (m_fd.valid()) {
            m_address = endpoint.address;
            m_answer.clear();
            m_notifier = new QSocketNotifier(m_fd.get(), QSocketNotifier::Read, this);
            connect(m_notifier, &QSocketNotifier::activated, this, &BusProbe::readAnswer);
            return;
        }
    }
    endWith(QString(), m_lastWhy);
}

void BusProbe::readAnswer()
{
    switch (readHandshake(m_fd.get(), m_answer, m_busName, &m_lastWhy)) {
    case Reading::More:
        break;
    case Reading::Answered:
        endWith(m_address, QString());
        break;
    case Reading::Failed:
        tryNext();
        break;
    }
}

void BusProbe::endWith(const QString& endpointAddress, const QString& why)
{
    if (m_ended)
        return;
    m_ended = true;
    if (m_limit)
        m_limit->stop();
    closeSocket();
    if (endpointAddress.isEmpty())
        emit silent(why);
    else
        emit answered(endpointAddress);
}

struct BusConnector::Attempt
{
    QDBusConnection connection{QString()};
    QString error;
};

BusConnector::BusConnector(const QString& busName, QObject* parent)
    : QObject(parent), m_busName(busName),
      m_name(QStringLiteral("plaitwell-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

BusConnector::~BusConnector()
{
    if (m_worker) {
        // Qt D-Bus is still connecting: the bus answered the probe and then stopped answering.
        // That cannot be broken off, and it may never end; the thread is left to end on its
        // own (it holds nothing of this object) and to delete itself then.
        m_worker->disconnect(this);
        connect(m_worker, &QThread::finished, m_worker, &QObject::deleteLater);
        if (m_worker->wait(QDeadlineTimer(100)))
            delete m_worker;
    }
    if (m_connection.isConnected()) {
        m_connection = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(m_name);
    }
}

void BusConnector::start(const QString& address, int timeoutMs)
{
    m_timeoutMs = timeoutMs;
    m_limit = new QTimer(this);
    m_limit->setSingleShot(true);
    connect(m_limit, &QTimer::timeout, this, [this] { fail(silence(m_busName, m_timeoutMs)); });
    m_limit->start(timeoutMs);
    m_probe = new BusProbe(m_busName, this);
    connect(m_probe, &BusProbe::answered, this, &BusConnector::connectThrough);
    connect(m_probe, &BusProbe::silent, this, &BusConnector::fail);
    m_probe->start(address, timeoutMs);
}

void BusConnector::connectThrough(const QString& endpointAddress)
{
    if (m_ended)
        return;
    m_attempt = std::make_shared<Attempt>();
    m_worker = QThread::create([attempt = m_attempt, endpointAddress, name = m_name] {
        attempt->connection = QDBusConnection::connectToBus(endpointAddress, name);
        if (!attempt->connection.isConnected())
            attempt->error = attempt->connection.lastError().message();
    });
    connect(m_worker, &QThread::finished, this, &BusConnector::attemptEnded);
    m_worker->start();
}

void BusConnector::attemptEnded()
{
    m_worker->wait();
    delete m_worker;
    m_worker = nullptr;
    const std::shared_ptr<Attempt> attempt = std::move(m_attempt);
    if (m_ended || !attempt->connection.isConnected()) {
        // Refused, or made after the time-out was told: it goes again.
        attempt->connection = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(m_name);
        fail(QStringLiteral("the %1 refused the connection: %2").arg(m_busName, attempt->error));
        return;
    }
    m_ended = true;
    m_limit->stop();
    m_connection = attempt->connection;
    emit connected(m_connection);
}

void BusConnector::fail(const QString& why)
{
    if (m_ended)
        return;
    m_ended = true;
    if (m_limit)
        m_limit->stop();
    m_failure = why;
    emit failed(why);
}
