/*
 * Tests the job progress figures and the main window's job controls. The data-driven tests call
 * estimateRemainingSeconds, elapsedJobSeconds and SecondsToTimeText directly. The window tests
 * build a Program over a TestProgramDir with a ScriptedPlatform and drive TMainForm's LockControls
 * and UnlockControls, its job clock, showJobTimes and the job timer. timesShown sets the JobClock
 * fields and the total bar by hand and then calls the display method, so each label can be checked
 * against a known elapsed time and percent. The states helper turns every checked control into one
 * line of text, so each window check is a single string comparison.
 */
#include "app/Main.h"
#include "app/StartUp.h"
#include "app/TimerText.h"
#include "preferences/Settings.h"
#include "tasklist/TaskListView.h"
#include "tasklist/TimeText.h"

#include "ScriptedPlatform.h"
#include "TestProgramDir.h"

#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <limits>

namespace {

// The enabled state of every control the lock touches, plus About and Help, as one text so a
// failure shows the whole picture: "AddFile+ AddDir+ Up- ...".
QString states(TMainForm& w)
{
    // The order here fixes the order of the names in the text, which must match the constants
    // below.
    const QList<std::pair<const char*, QWidget*>> controls = {
        {"AddFile", w.tbtnAddFile}, {"AddDir", w.tbtnAddDir}, {"Up", w.tbtnUp},
        {"Down", w.tbtnDown},       {"Remove", w.tbtnRemove}, {"Clear", w.tbtnClear},
        {"Start", w.tbtnStart},     {"Stop", w.tbtnStop},     {"Setting", w.tbtnSetting},
        {"About", w.tbtnAbout},     {"Help", w.tbtnHelp},     {"List", w.ltvTask}};
    QStringList parts;
    for (const auto& [name, widget] : controls)
        parts << QLatin1String(name) + (widget->isEnabled() ? u'+' : u'-');
    // The list stays enabled (readable) during a job, but takes no edits.
    parts << QStringLiteral("ListEdits") +
                 (TaskListView::of(w.ltvTask)->isReadOnly() ? u'-' : u'+');
    return parts.join(u' ');
}

// Idle with an empty list: only adding, Settings, About, Help and the list are enabled.
const QString kIdleEmpty = QStringLiteral(
    "AddFile+ AddDir+ Up- Down- Remove- Clear- Start- Stop- Setting+ About+ Help+ List+ "
    "ListEdits+");
// During a job: Stop, About, Help and the list are enabled, and the list takes no edits.
const QString kLocked = QStringLiteral(
    "AddFile- AddDir- Up- Down- Remove- Clear- Start- Stop+ Setting- About+ Help+ List+ "
    "ListEdits-");
// After a job everything but Stop is enabled, unlike kIdleEmpty, whatever the list holds.
const QString kUnlocked = QStringLiteral(
    "AddFile+ AddDir+ Up+ Down+ Remove+ Clear+ Start+ Stop- Setting+ About+ Help+ List+ "
    "ListEdits+");

} // namespace

class TestProgress : public QObject
{
    Q_OBJECT

private slots:
    // ---- The figures, without a window ----

    void remainingEstimate_data()
    {
        // elapsed is in seconds, percent is the total bar's value, and last is the previous
        // estimate.
        QTest::addColumn<int>("elapsed");
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("last");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("text");

        // 30 s for 25 % gives 30 × 75 / 25 = 90 s left, shown as 00:01:30.
        QTest::newRow("30 s at 25 %") << 30 << 25 << 0 << 90 << "00:01:30";
        // 10 × 97 / 3 = 323.33, rounded to 323 s, shown as 00:05:23.
        QTest::newRow("10 s at 3 %: 323.3") << 10 << 3 << 0 << 323 << "00:05:23";
        QTest::newRow("0 % at the start keeps 0") << 10 << 0 << 0 << 0 << "00:00:00";
        // At 0 % nothing can be worked out, so the last estimate (90) is returned unchanged.
        QTest::newRow("0 % keeps the last estimate") << 40 << 0 << 90 << 90 << "00:01:30";
        // With no time elapsed the estimate is 0, even though the last one was 77.
        QTest::newRow("nothing elapsed yet") << 0 << 50 << 77 << 0 << "00:00:00";
        QTest::newRow("done") << 300 << 100 << 5 << 0 << "00:00:00";
        // 1 × 60 / 40 = 1.5 gives 2, 2 × 20 / 80 = 0.5 gives 0, 3 × 60 / 40 = 4.5 gives 4, and 1 ×
        // 92 / 8 = 11.5 gives 12. Halves go to the even neighbour.
        QTest::newRow("1.5 goes up to 2") << 1 << 40 << 0 << 2 << "00:00:02";
        QTest::newRow("0.5 goes down to 0") << 2 << 80 << 9 << 0 << "00:00:00";
        QTest::newRow("4.5 goes down to 4") << 3 << 40 << 0 << 4 << "00:00:04";
        QTest::newRow("11.5 goes up to 12") << 1 << 8 << 0 << 12 << "00:00:12";
        QTest::newRow("over an hour") << 3600 << 50 << 0 << 3600 << "01:00:00";
        // At 1 % the exact figure would be 99 times INT_MAX. The result stays at INT_MAX, and its
        // text is taken from SecondsToTimeText rather than written out.
        QTest::newRow("beyond a whole number")
            << std::numeric_limits<int>::max() << 1 << 0 << std::numeric_limits<int>::max()
            << SecondsToTimeText(std::numeric_limits<int>::max());
    }

