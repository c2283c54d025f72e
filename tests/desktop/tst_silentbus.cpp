// Buses that do not answer: a message bus whose daemon has stopped still takes connections and
// then answers nothing. Neither the window nor its closing may wait for it: the window shows
// and a job runs to its end with the desktop services quiet; power off gives up within its
// time-out, the windows drawing meanwhile, and says why; a program whose bus stops answering
// halfway closes at once. The buses are private dbus-daemons, one of them stopped (SIGSTOP).
#include "Deadline.h"
#include "PrivateBus.h"
#include "ScriptedPlatform.h"
#include "TestEncoderControl.h"
#include "TestProgramDir.h"
#include "app/Main.h"
#include "app/StartUp.h"
#include "desktop/BusConnector.h"
#include "desktop/DesktopBuses.h"
#include "desktop/JobNotifier.h"
#include "desktop/PowerOffCountdown.h"
#include "desktop/SleepInhibitor.h"
#include "platform/QtPlatform.h"

#include <QApplication>
#include <QDBusContext>
#include <QDBusError>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

namespace {

const QString kCompleted = QStringLiteral("The joining is completed successfully.");

// The login manager's PowerOff, answering as told.
class PowerOffManager : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    enum class Answer
    {
        Accept,
        Refuse,
        Never
    };
    explicit PowerOffManager(Answer answer) : m_answer(answer) {}
    QList<bool> calls; // the "interactive" argument of each

public slots:
    void PowerOff(bool interactive)
    {
        calls << interactive;
        if (m_answer == Answer::Refuse)
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Access denied"));
        else if (m_answer == Answer::Never)
            setDelayedReply(true); // and no reply ever comes
    }

private:
    Answer m_answer;
};

} // namespace

Q_DECLARE_METATYPE(PowerOffManager::Answer)

namespace {

// A started program on a folder of its own, with the test encoder as "asapi.dll", three rows
// that need no media and the completion message as the only completion action.
struct Session
{
    Session()
    {
        testencoder::install(dir.path(), QStringLiteral("asapi.dll"));
        testencoder::setScript(dir.path(), QString());
        dir.writePreferences("[Main]\nAuto Open Dir=0\n");
    }
    void start()
    {
        program = std::make_unique<Program>(dir.path(), QStringList(), platform);
        program->show();
    }
    TMainForm& w() { return *program->MainForm; }
    void runJob()
    {
        program->globals.OutputExt = QStringLiteral(".mp4");
        QDir().mkpath(dir.file(QStringLiteral("out")));
        for (int i = 0; i < 3; ++i) {
            ltvItemData row;
            row.InputFile = dir.file(QStringLiteral("in%1.avi").arg(i));
            row.LengthText = QStringLiteral("00:00:10");
            row.SizeText = QStringLiteral("160x120");
            row.Status = QStringLiteral("OK");
            w().SetTaskRow(w().appendEmptyRow(), rfAll, row);
        }
        w().enableListButtonsIfRows();
        w().edtOutputFile->setText(dir.file(QStringLiteral("out/film.mp4")));
        QTest::mouseClick(w().tbtnStart, Qt::LeftButton);
    }
    bool completed() const { return platform.messages().contains(kCompleted); }
    BusConnector* bus(const char* name) { return w().findChild<BusConnector*>(name); }
    // Closes the window and ends the program; returns how long that took, in ms.
    qint64 close()
    {
        QElapsedTimer closing;
        closing.start();
        const Deadline deadline(60000, "closing the program");
        w().close();
        program.reset();
        return closing.elapsed();
    }

    TestProgramDir dir;
    ScriptedPlatform platform;
    std::unique_ptr<Program> program;
};

void setBuses(const QString& session, const QString& system)
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", session.toUtf8());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", system.toUtf8());
}

} // namespace

class tst_SilentBus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    // First: it sets up Qt's own session connection as the program does at its start.
    void windowShowsOnStoppedBus();

    void connectorSaysHowTheBusIs_data();
    void connectorSaysHowTheBusIs();
    void checkBeforeTheWindow();

    void powerOffThroughLoginManager_data();
    void powerOffThroughLoginManager();
    void powerOffOnStoppedBusKeepsWindowsDrawing();

    void closingWithCallsOnTheirWay();

private:
    std::unique_ptr<PrivateBus> m_live;
    std::unique_ptr<PrivateBus> m_stopped;
    QTemporaryDir m_dir;
};

void tst_SilentBus::initTestCase()
{
    m_live = std::make_unique<PrivateBus>();
    QVERIFY2(!m_live->address().isEmpty(), qPrintable(m_live->error()));
    m_stopped = std::make_unique<PrivateBus>();
    QVERIFY2(!m_stopped->address().isEmpty(), qPrintable(m_stopped->error()));
    m_stopped->stop();
}

void tst_SilentBus::cleanupTestCase()
{
    m_stopped.reset();
    m_live.reset();
}

