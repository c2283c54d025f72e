// The desktop services that listen to a job, on a private bus with stand-in services written
// here: the notification when a job ends, the sleep inhibitor held from start to end (the
// login manager's, else the portal's), the launcher's progress and the window title's. With
// no bus at all they do nothing and say nothing; a bus that comes later is taken up.
#include "Clips.h"
#include "PrivateBus.h"
#include "ScriptedPlatform.h"
#include "desktop/JobNotifier.h"
#include "desktop/JobTitleProgress.h"
#include "desktop/LauncherProgress.h"
#include "desktop/SleepInhibitor.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// Well-known bus names and object paths of the notification server, the login manager and the
// desktop portal, under which the test registers its own objects.
const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kLogin = QStringLiteral("org.freedesktop.login1");
const QString kLoginPath = QStringLiteral("/org/freedesktop/login1");
const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// Builds a JobOutcome from the three fields these tests vary. The other fields keep their
// defaults.
JobOutcome outcome(JobEnd end, const QString& file, const QString& reason = QString())
{
    JobOutcome o;
    o.end = end;
    o.outputFile = file;
    o.reason = reason;
    return o;
}

} // namespace

// A notification server that records what it was asked to show.
class NotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // One Notify call as received, with id being the number the server answered for it.
    struct Shown
    {
        uint id = 0;
        QString appName;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };
    // The given capabilities are what GetCapabilities answers, and they decide whether the
    // notifier may use markup or actions.
    explicit NotificationServer(const QStringList& capabilities) : m_capabilities(capabilities) {}

    // Notify runs in the service thread while the test reads from its own thread, so both sides
    // take the mutex. The list is returned as a copy.
    QList<Shown> shown() const
    {
        QMutexLocker lock(&m_mutex);
        return m_shown;
    }
    int count() const { return int(shown().size()); }

public slots:
    QStringList GetCapabilities() { return m_capabilities; }
    // Every call is appended as a new entry, since replacesId is ignored. Ids count up from 1 in
    // arrival order, and each call answers the id of its new entry.
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int timeout)
    {
        (void)replacesId;
        (void)appIcon;
        (void)timeout;
        QMutexLocker lock(&m_mutex);
        m_shown.append({uint(m_shown.size() + 1), appName, summary, body, actions, hints});
        return uint(m_shown.size());
    }
    void CloseNotification(uint id) { (void)id; }

signals:
    // The server never emits these itself. The tests emit them in the service thread to play a
    // user acting on, or closing, a notification.
    void ActionInvoked(uint id, const QString& actionKey);
    void NotificationClosed(uint id, uint reason);

private:
    QStringList m_capabilities;
    mutable QMutex m_mutex;
    QList<Shown> m_shown;
};

// The login manager's Inhibit: each inhibitor is a pipe whose far end goes to the caller; the
// inhibitor is released when every copy of that end is closed.
class LoginManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    struct Taken
    {
        QStringList arguments; // what, who, why, mode
        bool released = false;
    };
    QList<Taken> taken() const
    {
        QMutexLocker lock(&m_mutex);
        return m_taken;
    }
    // Counts the inhibitors whose pipe has not yet been seen closed.
    int held() const
    {
        int n = 0;
        for (const Taken& t : taken())
            n += t.released ? 0 : 1;
        return n;
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode)
    {
        int fds[2];
        // If the pipe cannot be made, an invalid descriptor is answered and nothing is recorded.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return QDBusUnixFileDescriptor();
        // m_taken is only ever appended to, so this index stays valid for the lambda below.
        int index = 0;
        {
            QMutexLocker lock(&m_mutex);
            index = int(m_taken.size());
            m_taken.append({{what, who, why, mode}, false});
        }
        // The read end is watched in this object's thread. It becomes readable on data and also at
        // end of file, once no write end is left open.
        auto* watch = new QSocketNotifier(fds[0], QSocketNotifier::Read, this);
        connect(watch, &QSocketNotifier::activated, this, [this, watch, index, fd = fds[0]] {
            char byte;
            // A byte read means data, not a release, so watching goes on. End of file (0) or an
            // error marks the inhibitor released, disables the watch and closes the read end.
            if (::read(fd, &byte, 1) > 0)
                return;
            watch->setEnabled(false);
            ::close(fd);
            QMutexLocker lock(&m_mutex);
            m_taken[index].released = true;
        });
        QDBusUnixFileDescriptor far(fds[1]); // a copy; ours is closed now
        ::close(fds[1]);
        return far;
    }

