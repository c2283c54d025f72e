// Reading D-Bus addresses: which local sockets an address names, in its order, and where the
// session and system buses are when the environment does not say; the time-outs as the
// reasons say them.
#include "desktop/BusAddress.h"
#include "desktop/BusConnector.h"

#include <QTest>

// Lets BusEndpoint, and with it QList<BusEndpoint>, serve as a QTest column type.
Q_DECLARE_METATYPE(BusEndpoint)

using Kind = BusEndpoint::Kind;

class tst_BusAddress : public QObject
{
    Q_OBJECT

private slots:
    void endpoints_data();
    void endpoints();
    void socketAddress_data();
    void socketAddress();
    void defaultAddresses_data();
    void defaultAddresses();
    void seconds_data();
    void seconds();
};

void tst_BusAddress::endpoints_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QList<BusEndpoint>>("expected");

    // where holds the unescaped socket name. address holds that entry's own text, with its guid
    // and escapes, so it names just this one socket.
    const QString path = QStringLiteral("unix:path=/run/user/1000/bus");
    QTest::newRow("path") << path
                          << QList<BusEndpoint>{{Kind::UnixPath, "/run/user/1000/bus", path}};
    const QString withGuid = QStringLiteral("unix:path=/tmp/dbus-Ab1,guid=0123456789abcdef");
    QTest::newRow("path and guid")
        << withGuid << QList<BusEndpoint>{{Kind::UnixPath, "/tmp/dbus-Ab1", withGuid}};
    const QString abstract = QStringLiteral("unix:abstract=/tmp/dbus-XyZ,guid=42");
    QTest::newRow("abstract") << abstract
                              << QList<BusEndpoint>{
                                     {Kind::UnixAbstract, "/tmp/dbus-XyZ", abstract}};
    // Percent escapes are decoded only in where: %20 becomes a space and %2c a comma.
    QTest::newRow("escaped value")
        << "unix:path=/tmp/my%20bus%2cx"
        << QList<BusEndpoint>{{Kind::UnixPath, "/tmp/my bus,x", "unix:path=/tmp/my%20bus%2cx"}};
    // runtime=yes is resolved against the runtime folder the test passes, "/run/user/7", and
    // rewritten as a plain path entry.
    QTest::newRow("runtime") << "unix:runtime=yes"
                             << QList<BusEndpoint>{{Kind::UnixPath, "/run/user/7/bus",
                                                    "unix:path=/run/user/7/bus"}};
    // Entries are split at semicolons, trimmed and kept in the order given. Empty entries are
    // skipped.
    QTest::newRow("in order, spaces and empty entries")
        << " unix:path=/a ;;unix:abstract=b; "
        << QList<BusEndpoint>{{Kind::UnixPath, "/a", "unix:path=/a"},
                              {Kind::UnixAbstract, "b", "unix:abstract=b"}};
    // Only unix path and abstract sockets are returned. Other transports are passed over without
    // ending the scan.
    QTest::newRow("only the reachable ones")
        << "autolaunch:;tcp:host=localhost,port=4000;unix:path=/s;nonce-tcp:port=1"
        << QList<BusEndpoint>{{Kind::UnixPath, "/s", "unix:path=/s"}};
    // tmpdir and dir give no socket to connect to, so nothing is returned for them.
    QTest::newRow("listening keys") << "unix:tmpdir=/tmp;unix:dir=/tmp" << QList<BusEndpoint>{};
    // A malformed entry is dropped whole: a cut escape, non-hex digits, an empty value or a key
    // given twice.
    QTest::newRow("broken escape") << "unix:path=/tmp/a%2" << QList<BusEndpoint>{};
    QTest::newRow("bad escape digits") << "unix:path=/tmp/a%zz" << QList<BusEndpoint>{};
    QTest::newRow("empty value") << "unix:path=" << QList<BusEndpoint>{};
    QTest::newRow("key twice") << "unix:path=/a,path=/b" << QList<BusEndpoint>{};
    QTest::newRow("no transport") << "/run/user/1000/bus" << QList<BusEndpoint>{};
    QTest::newRow("empty") << "" << QList<BusEndpoint>{};
}

