#pragma once

#include <QList>
#include <QString>

// Where a D-Bus message bus listens, read from its address: a list of places separated by
// ";", each a transport with its keys ("unix:path=/run/user/1000/bus,guid=..."), values
// escaped as "%xx".
struct BusEndpoint
{
    enum class Kind
    {
        UnixPath,    // a socket file
        UnixAbstract // a socket in Linux's abstract namespace
    };
    Kind kind = Kind::UnixPath;
    QString where;   // the socket's path or abstract name
    QString address; // this place alone, as an address that Qt D-Bus takes

    bool operator==(const BusEndpoint&) const = default;
};

// The local sockets of an address, in its order. Other places are left out: a bus launched on
// demand ("autolaunch:"), listening-only keys ("unix:tmpdir="), buses over the network
// ("tcp:", "nonce-tcp:"; desktops keep their buses on local sockets) and malformed entries.
// "unix:runtime=yes" is the "bus" socket in runtimeDir.
QList<BusEndpoint> busEndpoints(const QString& address, const QString& runtimeDir = QString());

// The address of the socket file at path, escaped as addresses need.
QString unixSocketAddress(const QString& path);

// The session bus's address as the D-Bus library finds it: the value of
// DBUS_SESSION_BUS_ADDRESS, else the "bus" socket in the user's runtime folder
// (XDG_RUNTIME_DIR); empty when there is neither.
QString sessionBusAddress(const QString& variable, const QString& runtimeDir);
// The system bus's address: the value of DBUS_SYSTEM_BUS_ADDRESS, else the well-known socket.
QString systemBusAddress(const QString& variable);

// The same, read from this process's environment.
QString sessionBusAddress();
QString systemBusAddress();
QString runtimeDir();