private:
    mutable QMutex m_mutex;
    QList<Taken> m_taken;
};

// The desktop portal's Inhibit: each inhibition is a request object, ended by its Close.
class PortalRequest : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")

public:
    // The counter belongs to the PortalInhibit that is this request's parent, so the counter
    // outlives every request.
    PortalRequest(std::atomic<int>& closed, QObject* parent) : QObject(parent), m_closed(closed) {}
public slots:
    void Close() { ++m_closed; }

private:
    std::atomic<int>& m_closed;
};

class PortalInhibit : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")

public:
    // Each request object is registered on this connection. The test passes the services
    // connection.
    explicit PortalInhibit(QDBusConnection bus) : m_bus(bus) {}
    QList<QVariantList> calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    // Counts Close calls across all requests. It is atomic because Close runs in the service
    // thread while the test reads the count.
    std::atomic<int> closed = 0;

public slots:
    // Records the window, the flags and the reason option of each call. It then answers with a new
    // request object whose path ends in the call's number, counting from 1.
    QDBusObjectPath Inhibit(const QString& window, uint flags, const QVariantMap& options)
    {
        int n = 0;
        {
            QMutexLocker lock(&m_mutex);
            m_calls.append({window, flags, options.value(QStringLiteral("reason"))});
            n = int(m_calls.size());
        }
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/t/%1").arg(n);
        m_bus.registerObject(path, new PortalRequest(closed, this),
                             QDBusConnection::ExportAllSlots);
        return QDBusObjectPath(path);
    }

private:
    QDBusConnection m_bus;
    mutable QMutex m_mutex;
    QList<QVariantList> m_calls;
};

// Listens to the launcher entry's Update signal.
class LauncherListener : public QObject
{
    Q_OBJECT

public:
    // The URI and properties of each Update, in the order received.
    QList<std::pair<QString, QVariantMap>> updates;
public slots:
    void Update(const QString& uri, const QVariantMap& properties)
    {
        updates.append({uri, properties});
    }
};

// Each test serves only the objects it needs on the private bus, and cleanup removes them again
// afterwards.
class tst_DesktopServices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void oneNotificationPerEnd_data();
    void oneNotificationPerEnd();
    void noNotificationForEndsSeenInTheWindow();
    void actionsWhereTheServerOffersThem();
    void notificationSentJustBeforeClosing();

    void inhibitorFromStartToEnd_data();
    void inhibitorFromStartToEnd();
    void inhibitorAnsweredAfterTheEndIsLetGo();
    void portalWhereNoLoginManager();

    void launcherFollowsProgress();
    void titleFollowsProgress();

    void noBusNoError();
    void servicesStartWhenTheBusComes();

private:
    // Runs a stand-in in the service thread, on the services connection, until the test ends.
    template <class T> T* serve(T* standIn, const QString& service, const QString& path);

    // Made in initTestCase, where a failure to start can be reported. Resetting it at the end
    // stops the daemon.
    std::unique_ptr<PrivateBus> m_bus;
    // Two separately named connections to the private bus: the code under test uses the client one
    // and the test's services use the other, so every call goes over the bus.
    QDBusConnection m_client{QString()};
    QDBusConnection m_services{QString()};
    // The thread in which the test's services receive calls and answer them.
    QThread m_serviceThread;
    // Each served object with its bus name and path, so that cleanup can take it off the bus after
    // every test.
    QList<std::pair<QObject*, std::pair<QString, QString>>> m_served;
    // Folder for the output files the tests name or make.
    QTemporaryDir m_dir;
};

void tst_DesktopServices::initTestCase()
{
    m_bus = std::make_unique<PrivateBus>();
    // Without an address there is no bus to test on. The message is the bus's own error text.
    QVERIFY2(!m_bus->address().isEmpty(), qPrintable(m_bus->error()));
    m_client = QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("client"));
    m_services = QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("services"));
    QVERIFY(m_client.isConnected());
    QVERIFY(m_services.isConnected());
    // The stand-ins answer from a thread of their own, as a real service answers from its own
    // process, even while the program waits for them.
    m_serviceThread.start();
}