void tst_BusAddress::endpoints()
{
    QFETCH(QString, address);
    QFETCH(QList<BusEndpoint>, expected);
    // The runtime folder passed here is the one the runtime row expects.
    const QList<BusEndpoint> found = busEndpoints(address, QStringLiteral("/run/user/7"));
    QCOMPARE(found.size(), expected.size());
    for (qsizetype i = 0; i < found.size(); ++i) {
        QCOMPARE(int(found[i].kind), int(expected[i].kind));
        QCOMPARE(found[i].where, expected[i].where);
        QCOMPARE(found[i].address, expected[i].address);
    }
}

void tst_BusAddress::socketAddress_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("address");
    QTest::newRow("plain") << "/run/user/1000/bus"
                           << "unix:path=/run/user/1000/bus";
    // Letters, digits and these marks are written out as they are.
    QTest::newRow("kept as they are") << "/a-b_c.d\\e*f"
                                      << "unix:path=/a-b_c.d\\e*f";
    // Space, semicolon, comma and equals sign are escaped as a percent sign and two lowercase hex
    // digits, since they separate the parts of an address.
    QTest::newRow("separators and spaces") << "/t/a b;c,d=e"
                                           << "unix:path=/t/a%20b%3bc%2cd%3de";
    // Text beyond ASCII is escaped byte by byte in UTF-8, so é becomes the two bytes c3 a9.
    QTest::newRow("letters beyond ASCII") << "/t/é"
                                          << "unix:path=/t/%c3%a9";
}

void tst_BusAddress::socketAddress()
{
    QFETCH(QString, path);
    QFETCH(QString, address);
    QCOMPARE(unixSocketAddress(path), address);
    // And read back, it names the same socket.
    const QList<BusEndpoint> read = busEndpoints(address);
    QCOMPARE(read.size(), 1);
    QCOMPARE(read.constFirst().where, path);
}

void tst_BusAddress::defaultAddresses_data()
{
    QTest::addColumn<QString>("sessionVariable");
    QTest::addColumn<QString>("runtimeDir");
    QTest::addColumn<QString>("systemVariable");
    QTest::addColumn<QString>("session");
    QTest::addColumn<QString>("system");
    // A set variable is used as it is for either bus.
    QTest::newRow("from the environment") << "unix:path=/tmp/s"
                                          << "/run/user/1000"
                                          << "unix:path=/tmp/y"
                                          << "unix:path=/tmp/s"
                                          << "unix:path=/tmp/y";
    // With no session variable, the session bus is the socket named bus in the runtime folder.
    // With no system variable, the system bus is the fixed system socket path.
    QTest::newRow("runtime folder and the well-known socket")
        << ""
        << "/run/user/1000"
        << ""
        << "unix:path=/run/user/1000/bus"
        << "unix:path=/var/run/dbus/system_bus_socket";
    // Values made only of spaces count as unset. With no runtime folder as well, the session
    // address is empty.
    QTest::newRow("blank values count as unset") << "  "
                                                 << ""
                                                 << " "
                                                 << ""
                                                 << "unix:path=/var/run/dbus/system_bus_socket";
}

void tst_BusAddress::defaultAddresses()
{
    QFETCH(QString, sessionVariable);
    QFETCH(QString, runtimeDir);
    QFETCH(QString, systemVariable);
    QFETCH(QString, session);
    QFETCH(QString, system);
    // Both defaults are computed from the values passed in, so the real environment is left
    // untouched.
    QCOMPARE(sessionBusAddress(sessionVariable, runtimeDir), session);
    QCOMPARE(systemBusAddress(systemVariable), system);
}

void tst_BusAddress::seconds_data()
{
    QTest::addColumn<int>("ms");
    QTest::addColumn<QString>("text");
    // Exactly 1000 ms gives the singular. Other values show as many decimals as the milliseconds
    // need: 1500 gives "1.5" and 250 gives "0.25".
    QTest::newRow("one") << 1000 << "1 second";
    QTest::newRow("whole") << 3000 << "3 seconds";
    QTest::newRow("half") << 1500 << "1.5 seconds";
    QTest::newRow("under one") << 250 << "0.25 seconds";
}

void tst_BusAddress::seconds()
{
    QFETCH(int, ms);
    QFETCH(QString, text);
    QCOMPARE(secondsText(ms), text);
}

QTEST_GUILESS_MAIN(tst_BusAddress)
#include "tst_busaddress.moc"