void tst_SilentBus::cleanup()
{
    m_live->resume();
}

void tst_SilentBus::windowShowsOnStoppedBus()
{
    setBuses(m_stopped->address(), m_stopped->address());
    Session s;
    QElapsedTimer showing;
    showing.start();
    {
        const Deadline deadline(30000, "showing the window on a stopped session bus");
        // As the program starts: Qt's own users of the session bus are kept from a silent one
        // before the first widget is made (under X11 its accessibility bridge is one).
        QVERIFY(!steerQtAwayFromSilentSessionBus());
        s.start();
        QVERIFY(QTest::qWaitForWindowExposed(s.program->MainForm.get()));
    }
    QVERIFY2(showing.elapsed() < 2000,
             qPrintable(QStringLiteral("the window took %1 ms to show").arg(showing.elapsed())));

    s.runJob();
    QTRY_VERIFY_WITH_TIMEOUT(s.completed(), 60000);
    QCOMPARE(testencoder::runs(s.dir.path()).size(), 4); // three conversions and the join

    // The services found no bus and stayed quiet.
    for (const char* name : {"sessionBus", "systemBus"}) {
        BusConnector* bus = s.bus(name);
        QVERIFY(bus);
        QTRY_VERIFY_WITH_TIMEOUT(bus->hasEnded(), 30000);
        QVERIFY(!bus->connection().isConnected());
        QVERIFY2(bus->failure().contains(QStringLiteral("did not answer within")),
                 qPrintable(bus->failure()));
    }
    QCOMPARE(s.platform.messages(), QStringList{kCompleted});
    s.close();
}

void tst_SilentBus::connectorSaysHowTheBusIs_data()
{
    QTest::addColumn<QString>("address"); // %live, %stopped, %dir stand for their places
    QTest::addColumn<bool>("connects");
    QTest::addColumn<QString>("why");

    QTest::newRow("answering") << "%live" << true << "";
    QTest::newRow("stopped") << "%stopped" << false
                             << "the session bus did not answer within 1 second";
    QTest::newRow("missing socket")
        << "unix:path=%dir/none" << false
        << "the session bus cannot be reached: %dir/none does not exist";
    QTest::newRow("a plain file") << "unix:path=%dir/plain" << false
                                  << "the session bus cannot be reached: nothing listens at "
                                     "%dir/plain";
    QTest::newRow("the next place when one fails") << "unix:path=%dir/none;%live" << true << "";
    QTest::newRow("no address") << "" << false << "no session bus is set up for this session";
    QTest::newRow("launched on demand only")
        << "autolaunch:" << false
        << "the session bus's address \"autolaunch:\" names no place this program can connect "
           "to";
}

void tst_SilentBus::connectorSaysHowTheBusIs()
{
    QFETCH(QString, address);
    QFETCH(bool, connects);
    QFETCH(QString, why);
    auto place = [&](QString text) {
        return text.replace(QStringLiteral("%live"), m_live->address())
            .replace(QStringLiteral("%stopped"), m_stopped->address())
            .replace(QStringLiteral("%dir"), m_dir.path());
    };
    QFile plain(m_dir.filePath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();

    BusConnector bus(QStringLiteral("session bus"));
    QSignalSpy connected(&bus, &BusConnector::connected);
    QSignalSpy failed(&bus, &BusConnector::failed);
    QElapsedTimer taken;
    taken.start();
    bus.start(place(address), 1000);
    QVERIFY(!bus.hasEnded()); // told from the event loop, never before start returns
    QTRY_VERIFY_WITH_TIMEOUT(bus.hasEnded(), 30000);
    // Within its time-out (with room for a busy machine).
    QVERIFY2(taken.elapsed() < 1000 + 5000, qPrintable(QString::number(taken.elapsed())));
    QCOMPARE(connected.size(), connects ? 1 : 0);
    QCOMPARE(failed.size(), connects ? 0 : 1);
    QCOMPARE(bus.failure(), place(why));
    if (connects) {
        // A real connection, registered on the bus under a name of its own.
        QVERIFY(bus.connection().isConnected());
        QVERIFY(bus.connection().baseService().startsWith(QLatin1Char(':')));
    }
}

void tst_SilentBus::checkBeforeTheWindow()
{
    QString why;
    QVERIFY(busAnswers(m_live->address(), QStringLiteral("session bus"), 5000, &why));
    QElapsedTimer taken;
    taken.start();
    QVERIFY(!busAnswers(m_stopped->address(), QStringLiteral("session bus"), 500, &why));
    QCOMPARE(why, QStringLiteral("the session bus did not answer within 0.5 seconds"));
    QVERIFY2(taken.elapsed() < 500 + 5000, qPrintable(QString::number(taken.elapsed())));
    const QString none = m_dir.filePath(QStringLiteral("none"));
    QVERIFY(
        !busAnswers(QStringLiteral("unix:path=") + none, QStringLiteral("system bus"), 500, &why));
    QCOMPARE(why, QStringLiteral("the system bus cannot be reached: %1 does not exist").arg(none));
}

void tst_SilentBus::powerOffThroughLoginManager_data()
{
    QTest::addColumn<bool>("manager"); // a login manager on the bus
    QTest::addColumn<PowerOffManager::Answer>("answer");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("failure");
    QTest::newRow("accepted") << true << PowerOffManager::Answer::Accept << true << "";
    // The notice then says the system did not allow it.
    QTest::newRow("refused") << true << PowerOffManager::Answer::Refuse << false << "";
    QTest::newRow("never answered") << true << PowerOffManager::Answer::Never << false
                                    << "the system did not answer within 1.5 seconds";
    QTest::newRow("no login manager")
        << false << PowerOffManager::Answer::Accept << false << "the login manager is not running";
}

void tst_SilentBus::powerOffThroughLoginManager()
{
    QFETCH(bool, manager);
    QFETCH(PowerOffManager::Answer, answer);
    QFETCH(bool, accepted);
    QFETCH(QString, failure);

    QDBusConnection services =
        QDBusConnection::connectToBus(m_live->address(), QStringLiteral("services"));
    QVERIFY(services.isConnected());
    PowerOffManager login(answer);
    if (manager) {
        QVERIFY(services.registerObject(QStringLiteral("/org/freedesktop/login1"), &login,
                                        QDBusConnection::ExportAllSlots));
        QVERIFY(services.registerService(QStringLiteral("org.freedesktop.login1")));
    }
    setBuses(QString(), m_live->address());
    QtPlatform platform;
    platform.powerOffTimeoutMs = 1500;
    QElapsedTimer taken;
    taken.start();
    QCOMPARE(platform.powerOff(), accepted);
    QVERIFY2(taken.elapsed() < 1500 + 5000, qPrintable(QString::number(taken.elapsed())));
    QCOMPARE(platform.powerOffFailure(), failure);
    QCOMPARE(login.calls, manager ? QList<bool>{false} : QList<bool>{});

    services.unregisterService(QStringLiteral("org.freedesktop.login1"));
    services.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("services"));
}