void tst_DesktopServices::cleanupTestCase()
{
    // The service thread stops first, then the connections are dropped, and the daemon goes last.
    m_serviceThread.quit();
    m_serviceThread.wait();
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("services"));
    m_bus.reset();
}

template <class T>
T* tst_DesktopServices::serve(T* standIn, const QString& service, const QString& path)
{
    // Registered first: the registration gives the object helpers that move with it.
    m_services.registerObject(path, standIn,
                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
    standIn->moveToThread(&m_serviceThread);
    // The name is claimed only after the object is at its path, so a caller that finds the name
    // also finds the object.
    m_services.registerService(service);
    m_served.append({standIn, {service, path}});
    return standIn;
}

void tst_DesktopServices::cleanup()
{
    // Runs after every test function and every data row, so each test starts with none of the
    // services on the bus. The tests that need an empty bus rely on this.
    for (const auto& [standIn, names] : std::as_const(m_served)) {
        m_services.unregisterService(names.first);
        m_services.unregisterObject(names.second, QDBusConnection::UnregisterTree);
        // The object lives in the service thread, so it is deleted there. The blocking call makes
        // cleanup wait until it is gone.
        QMetaObject::invokeMethod(
            standIn, [standIn] { delete standIn; }, Qt::BlockingQueuedConnection);
    }
    m_served.clear();
}

void tst_DesktopServices::oneNotificationPerEnd_data()
{
    QTest::addColumn<JobEnd>("end");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body"); // %1 the output's folder

    // Capabilities without "actions" or "body-markup" mean plain text and no buttons.
    const QStringList plain{QStringLiteral("body")};
    QTest::newRow("completed") << JobEnd::Completed << "joined.mp4" << QString() << plain
                               << "Joining completed"
                               << "joined.mp4 (00:00:02) is ready in %1.";
    // When body-markup is offered, the body is sent as markup, so the "&" in the file name becomes
    // "&amp;".
    QTest::newRow("completed, markup") << JobEnd::Completed << "a&b.mp4" << QString()
                                       << QStringList{"body", "body-markup"} << "Joining completed"
                                       << "a&amp;b.mp4 (00:00:02) is ready in %1.";
    QTest::newRow("failed") << JobEnd::Failed << "joined.mp4"
                            << "the encoder could not write the output file." << plain
                            << "Joining failed"
                            << "joined.mp4 was not made: the encoder could not write the output "
                               "file.";
    QTest::newRow("stopped") << JobEnd::Stopped << "joined.mp4" << QString() << plain
                             << "Joining stopped"
                             << "The job was stopped before joined.mp4 was finished.";
}

void tst_DesktopServices::oneNotificationPerEnd()
{
    QFETCH(JobEnd, end);
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QFETCH(QStringList, capabilities);
    QFETCH(QString, summary);
    QFETCH(QString, body);

    auto* server = serve(new NotificationServer(capabilities), kNotifications, kNotificationsPath);
    const QString file = m_dir.filePath(name);
    // Only a completed job's body states the file's length, so only then is a real 2-second clip
    // made.
    if (end == JobEnd::Completed) {
        QString error;
        QVERIFY2(makeClip(file, ClipSpec{.seconds = 2.0}, &error), qPrintable(error));
    }
    ScriptedPlatform platform;
    JobNotifier notifier(m_client, platform);
    notifier.finished(outcome(end, file, reason));

    // Notify crosses the bus to another thread, so the count is polled until it arrives.
    QTRY_COMPARE(server->count(), 1);
    const NotificationServer::Shown shown = server->shown().constFirst();
    QCOMPARE(shown.appName, QStringLiteral("Plaitwell"));
    QCOMPARE(shown.summary, summary);
    // The folder part of the expected body is known only now, from the temporary folder.
    if (body.contains(QLatin1String("%1")))
        body = body.arg(m_dir.path());
    QCOMPARE(shown.body, body);
    QCOMPARE(shown.hints.value(QStringLiteral("desktop-entry")).toString(),
             QStringLiteral("plaitwell"));
    QVERIFY(shown.actions.isEmpty()); // the server offers none
    // A short wait and a second check show that one end gives one notification and no more.
    QTest::qWait(100);
    QCOMPARE(server->count(), 1);
    // Nothing was opened on the platform, since no action was invoked.
    QCOMPARE(platform.calls.size(), 0);
}

void tst_DesktopServices::noNotificationForEndsSeenInTheWindow()
{
    auto* server =
        serve(new NotificationServer({QStringLiteral("body")}), kNotifications, kNotificationsPath);
    ScriptedPlatform platform;
    JobNotifier notifier(m_client, platform);
    const QString file = m_dir.filePath(QStringLiteral("x.mp4"));
    // These are ends the user has already seen in the window, so none of them sends a
    // notification.
    for (JobEnd end : {JobEnd::ClosedByUser, JobEnd::ClosedBySignal, JobEnd::RefusedByCheck})
        notifier.finished(outcome(end, file, QStringLiteral("why")));
    // Messages on one connection arrive in order: when this one is shown, none came before.
    notifier.finished(outcome(JobEnd::Stopped, file));
    QTRY_COMPARE(server->count(), 1);
    QCOMPARE(server->shown().constFirst().summary, QStringLiteral("Joining stopped"));
}

void tst_DesktopServices::actionsWhereTheServerOffersThem()
{
    auto* server =
        serve(new NotificationServer({QStringLiteral("body"), QStringLiteral("actions")}),
              kNotifications, kNotificationsPath);
    const QString file = m_dir.filePath(QStringLiteral("played.mp4"));
    QVERIFY(makeClip(file, ClipSpec{.seconds = 1.0}));
    ScriptedPlatform platform;
    JobNotifier notifier(m_client, platform);
    // The test waits for two of the notifier's shown signals before it reads the ids from the
    // server.
    QSignalSpy shown(&notifier, &JobNotifier::shown);

    // A failed job has nothing to open.
    notifier.finished(outcome(JobEnd::Failed, file, QStringLiteral("no room")));
    // Sent after the failed job, so it is the second entry and the one that carries the actions.
    notifier.finished(outcome(JobEnd::Completed, file));
    QTRY_COMPARE(shown.size(), 2);
    QCOMPARE(server->count(), 2);
    QVERIFY(server->shown().at(0).actions.isEmpty());
    const NotificationServer::Shown done = server->shown().at(1);
    // Actions come as key and label pairs.
    QCOMPARE(done.actions, (QStringList{"open-folder", "Open folder", "play", "Play"}));

    // Emits the server's ActionInvoked in the service thread, as the desktop would, and waits
    // until it has been emitted.
    auto invoke = [&](uint id, const QString& key) {
        QMetaObject::invokeMethod(
            server, [=] { emit server->ActionInvoked(id, key); }, Qt::BlockingQueuedConnection);
    };
    invoke(done.id, QStringLiteral("play"));
    // "play" opens the output file itself, and "open-folder" then opens its folder.
    QTRY_COMPARE(platform.shellOpens(), QStringList{file});
    invoke(done.id, QStringLiteral("open-folder"));
    QTRY_COMPARE(platform.shellOpens(), (QStringList{file, m_dir.path()}));

    // Another program's notification, and ours once closed, open nothing.
    invoke(done.id + 100, QStringLiteral("play"));
    // Once the notification is closed, its actions open nothing either.
    QMetaObject::invokeMethod(
        server, [=] { emit server->NotificationClosed(done.id, 2); }, Qt::BlockingQueuedConnection);
    invoke(done.id, QStringLiteral("play"));
    // Gives any unwanted open time to arrive before the count is checked.
    QTest::qWait(200);
    QCOMPARE(platform.shellOpens().size(), 2);
}

void tst_DesktopServices::notificationSentJustBeforeClosing()
{
    // "Exit when completed": the window closes as soon as the job ends, and the notification
    // still reaches the desktop.
    auto* server = serve(new NotificationServer({QStringLiteral("actions")}), kNotifications,
                         kNotificationsPath);
    ScriptedPlatform platform;
    {
        // The notifier is destroyed right after finished, as the window closes at once.
        JobNotifier notifier(m_client, platform);
        notifier.finished(outcome(JobEnd::Failed, m_dir.filePath(QStringLiteral("gone.mp4")),
                                  QStringLiteral("no room")));
    }
    // Checked without polling: by the time the notifier is gone, the server must already hold the
    // notification.
    QCOMPARE(server->count(), 1);
}

void tst_DesktopServices::inhibitorFromStartToEnd_data()
{
    QTest::addColumn<JobEnd>("end");
    QTest::newRow("completed") << JobEnd::Completed;
    QTest::newRow("failed") << JobEnd::Failed;
    QTest::newRow("stopped") << JobEnd::Stopped;
    QTest::newRow("window closed") << JobEnd::ClosedByUser;
    QTest::newRow("termination signal") << JobEnd::ClosedBySignal;
    // Every way a job can end, including the ends the window shows itself, must let the inhibitor
    // go.
    QTest::newRow("refused by the check") << JobEnd::RefusedByCheck;
}

void tst_DesktopServices::inhibitorFromStartToEnd()
{
    QFETCH(JobEnd, end);
    auto* login = serve(new LoginManager, kLogin, kLoginPath);
    // Both buses are the test's client connection, so the login manager and the portal are both
    // looked for on the private bus.
    SleepInhibitor inhibitor(m_client, m_client, QStringLiteral("Plaitwell"));

    inhibitor.started();
    // The inhibitor is taken over the bus, so isHeld turns true only once the answer has arrived.
    QTRY_VERIFY(inhibitor.isHeld());
    QCOMPARE(login->taken().size(), 1);
    QCOMPARE(login->taken().constFirst().arguments,
             (QStringList{"sleep:idle", "Plaitwell", "Joining videos", "block"}));
    QCOMPARE(login->held(), 1);

    inhibitor.finished(outcome(end, m_dir.filePath(QStringLiteral("o.mp4"))));
    // isHeld turns false as soon as finished is called. The login manager sees the release only
    // when its pipe reaches end of file, so that check is polled.
    QVERIFY(!inhibitor.isHeld());
    QTRY_COMPARE(login->held(), 0);

    // The next job takes a new one.
    inhibitor.started();
    QTRY_COMPARE(login->held(), 1);
    inhibitor.finished(outcome(JobEnd::Completed, QString()));
    QTRY_COMPARE(login->held(), 0);
    // The second job took a new inhibitor rather than keeping the first one.
    QCOMPARE(login->taken().size(), 2);
}

void tst_DesktopServices::inhibitorAnsweredAfterTheEndIsLetGo()
{
    auto* login = serve(new LoginManager, kLogin, kLoginPath);
    {
        SleepInhibitor inhibitor(m_client, m_client, QStringLiteral("Plaitwell"));
        inhibitor.started();
        // finished comes before Inhibit has answered, and the descriptor that arrives afterwards
        // must still be let go.
        inhibitor.finished(outcome(JobEnd::Stopped, QString()));
        QTRY_COMPARE(login->taken().size(), 1);
        QTRY_VERIFY(login->taken().constFirst().released);
        QVERIFY(!inhibitor.isHeld());

        // Held when the program goes, it goes with it.
        inhibitor.started();
        QTRY_VERIFY(inhibitor.isHeld());
    }
    // Leaving the scope destroys an inhibitor that is still held, and the login manager then sees
    // it released.
    QTRY_COMPARE(login->held(), 0);
}

void tst_DesktopServices::portalWhereNoLoginManager()
{
    // Only the portal is served here, since cleanup has removed any login manager.
    auto* portal = serve(new PortalInhibit(m_services), kPortal, kPortalPath);
    // The "system bus" here has no login manager on it.
    SleepInhibitor inhibitor(m_client, m_client, QStringLiteral("Plaitwell"));
    inhibitor.started();
    QTRY_VERIFY(inhibitor.isHeld());
    QCOMPARE(portal->calls().size(), 1);
    // An empty window handle, flags 12 and the reason option, as sent to the portal.
    QCOMPARE(portal->calls().constFirst(), (QVariantList{QString(), 12u, "Joining videos"}));
    inhibitor.finished(outcome(JobEnd::Completed, QString()));
    QVERIFY(!inhibitor.isHeld());
    // Ending the job closes the portal's request object.
    QTRY_COMPARE(portal->closed.load(), 1);
}

void tst_DesktopServices::launcherFollowsProgress()
{
    LauncherListener listener;
    // Receives Update from any sender on the launcher entry path and interface.
    QVERIFY(m_services.connect(
        QString(), QStringLiteral("/com/canonical/unity/launcherentry/plaitwell"),
        QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"), &listener,
        SLOT(Update(QString, QVariantMap))));
    LauncherProgress launcher(m_client, QStringLiteral("plaitwell"));
    launcher.progress(0.3); // no job: nothing
    launcher.started();
    launcher.progress(0.42);
    launcher.progress(0.421); // the same whole percent: no signal
    launcher.progress(1.0);
    launcher.finished(outcome(JobEnd::Failed, QString()));
    // Four updates come: at the start, at 0.42, at 1.0 and at the end. 0.3 before the start and
    // 0.421, which is the same whole percent as 0.42, send nothing.
    QTRY_COMPARE(listener.updates.size(), 4);

    QList<std::pair<double, bool>> seen;
    for (const auto& [uri, properties] : std::as_const(listener.updates)) {
        QCOMPARE(uri, QStringLiteral("application://plaitwell.desktop"));
        seen.append({properties.value(QStringLiteral("progress")).toDouble(),
                     properties.value(QStringLiteral("progress-visible")).toBool()});
    }
    // The start shows a progress of 0 and makes it visible, and the end sends 0 and hides it.
    QCOMPARE(seen, (QList<std::pair<double, bool>>{
                       {0.0, true}, {0.42, true}, {1.0, true}, {0.0, false}}));
    // The listener is a local object, so the connection is undone before it goes.
    m_services.disconnect(QString(), QStringLiteral("/com/canonical/unity/launcherentry/plaitwell"),
                          QStringLiteral("com.canonical.Unity.LauncherEntry"),
                          QStringLiteral("Update"), &listener, SLOT(Update(QString, QVariantMap)));
}

void tst_DesktopServices::titleFollowsProgress()
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Plaitwell V2.0"));
    JobTitleProgress title(&window);
    title.progress(0.5); // no job: the title stays
    QCOMPARE(window.windowTitle(), QStringLiteral("Plaitwell V2.0"));
    // Three jobs run in a row on one window, so each must leave the title as it found it.
    for (JobEnd end : {JobEnd::Completed, JobEnd::Stopped, JobEnd::ClosedBySignal}) {
        title.started();
        QCOMPARE(window.windowTitle(), QStringLiteral("0% - Plaitwell V2.0"));
        title.progress(0.42);
        QCOMPARE(window.windowTitle(), QStringLiteral("42% - Plaitwell V2.0"));
        // The percent is rounded, so 99.6 shows as 100.
        title.progress(0.996);
        QCOMPARE(window.windowTitle(), QStringLiteral("100% - Plaitwell V2.0"));
        // Progress beyond 1 stays at 100%.
        title.progress(1.5);
        QCOMPARE(window.windowTitle(), QStringLiteral("100% - Plaitwell V2.0"));
        title.finished(outcome(end, QString()));
        QCOMPARE(window.windowTitle(), QStringLiteral("Plaitwell V2.0"));
    }
}

