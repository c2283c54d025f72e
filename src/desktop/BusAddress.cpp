/*
 * Parses D-Bus address text into the local Unix sockets it names, and builds such addresses back.
 * busEndpoints splits the entries, undoes each value's escapes through unescaped and keeps only
 * well-formed unix entries, while unixSocketAddress escapes a path the other way. The overloads
 * without arguments read the environment and pass it to the ones that take the variable and
 * runtime folder.
 */
#include "desktop/BusAddress.h"

#include <QByteArray>
#include <QHash>

#include <cctype>
#include <cstring>

namespace {

bool isHex(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// The value with its "%xx" escapes undone; ok is false for a broken escape.
QString unescaped(const QString& value, bool* ok)
{
    const QByteArray bytes = value.toUtf8();
    QByteArray out;
    out.reserve(bytes.size());
    *ok = true;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '%') {
            out += bytes[i];
            continue;
        }
        // A "%" needs two hex digits after it. The test i + 2 >= size catches text ending in "%"
        // or "%a", so bytes[i + 2] is never read past the end. For example, "a%2fb" gives "a/b".
        if (i + 2 >= bytes.size() || !isHex(bytes[i + 1]) || !isHex(bytes[i + 2])) {
            *ok = false;
            return QString();
        }
        out += QByteArray::fromHex(bytes.mid(i + 1, 2));
        i += 2;
    }
    return QString::fromUtf8(out);
}

} // namespace

QString unixSocketAddress(const QString& path)
{
    QByteArray text = "unix:path=";
    // Works on UTF-8 bytes, so a non-ASCII character becomes several escapes, and a space becomes
    // "%20". The c != 0 test keeps strchr from matching its string's terminating zero.
    for (const char c : path.toUtf8()) {
        // The bytes an address may hold as they are; every other is escaped.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || (c != 0 && std::strchr("-_/.\\*", c));
        if (plain)
            text += c;
        else
            text += '%' + QByteArray(1, c).toHex();
    }
    return QString::fromLatin1(text);
}

QList<BusEndpoint> busEndpoints(const QString& address, const QString& runtimeDir)
{
    QList<BusEndpoint> endpoints;
    const QStringList entries = address.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& rawEntry : entries) {
        const QString entry = rawEntry.trimmed();
        const qsizetype colon = entry.indexOf(QLatin1Char(':'));
        // colon <= 0 drops entries with no transport name, such as ":path=x".
        if (colon <= 0)
            continue;
        if (entry.left(colon) != QLatin1String("unix"))
            continue;
        QHash<QString, QString> keys;
        bool wellFormed = true;
        for (const QString& pair :
             entry.mid(colon + 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const qsizetype equals = pair.indexOf(QLatin1Char('='));
            bool ok = false;
            const QString value = equals > 0 ? unescaped(pair.mid(equals + 1), &ok) : QString();
            // One bad pair drops the whole entry: no key (equals > 0 also rejects "=x"), an empty
            // or badly escaped value, or a key given twice.
            if (!ok || value.isEmpty() || keys.contains(pair.left(equals))) {
                wellFormed = false;
                break;
            }
            keys.insert(pair.left(equals), value);
        }
        if (!wellFormed)
            continue;

        BusEndpoint endpoint;
        endpoint.address = entry;
        // path wins over abstract when an entry has both. runtime=yes is rewritten as an address
        // of its own so it can be connected to alone, and entries with none of the three keys are
        // skipped.
        if (keys.contains(QStringLiteral("path"))) {
            endpoint.where = keys.value(QStringLiteral("path"));
        } else if (keys.contains(QStringLiteral("abstract"))) {
            endpoint.kind = BusEndpoint::Kind::UnixAbstract;
            endpoint.where = keys.value(QStringLiteral("abstract"));
        } else if (keys.value(QStringLiteral("runtime")) == QLatin1String("yes") &&
                   !runtimeDir.isEmpty()) {
            endpoint.where = runtimeDir + QStringLiteral("/bus");
            endpoint.address = unixSocketAddress(endpoint.where);
        } else {
            continue;
        }
        endpoints.append(endpoint);
    }
    return endpoints;
}

QString sessionBusAddress(const QString& variable, const QString& runtimeDir)
{
    if (!variable.trimmed().isEmpty())
        return variable.trimmed();
    if (!runtimeDir.isEmpty())
        return unixSocketAddress(runtimeDir + QStringLiteral("/bus"));
    return QString();
}

QString systemBusAddress(const QString& variable)
{
    if (!variable.trimmed().isEmpty())
        return variable.trimmed();
    return QStringLiteral("unix:path=/var/run/dbus/system_bus_socket");
}

QString runtimeDir()
{
    return qEnvironmentVariable("XDG_RUNTIME_DIR");
}

QString sessionBusAddress()
{
    return sessionBusAddress(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), runtimeDir());
}

QString systemBusAddress()
{
    return systemBusAddress(qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS"));
}