    void remainingEstimate()
    {
        QFETCH(int, elapsed);
        QFETCH(int, percent);
        QFETCH(int, last);
        QFETCH(int, expected);
        QFETCH(QString, text);
        const int remaining = estimateRemainingSeconds(elapsed, percent, last);
        QCOMPARE(remaining, expected);
        QCOMPARE(SecondsToTimeText(remaining), text);
    }

    void elapsedFromClock_data()
    {
        // Milliseconds are rounded to the nearest second. 960 and 1040 both give 1, 6980 gives 7,
        // 2500 gives the even 2, and a negative reading gives 0.
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<int>("seconds");

        QTest::newRow("start") << qint64(0) << 0;
        QTest::newRow("a first tick a little early") << qint64(960) << 1;
        QTest::newRow("a first tick on time") << qint64(1000) << 1;
        QTest::newRow("a first tick a little late") << qint64(1040) << 1;
        QTest::newRow("ticks merged while the window waited") << qint64(6980) << 7;
        QTest::newRow("half a second to the even neighbour") << qint64(2500) << 2;
        QTest::newRow("a day") << qint64(86400000) << 86400;
        QTest::newRow("a clock before its start") << qint64(-5) << 0;
    }

    void elapsedFromClock()
    {
        QFETCH(qint64, ms);
        QFETCH(int, seconds);
        QCOMPARE(elapsedJobSeconds(ms), seconds);
    }

    // ---- The window ----

    // Lock and unlock set every control, in both directions; after a job Up, Down, Remove,
    // Clear and Start are enabled whatever the list holds or selects.
    void lockAndUnlock_data()
    {
        // When select is set, the second row (index 1) is selected, so a selecting row needs at
        // least two rows; it is only used with 3.
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("select");
        QTest::newRow("empty list") << 0 << false;
        QTest::newRow("rows, none selected") << 3 << false;
        QTest::newRow("rows, one selected") << 3 << true;
    }

    void lockAndUnlock()
    {
        QFETCH(int, rows);
        QFETCH(bool, select);
        ScriptedPlatform platform;
        TestProgramDir dir;
        Program program(dir.path(), {}, platform);
        program.show();
        TMainForm& w = *program.MainForm;
        QCOMPARE(states(w), kIdleEmpty);

        for (int i = 0; i < rows; ++i)
            w.appendEmptyRow();
        if (select)
            w.ltvTask->topLevelItem(1)->setSelected(true);
        QCOMPARE(w.ltvTask->selectedItems().size(), select ? 1 : 0);

        w.LockControls();
        QCOMPARE(states(w), kLocked);
        // A locked window opens no Settings dialog.
        QTest::mouseClick(w.tbtnSetting, Qt::LeftButton);
        QVERIFY(!program.SettingForm->isVisible());
        QVERIFY(w.isEnabled());

        w.UnlockControls();
        QCOMPARE(states(w), kUnlocked);
        // Unlocking keeps whatever selection the list had.
        QCOMPARE(w.ltvTask->selectedItems().size(), select ? 1 : 0);

        // Locking twice and unlocking once still leaves the window usable.
        w.LockControls();
        w.LockControls();
        QCOMPARE(states(w), kLocked);
        w.UnlockControls();
        QCOMPARE(states(w), kUnlocked);

        // Unlocked, General Settings opens the dialog again.
        QTest::mouseClick(w.tbtnSetting, Qt::LeftButton);
        QVERIFY(program.SettingForm->isVisible());
        QVERIFY(!w.isEnabled());
        program.SettingForm->close();
        QVERIFY(w.isEnabled());
        QVERIFY(platform.messages().isEmpty());
    }

