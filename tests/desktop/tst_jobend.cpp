// The end of a job in the whole program, on a private bus with stand-in services: every
// listener of the job has heard the end before the window opens a box about it. While the
// "Complete" box (or the power-off countdown) is held open, the notification has reached the
// notification service, the sleep inhibitor has been let go, the launcher's progress is hidden
// and the window's title shows no percentage.
#include "JobWait.h"
#include "PrivateBus.h"
#include "ScriptedPlatform.h"
#include "TestEncoderControl.h"
#include "TestProgramDir.h"
#include "app/Main.h"
#include "app/StartUp.h"
#include "desktop/PowerOffCountdown.h"
#include "preferences/Settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QLineEdit>
#include <QMutex>
#include <QMutexLocker>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <fcntl.h>
#include <memory>
#include <tuple>
#include <unistd.h>

namespace {

// How long a held box waits for what the listeners send over the bus: far more than it takes.
constexpr int kBusLimitMs = 30000;

} // namespace

// A notification server that counts what it was asked to show.
class Notifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    QStringList summaries() const
    {
        QMutexLocker lock(&m_mutex);
        return m_summaries;
    }

public slots:
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int timeout)
    {
        (void)appName, (void)replacesId, (void)appIcon, (void)body, (void)actions, (void)hints;
        (void)timeout;
        QMutexLocker lock(&m_mutex);
        m_summaries << summary;
        return uint(m_summaries.size());
    }
    void CloseNotification(uint id) { (void)id; }

private:
    mutable QMutex m_mutex;
    QStringList m_summaries;
};

// The login manager's Inhibit: the inhibitor is a pipe whose far end goes to the caller, held
// until every copy of that end is closed.
class LoginManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    int taken() const { return m_taken.load(); }
    int held() const { return m_taken.load() - m_released.load(); }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode)
    {
        (void)what, (void)who, (void)why, (void)mode;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return QDBusUnixFileDescriptor();
        ++m_taken;
        auto* watch = new QSocketNotifier(fds[0], QSocketNotifier::Read, this);
        connect(watch, &QSocketNotifier::activated, this, [this, watch, fd = fds[0]] {
            char byte;
            if (::read(fd, &byte, 1) > 0)
                return;
            watch->setEnabled(false);
            ::close(fd);
            ++m_released;
        });
        QDBusUnixFileDescriptor far(fds[1]); // a copy; ours is closed now
        ::close(fds[1]);
        return far;
    }

private:
    std::atomic<int> m_taken = 0;
    std::atomic<int> m_released = 0;
};

// Listens to the launcher entry's Update signal: whether the progress is shown.
class LauncherListener : public QObject
{
    Q_OBJECT

public:
    QList<bool> visible;
public slots:
    void Update(const QString& uri, const QVariantMap& properties)
    {
        (void)uri;
        visible << properties.value(QStringLiteral("progress-visible")).toBool();
    }
};

class tst_JobEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void listenersHearTheEndBeforeAnyBox_data();
    void listenersHearTheEndBeforeAnyBox();

private:
    // Runs a stand-in in the service thread, on the services connection, until the test ends.
    template <class T> T* serve(T* standIn, const QString& service, const QString& path);

    std::unique_ptr<PrivateBus> m_bus;
    QDBusConnection m_services{QString()};
    QThread m_serviceThread;
    QList<std::tuple<QObject*, QString, QString>> m_served; // stand-in, service, path
};

void tst_JobEnd::initTestCase()
{
    m_bus = std::make_unique<PrivateBus>();
    QVERIFY2(!m_bus->address().isEmpty(), qPrintable(m_bus->error()));
    // The program's session and system buses are the private one: its desktop services
    // connect to them when the window is made.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus->address().toUtf8());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_bus->address().toUtf8());
    QGuiApplication::setDesktopFileName(QStringLiteral("plaitwell"));
    m_services = QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("services"));
    QVERIFY(m_services.isConnected());
    // The stand-ins answer from a thread of their own, as a real service answers from its own
    // process.
    m_serviceThread.start();
}

void tst_JobEnd::cleanupTestCase()
{
    m_serviceThread.quit();
    m_serviceThread.wait();
    QDBusConnection::disconnectFromBus(QStringLiteral("services"));
    m_bus.reset();
}

template <class T> T* tst_JobEnd::serve(T* standIn, const QString& service, const QString& path)
{
    m_services.registerObject(path, standIn, QDBusConnection::ExportAllSlots);
    standIn->moveToThread(&m_serviceThread);
    m_services.registerService(service);
    m_served.append({standIn, service, path});
    return standIn;
}

void tst_JobEnd::cleanup()
{
    for (const auto& [standIn, service, path] : std::as_const(m_served)) {
        m_services.unregisterService(service);
        m_services.unregisterObject(path);
        QMetaObject::invokeMethod(
            standIn, [standIn] { delete standIn; }, Qt::BlockingQueuedConnection);
    }
    m_served.clear();
}