void tst_DesktopServices::noBusNoError()
{
    // Any warning (a D-Bus error printed, say) fails the test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    // A socket path in the temporary folder that nothing listens on, so the connection fails.
    const QDBusConnection none = QDBusConnection::connectToBus(
        m_dir.filePath(QStringLiteral("no-bus")).prepend(QStringLiteral("unix:path=")),
        QStringLiteral("none"));
    QVERIFY(!none.isConnected());

    ScriptedPlatform platform;
    QWidget window;
    {
        // Every service is made on the failed connection, and none of the calls below may print
        // anything.
        JobNotifier notifier(none, platform);
        SleepInhibitor inhibitor(none, none, QStringLiteral("Plaitwell"));
        LauncherProgress launcher(none, QStringLiteral("plaitwell"));
        JobTitleProgress title(&window);
        for (JobEnd end : {JobEnd::Completed, JobEnd::Failed, JobEnd::Stopped}) {
            notifier.finished(outcome(end, m_dir.filePath(QStringLiteral("n.mp4")), "r"));
            inhibitor.started();
            launcher.started();
            launcher.progress(0.5);
            // With no bus the inhibitor is never held.
            QVERIFY(!inhibitor.isHeld());
            inhibitor.finished(outcome(end, QString()));
            launcher.finished(outcome(end, QString()));
        }
        // Gives anything queued time to print before the objects go.
        QTest::qWait(100);
    }
    // A bus without any of the services: the same.
    {
        // The same calls on the working bus, where cleanup has left none of the services
        // registered.
        JobNotifier notifier(m_client, platform);
        SleepInhibitor inhibitor(m_client, m_client, QStringLiteral("Plaitwell"));
        notifier.finished(outcome(JobEnd::Completed, m_dir.filePath(QStringLiteral("n.mp4"))));
        inhibitor.started();
        // Long enough for the lookups to fail, after which the inhibitor must still not be held.
        QTest::qWait(300);
        QVERIFY(!inhibitor.isHeld());
        inhibitor.finished(outcome(JobEnd::Completed, QString()));
    }
    // Neither case asked the platform to open anything.
    QCOMPARE(platform.calls.size(), 0);
    // The failed connection is still kept under its name, so it is removed here.
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
}