    // The times shown: elapsed from the job's seconds, remaining from the total bar, and the
    // last estimate kept while the bar stands at 0.
    void timesShown()
    {
        ScriptedPlatform platform;
        TestProgramDir dir;
        Program program(dir.path(), {}, platform);
        program.show();
        TMainForm& w = *program.MainForm;

        // Before any job the timer is idle, with a one-second interval.
        QVERIFY(!w.timerTime->isActive());
        QCOMPARE(w.timerTime->interval(), 1000);

        JobClock& clock = w.beginJob().FClock;
        // Values set before start(), to show that start() resets both to 0 and starts the job
        // clock.
        clock.FElapsedSeconds = 17;
        clock.FRemainingSeconds = 44;
        w.pgbTotal->setValue(0);
        clock.start();
        w.startJobTimer();
        QVERIFY(w.timerTime->isActive());
        QCOMPARE(clock.FElapsedSeconds, 0);
        QCOMPARE(clock.FRemainingSeconds, 0);
        QVERIFY(clock.FJobClock.isValid());

        // The bar still at 0: the estimate set at the start.
        clock.FElapsedSeconds = 5;
        w.showJobTimes();
        QCOMPARE(w.labElapsed->text(), QStringLiteral("00:00:05"));
        QCOMPARE(w.labRemaining->text(), QStringLiteral("00:00:00"));

        // 30 s at 25 % gives 90, which is also stored as the estimate to keep.
        clock.FElapsedSeconds = 30;
        w.pgbTotal->setValue(25);
        w.showJobTimes();
        QCOMPARE(w.labElapsed->text(), QStringLiteral("00:00:30"));
        QCOMPARE(clock.FRemainingSeconds, 90);
        QCOMPARE(w.labRemaining->text(), QStringLiteral("00:01:30"));

        // The bar back at 0 (the join stage resets it): the last estimate stays.
        clock.FElapsedSeconds = 40;
        w.pgbTotal->setValue(0);
        w.showJobTimes();
        QCOMPARE(w.labElapsed->text(), QStringLiteral("00:00:40"));
        QCOMPARE(w.labRemaining->text(), QStringLiteral("00:01:30"));

        // 10 s at 3 % gives 323 s, which becomes the last estimate the tick below relies on.
        clock.FElapsedSeconds = 10;
        w.pgbTotal->setValue(3);
        w.showJobTimes();
        QCOMPARE(w.labRemaining->text(), QStringLiteral("00:05:23"));

        // A tick takes the elapsed time from the job's clock.
        w.timerTimeTimer();
        QVERIFY(clock.FElapsedSeconds >= 0);
        QVERIFY(clock.FElapsedSeconds <= elapsedJobSeconds(clock.FJobClock.elapsed()));
        QCOMPARE(w.labElapsed->text(), SecondsToTimeText(clock.FElapsedSeconds));
        QCOMPARE(w.labRemaining->text(),
                 SecondsToTimeText(estimateRemainingSeconds(clock.FElapsedSeconds, 3, 323)));

        w.stopJobTimer();
        QVERIFY(!w.timerTime->isActive());

        // Without a job clock each tick counts one second.
        clock.FJobClock.invalidate();
        clock.FElapsedSeconds = 29;
        clock.FRemainingSeconds = 0;
        w.pgbTotal->setValue(25);
        w.timerTimeTimer();
        QCOMPARE(clock.FElapsedSeconds, 30);
        QCOMPARE(w.labElapsed->text(), QStringLiteral("00:00:30"));
        QCOMPARE(w.labRemaining->text(), QStringLiteral("00:01:30"));
        QVERIFY(platform.messages().isEmpty());
    }

    // The running timer's ticks reach the handler, which fills both times.
    void timerTicks()
    {
        ScriptedPlatform platform;
        TestProgramDir dir;
        Program program(dir.path(), {}, platform);
        program.show();
        TMainForm& w = *program.MainForm;

        // The labels are cleared first, so a non-empty text means the real timer has ticked at
        // least once.
        w.labElapsed->clear();
        w.labRemaining->clear();
        JobClock& clock = w.beginJob().FClock;
        clock.start();
        w.startJobTimer();
        // Waits up to 10 s for the first tick to reach the handler.
        QTRY_VERIFY_WITH_TIMEOUT(!w.labElapsed->text().isEmpty(), 10000);
        QVERIFY(clock.FElapsedSeconds >= 1);
        QCOMPARE(w.labElapsed->text(), SecondsToTimeText(clock.FElapsedSeconds));
        // The bar is never moved in this test, so the remaining time stays at the starting 0.
        QCOMPARE(w.labRemaining->text(), QStringLiteral("00:00:00"));
        w.stopJobTimer();
        QVERIFY(!w.timerTime->isActive());
    }
};

QTEST_MAIN(TestProgress)
#include "tst_progress.moc"