void tst_SilentBus::powerOffOnStoppedBusKeepsWindowsDrawing()
{
    setBuses(QString(), m_stopped->address());
    QtPlatform platform;
    platform.powerOffTimeoutMs = 1500;
    QWidget owner;
    owner.show();

    // Watches from the event loop: while the system is asked, the countdown stays up without
    // its buttons; the notice that follows is read and closed.
    bool askingShown = false;
    QString notice;
    QTimer watch;
    watch.setInterval(20);
    watch.callOnTimeout([&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* countdown = qobject_cast<PowerOffCountdown*>(modal)) {
            askingShown = askingShown || (countdown->isAsking() && countdown->isVisible() &&
                                          !countdown->btnCancel->isEnabled() &&
                                          !countdown->btnTurnOffNow->isEnabled());
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            notice = box->text();
            box->accept();
        }
    });
    watch.start();

    QElapsedTimer taken;
    taken.start();
    {
        const Deadline deadline(60000, "power off on a stopped system bus");
        QVERIFY(!confirmPowerOff(&owner, platform, 0));
    }
    QVERIFY2(taken.elapsed() < 1500 + 5000, qPrintable(QString::number(taken.elapsed())));
    QVERIFY(askingShown);
    QCOMPARE(notice, QStringLiteral("The joining is completed, but the computer could not be "
                                    "turned off: the system bus did not answer within 1.5 "
                                    "seconds. The program stays open."));
}

void tst_SilentBus::closingWithCallsOnTheirWay()
{
    setBuses(m_live->address(), m_live->address());
    Session s;
    s.start();
    for (const char* name : {"sessionBus", "systemBus"}) {
        QVERIFY(s.bus(name));
        QTRY_VERIFY_WITH_TIMEOUT(s.bus(name)->hasEnded(), 30000);
        QVERIFY2(s.bus(name)->connection().isConnected(), qPrintable(s.bus(name)->failure()));
    }
    // Calls that would wait long for their answers, on a bus that now stops answering: the
    // sleep inhibitor's at the start, the notifier's at the end.
    auto* notifier = s.w().findChild<JobNotifier*>();
    auto* inhibitor = s.w().findChild<SleepInhibitor*>();
    QVERIFY(notifier && inhibitor);
    notifier->callTimeoutMs = 25000;
    inhibitor->callTimeoutMs = 25000;
    m_live->stop();

    s.runJob();
    QTRY_VERIFY_WITH_TIMEOUT(s.completed(), 60000);
    QVERIFY(!inhibitor->isHeld());
    const qint64 closing = s.close();
    // The notifier waits 0.9 s at most for the server; the rest is room for a busy machine.
    QVERIFY2(closing < 3000, qPrintable(QStringLiteral("closing took %1 ms").arg(closing)));
}

QTEST_MAIN(tst_SilentBus)
#include "tst_silentbus.moc"
