// Turning the computer off after a job: a countdown with a way back, the countdown kept up while
// the system is asked, and a refusal by the system that leaves the program open with a notice. The
// system's power off is the scripted platform's.
#include "ScriptedPlatform.h"
#include "desktop/PowerOffCountdown.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Acts on the countdown once it is shown and running its own loop.
void whenCountdownShows(std::function<void(PowerOffCountdown&)> act)
{
    QTimer::singleShot(0, [act = std::move(act)] {
        auto* countdown = qobject_cast<PowerOffCountdown*>(QApplication::activeModalWidget());
        QVERIFY(countdown);
        act(*countdown);
    });
}

} // namespace

class tst_PowerOff : public QObject
{
    Q_OBJECT

private slots:
    void countdownText_data();
    void countdownText();
    void cancelledDoesNothing_data();
    void cancelledDoesNothing();
    void countdownRunsOut_data();
    void countdownRunsOut();
};

void tst_PowerOff::countdownText_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("60") << 60
                        << "The joining is completed. The computer will be turned off in 60 "
                           "seconds.";
    QTest::newRow("1") << 1
                       << "The joining is completed. The computer will be turned off in 1 "
                          "second.";
}

void tst_PowerOff::countdownText()
{
    QFETCH(int, seconds);
    QFETCH(QString, text);
    QCOMPARE(PowerOffCountdown::countdownText(seconds), text);
}

void tst_PowerOff::cancelledDoesNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel") << "cancel";
    QTest::newRow("Esc") << "escape";
    QTest::newRow("Enter") << "enter"; // Cancel is the default button
    QTest::newRow("close box") << "close";
}

void tst_PowerOff::cancelledDoesNothing()
{
    QFETCH(QString, how);
    ScriptedPlatform platform;
    QWidget owner;
    owner.show();
    QString shownText;
    whenCountdownShows([&](PowerOffCountdown& countdown) {
        shownText = countdown.labCountdown->text();
        if (how == QLatin1String("cancel"))
            QTest::mouseClick(countdown.btnCancel, Qt::LeftButton);
        else if (how == QLatin1String("escape"))
            QTest::keyClick(&countdown, Qt::Key_Escape);
        else if (how == QLatin1String("enter"))
            QTest::keyClick(countdown.btnCancel, Qt::Key_Return);
        else
            countdown.close();
    });
    QVERIFY(!confirmPowerOff(&owner, platform, 60));
    QCOMPARE(shownText, PowerOffCountdown::countdownText(60));
    QCOMPARE(platform.count(PlatformCall::PowerOff), 0);
    QCOMPARE(platform.count(PlatformCall::MessageBox), 0);
}

void tst_PowerOff::countdownRunsOut_data()
{
    QTest::addColumn<bool>("now");      // "Turn Off Now" instead of waiting
    QTest::addColumn<bool>("accepted"); // the system takes the request
    QTest::newRow("runs out, accepted") << false << true;
    QTest::newRow("runs out, refused") << false << false;
    QTest::newRow("now, accepted") << true << true;
    QTest::newRow("now, refused") << true << false;
}

void tst_PowerOff::countdownRunsOut()
{
    QFETCH(bool, now);
    QFETCH(bool, accepted);
    ScriptedPlatform platform;
    platform.powerOffResult = accepted;
    QWidget owner;
    owner.show();
    if (now)
        whenCountdownShows(
            [](PowerOffCountdown& c) { QTest::mouseClick(c.btnTurnOffNow, Qt::LeftButton); });

    // While the system is asked, the countdown stays up without its buttons (and Esc does not
    // take it away), so the window under it takes no clicks.
    bool askingShown = false;
    platform.onCall = [&](const PlatformCall& call) {
        if (call.kind != PlatformCall::PowerOff)
            return;
        auto* countdown = qobject_cast<PowerOffCountdown*>(QApplication::activeModalWidget());
        QVERIFY(countdown);
        QTest::keyClick(countdown, Qt::Key_Escape);
        askingShown = countdown->isVisible() && countdown->isAsking() &&
                      !countdown->btnCancel->isEnabled() && !countdown->btnTurnOffNow->isEnabled();
    };

    QCOMPARE(confirmPowerOff(&owner, platform, now ? 60 : 1), accepted);
    QCOMPARE(platform.count(PlatformCall::PowerOff), 1);
    QVERIFY(askingShown);
    QVERIFY(!QApplication::activeModalWidget());
    if (accepted) {
        QCOMPARE(platform.count(PlatformCall::MessageBox), 0);
        return;
    }
    // Refused: a notice over the window, which stays.
    QCOMPARE(platform.count(PlatformCall::MessageBox), 1);
    const PlatformCall notice = platform.messageBoxes().constFirst();
    QCOMPARE(notice.owner, &owner);
    QCOMPARE(notice.icon, MsgIcon::Information);
    QCOMPARE(notice.caption, QStringLiteral("Turn Off"));
    QVERIFY(notice.text.contains(QStringLiteral("did not allow the computer to be turned off")));
}

QTEST_MAIN(tst_PowerOff)
#include "tst_poweroff.moc"