void tst_DesktopServices::servicesStartWhenTheBusComes()
{
    // The window makes its services before the buses answer; a job may already run then.
    auto* login = serve(new LoginManager, kLogin, kLoginPath);
    auto* server =
        serve(new NotificationServer({QStringLiteral("body")}), kNotifications, kNotificationsPath);
    LauncherListener listener;
    const QString launcherPath = QStringLiteral("/com/canonical/unity/launcherentry/plaitwell");
    const QString launcherInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");
    QVERIFY(m_services.connect(QString(), launcherPath, launcherInterface, QStringLiteral("Update"),
                               &listener, SLOT(Update(QString, QVariantMap))));

    // A connection object that names no opened connection, as the window has before the buses
    // answer.
    const QDBusConnection none{QString()};
    ScriptedPlatform platform;
    JobNotifier notifier(none, platform);
    SleepInhibitor inhibitor(none, none, QStringLiteral("Plaitwell"));
    LauncherProgress launcher(none, QStringLiteral("plaitwell"));
    // A job begins while there is still no bus.
    inhibitor.started();
    launcher.started();
    launcher.progress(0.25);
    QTest::qWait(100);
    QVERIFY(!inhibitor.isHeld());
    // Nothing can go out yet, so the listener has seen no update.
    QCOMPARE(listener.updates.size(), 0);

    // The buses come: the running job gets its inhibitor and its progress on the launcher.
    inhibitor.setSessionBus(m_client);
    // Giving the buses to services that are already running makes them catch up: the inhibitor is
    // taken and the launcher sends the last progress.
    inhibitor.setSystemBus(m_client);
    launcher.setBus(m_client);
    notifier.setBus(m_client);
    QTRY_VERIFY(inhibitor.isHeld());
    QCOMPARE(login->taken().size(), 1);
    QTRY_COMPARE(listener.updates.size(), 1);
    // The first update carries the progress given before the bus came, and it is shown.
    QCOMPARE(listener.updates.constFirst().second.value(QStringLiteral("progress")).toDouble(),
             0.25);
    QVERIFY(
        listener.updates.constFirst().second.value(QStringLiteral("progress-visible")).toBool());

    // And its end is told.
    const JobOutcome stopped = outcome(JobEnd::Stopped, m_dir.filePath(QStringLiteral("s.mp4")));
    // The same outcome ends all three services.
    inhibitor.finished(stopped);
    launcher.finished(stopped);
    notifier.finished(stopped);
    QTRY_COMPARE(server->count(), 1);
    QTRY_COMPARE(login->held(), 0);
    // The second update is the one that hides the progress.
    QTRY_COMPARE(listener.updates.size(), 2);
    // Undone before the local listener goes.
    m_services.disconnect(QString(), launcherPath, launcherInterface, QStringLiteral("Update"),
                          &listener, SLOT(Update(QString, QVariantMap)));
}

QTEST_MAIN(tst_DesktopServices)
#include "tst_desktopservices.moc"