void tst_JobEnd::listenersHearTheEndBeforeAnyBox_data()
{
    QTest::addColumn<bool>("turnOff");
    QTest::newRow("the Complete box") << false;
    QTest::newRow("the power-off countdown") << true;
}

void tst_JobEnd::listenersHearTheEndBeforeAnyBox()
{
    QFETCH(bool, turnOff);

    auto* notifications = serve(new Notifications, QStringLiteral("org.freedesktop.Notifications"),
                                QStringLiteral("/org/freedesktop/Notifications"));
    auto* login = serve(new LoginManager, QStringLiteral("org.freedesktop.login1"),
                        QStringLiteral("/org/freedesktop/login1"));
    LauncherListener launcher;
    const QString launcherPath = QStringLiteral("/com/canonical/unity/launcherentry/plaitwell");
    const QString launcherInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");
    QVERIFY(m_services.connect(QString(), launcherPath, launcherInterface, QStringLiteral("Update"),
                               &launcher, SLOT(Update(QString, QVariantMap))));

    {
        TestProgramDir dir;
        QVERIFY(testencoder::install(dir.path(), QStringLiteral("asapi.dll")));
        QVERIFY(testencoder::setScript(dir.path(), QString()));
        dir.writePreferences("[Main]\nAuto Open Dir=0\n");
        ScriptedPlatform platform;
        Program program(dir.path(), QStringList(), platform);
        program.show();
        program.globals.OutputExt = QStringLiteral(".avi");
        TMainForm& w = *program.MainForm;
        const QString idleTitle = w.windowTitle();
        QDir().mkpath(dir.file(QStringLiteral("out")));
        for (int i = 0; i < 2; ++i) {
            ltvItemData row;
            row.InputFile = dir.file(QStringLiteral("in%1.avi").arg(i));
            row.LengthText = QStringLiteral("00:00:10");
            row.Status = QStringLiteral("OK");
            w.SetTaskRow(w.appendEmptyRow(), rfAll, row);
        }
        w.enableListButtonsIfRows();
        w.edtOutputFile->setText(dir.file(QStringLiteral("out/film.avi")));
        program.SettingForm->chkTurnoff->setChecked(turnOff);
        program.SettingForm->chkExit->setChecked(false);

        // While the job runs, the title shows its progress.
        QStringList titlesWhileRunning;
        connect(&w, &TMainForm::jobBegun, &w, [&](Job* job) {
            connect(job, &Job::progress, &w, [&] { titlesWhileRunning << w.windowTitle(); });
        });

        // What the box, held open, finds: each check waits (serving events, as a box does)
        // for what the listeners send over the bus.
        int held = 0;
        const auto whileHeld = [&] {
            ++held;
            QVERIFY(w.job() && w.job()->hasFinished());
            QCOMPARE(w.windowTitle(), idleTitle);
            QTRY_COMPARE_WITH_TIMEOUT(notifications->summaries(),
                                      QStringList{QStringLiteral("Joining completed")},
                                      kBusLimitMs);
            QTRY_COMPARE_WITH_TIMEOUT(login->held(), 0, kBusLimitMs);
            QCOMPARE(login->taken(), 1);
            QTRY_VERIFY_WITH_TIMEOUT(!launcher.visible.isEmpty() && !launcher.visible.last(),
                                     kBusLimitMs);
        };
        platform.onCall = [&](const PlatformCall& call) {
            if (call.kind == PlatformCall::MessageBox && call.caption == QLatin1String("Complete"))
                whileHeld();
        };
        QTimer countdownShown;
        countdownShown.callOnTimeout([&] {
            auto* countdown = qobject_cast<PowerOffCountdown*>(QApplication::activeModalWidget());
            if (!countdown)
                return;
            countdownShown.stop();
            whileHeld();
            countdown->btnCancel->click();
        });
        if (turnOff)
            countdownShown.start(5);

        QTest::mouseClick(w.tbtnStart, Qt::LeftButton);
        QVERIFY(waitForJobEnd(w));

        QVERIFY(!titlesWhileRunning.isEmpty());
        QCOMPARE(titlesWhileRunning.constFirst(), QStringLiteral("0% - ") + idleTitle);
        QCOMPARE(held, 1);
        QCOMPARE(w.job()->outcome().end, JobEnd::Completed);
        QCOMPARE(platform.messages(),
                 turnOff ? QStringList()
                         : QStringList{QStringLiteral("The joining is completed successfully.")});
        QCOMPARE(platform.count(PlatformCall::PowerOff), 0); // the countdown was cancelled
        QCOMPARE(notifications->summaries().size(), 1);
    }

    m_services.disconnect(QString(), launcherPath, launcherInterface, QStringLiteral("Update"),
                          &launcher, SLOT(Update(QString, QVariantMap)));
}

QTEST_MAIN(tst_JobEnd)
#include "tst_jobend.moc"
