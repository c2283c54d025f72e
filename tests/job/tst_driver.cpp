// The job driver: Start's checks and notices in order, the extension append, the overwrite
// question, Stop, Browse and Open, and closing the window while a job runs. The encoder is the
// test encoder, so no video work is done.
#include "JobWait.h"
#include "ScriptedPlatform.h"
#include "TestEncoderControl.h"
#include "TestProgramDir.h"
#include "app/Main.h"
#include "app/StartUp.h"
#include "platform/CommandLine.h"
#include "preferences/Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <csignal>
#include <functional>

namespace {

// A started program on a folder of its own, with the test encoder as "asapi.dll", rows that
// need no media, and the job's completion message as the only completion action.
struct Fixture
{
    // Builds the program in its own test folder: encoder and preferences are written before the
    // Program is made, so they are in place when it starts; the rows are added after show(). Rows
    // default to three, which is enough to pass the join's two-video check.
    explicit Fixture(int rows = 3)
    {
        // Puts the test encoder in the program's folder under the encoder's file name, so every
        // check, conversion and join the job starts runs it.
        testencoder::install(dir.path(), QStringLiteral("asapi.dll"));
        // An empty script gives the default behaviour, under which each run succeeds and writes
        // "test encoder output\n" to its output, as fileExistsAnsweredYes reads back.
        testencoder::setScript(dir.path(), QString());
        // Auto Open Dir is turned off in the preferences the program reads.
        dir.writePreferences("[Main]\nAuto Open Dir=0\n");
        // No command-line arguments; the scripted platform records every message box, dialog and
        // shell open, and answers questions from its queues.
        program = std::make_unique<Program>(dir.path(), QStringList(), platform);
        program->show();
        // The extension the Start step appends, compared without regard to case (see
        // extensionAppend).
        program->globals.OutputExt = QStringLiteral(".mp4");
        // The out folder must exist so that out/film.mp4 passes the output-path check;
        // checksInOrder relies on other folders being absent.
        QDir().mkpath(dir.file(QStringLiteral("out")));
        // Each row names an input in the test folder that is never created; Status "OK" is what
        // stopped or refused jobs are expected to leave behind.
        for (int i = 0; i < rows; ++i) {
            ltvItemData row;
            row.InputFile = dir.file(QStringLiteral("in%1.avi").arg(i));
            row.LengthText = QStringLiteral("00:00:10");
            row.SizeText = QStringLiteral("160x120");
            row.Status = QStringLiteral("OK");
            w().SetTaskRow(w().appendEmptyRow(), rfAll, row);
        }
        // Called after the rows are in, so the list buttons see a non-empty list.
        w().enableListButtonsIfRows();
        // Set last, so every test starts from a valid output in an existing folder.
        w().edtOutputFile->setText(output());
    }

    TMainForm& w() { return *program->MainForm; }
    TSettingForm& settings() { return *program->SettingForm; }
    QString output() const { return dir.file(QStringLiteral("out/film.mp4")); }
    // Reads only the status field of each row (rfStatus), in row order.
    QStringList statuses()
    {
        QStringList list;
        for (int i = 0; i < w().rowCount(); ++i) {
            ltvItemData row;
            w().GetTaskRow(i, rfStatus, row);
            list << row.Status;
        }
        return list;
    }
    // Counts the conversion and join runs the test encoder recorded; check runs are counted
    // separately through runs(path, true), so a job that ran the check and three conversions and
    // the join gives 4 here.
    int runs() const { return int(testencoder::runs(dir.path()).size()); }
    // Presses Start and waits until the job has ended and the window has shown its end.
    [[nodiscard]] bool start()
    {
        // The click only begins the job; waitForJobEnd spins the event loop, which is also where
        // When timers and singleShot callbacks fire.
        QTest::mouseClick(w().tbtnStart, Qt::LeftButton);
        return waitForJobEnd(w());
    }

    // Declared first, so it is built first and destroyed last: the Program goes before the
    // platform it was given and the folder it runs in.
    TestProgramDir dir;
    ScriptedPlatform platform;
    std::unique_ptr<Program> program;
};

// Calls `action` once, from the event loop the job runs on, as soon as `ready` holds: a step
// that must happen while a given run is going waits for that run, however slow the machine.
class When
{
public:
    // Polls every 5 ms instead of waiting a fixed time, so the action fires once the job reaches
    // the wanted run rather than after a guess at how long that takes. The When must stay alive
    // until the job ends, since its timer is what polls.
    When(std::function<bool()> ready, std::function<void()> action)
    {
        m_poll.setInterval(5);
        m_poll.callOnTimeout([this, ready = std::move(ready), action = std::move(action)] {
            if (!ready())
                return;
            // Stopped before the action runs, because an action such as close() may show a
            // question that spins the event loop; without this the timer could fire again inside
            // it and run the action twice.
            m_poll.stop();
            // Set before the action, so done() is true even when a QVERIFY inside the action fails
            // and returns from the lambda early.
            m_done = true;
            action();
        });
        m_poll.start();
    }
    // Lets a test tell that the awaited moment came, rather than the job ending before it.
    bool done() const { return m_done; }

private:
    QTimer m_poll;
    bool m_done = false;
};

// The idle look of the window: Start, Add File, the task list and Setting usable, and Stop not.
bool unlocked(TMainForm& w)
{
    return w.tbtnStart->isEnabled() && w.tbtnAddFile->isEnabled() && w.ltvTask->isEnabled() &&
           w.tbtnSetting->isEnabled() && !w.tbtnStop->isEnabled();
}

} // namespace

// Each private slot is one test; a slot with a matching _data slot runs once per row that the
// _data slot adds.
class tst_Driver : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneRowAsksForMoreAndNothingElse();
    void checksInOrder_data();
    void checksInOrder();
    void extensionAppend_data();
    void extensionAppend();
    void fileExistsAnsweredNo();
    void fileExistsAnsweredYes();
    void noQuestionWithOverwriteOrRename_data();
    void noQuestionWithOverwriteOrRename();
    void checkOfTheJoinComesFirst_data();
    void checkOfTheJoinComesFirst();
    void refusedCheckStartsNoConversion();
    void checkThatCannotStart();
    void stopDuringTheCheck();
    void stopDuringConversion();
    void stopPressedTwice();
    void browseSetsTheOutputFile();
    void openFileFolderOrNothing();
    void closeDuringJob_data();
    void closeDuringJob();
    void everyEndFinishesOnce_data();
    void everyEndFinishesOnce();
    void stopOrCloseInEachStage_data();
    void stopOrCloseInEachStage();
    void questionDoesNotHoldTheEncoder();
    void titleShowsTheJobsProgress();
};

// One row with an output in a folder that does not exist: only the "add more" notice appears, so
// the row-count check comes before the output-path check.
void tst_Driver::oneRowAsksForMoreAndNothingElse()
{
    Fixture f(1);
    // The bad path is there to show ordering; if the path check ran first, its notice would appear
    // as well.
    f.w().edtOutputFile->setText(QStringLiteral("/no/such/folder/x.mp4"));
    QVERIFY(f.start());
    QCOMPARE(f.platform.messages(),
             QStringList{QStringLiteral("Please add at least 2 videos to the task for joining.")});
    QCOMPARE(f.platform.messageBoxes().first().caption, QStringLiteral("Add More Videos"));
    QCOMPARE(f.platform.messageBoxes().first().icon, MsgIcon::Information);
    // No encoder run at all, not even the check.
    QCOMPARE(f.runs(), 0);
    QVERIFY(unlocked(f.w()));
}

// Output paths are relative to the test folder, apart from the bare "a.mp4" row.
void tst_Driver::checksInOrder_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("caption");
    QTest::newRow("missing folder") << "missing/a.mp4"
                                    << "The output path does not exist. Please specify another one."
                                    << "Output path does not exist";
    // A bare file name with no folder is also reported as a missing path.
    QTest::newRow("no folder at all")
        << "a.mp4"
        << "The output path does not exist. Please specify another one."
        << "Output path does not exist";
    // An existing folder with no file name gets the file-name notice instead of the path notice.
    QTest::newRow("name ending in /") << "out/"
                                      << "Please specify the output file."
                                      << "Icorrect Filename";
}

void tst_Driver::checksInOrder()
{
    QFETCH(QString, output);
    Fixture f;
    // "a.mp4" is passed as typed; every other row is placed under the test folder. For example,
    // "missing/a.mp4" does not start with "a.", so it becomes dir.file("missing/a.mp4").
    const QString text = output.startsWith(QLatin1String("a.")) ? output : f.dir.file(output);
    f.w().edtOutputFile->setText(text);
    QVERIFY(f.start());
    QCOMPARE(f.platform.messageBoxes().size(), 1);
    QTEST(f.platform.messageBoxes().first().text, "text");
    QTEST(f.platform.messageBoxes().first().caption, "caption");
    // Focus on the output box is accepted in any of three forms, since the widget's own hasFocus
    // can be false while the window is not the active one.
    QVERIFY(f.w().edtOutputFile->hasFocus() || QApplication::focusWidget() == f.w().edtOutputFile ||
            f.w().focusWidget() == f.w().edtOutputFile);
    QCOMPARE(f.w().edtOutputFile->text(), text); // no extension appended before these checks
    QCOMPARE(f.runs(), 0);
    QVERIFY(unlocked(f.w()));
}

// ".mp4" is added unless the name already ends with it in any case; another extension is kept and
// the new one goes after it.
void tst_Driver::extensionAppend_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("other extension kept") << "film.avi"
                                          << "film.avi.mp4";
    QTest::newRow("no extension") << "film"
                                  << "film.mp4";
    QTest::newRow("upper case matches") << "FILM.MP4"
                                        << "FILM.MP4";
}

void tst_Driver::extensionAppend()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    // With one row the job ends before the append, so the box must hold the name exactly as typed.
    Fixture f(1); // the append stays even when the job does not start
    f.w().edtOutputFile->setText(f.dir.file(QStringLiteral("out/") + name));
    QVERIFY(f.start());
    // One row: the job ends at the first check, before the append.
    QCOMPARE(f.w().edtOutputFile->text(), f.dir.file(QStringLiteral("out/") + name));

    // Two rows pass the checks, so the append happens; the script makes the first run exit with
    // status 1, which shows that the appended name stays even though the job failed.
    Fixture g(2);
    testencoder::setScript(g.dir.path(), QStringLiteral("exit 1\n")); // stop at the first run
    g.w().edtOutputFile->setText(g.dir.file(QStringLiteral("out/") + name));
    QVERIFY(g.start());
    QCOMPARE(g.w().edtOutputFile->text(), g.dir.file(QStringLiteral("out/") + expected));
}

void tst_Driver::fileExistsAnsweredNo()
{
    Fixture f;
    // Any existing file will do; copying a file gives the output bytes that can be compared
    // afterwards.
    QFile::copy(QStringLiteral(PLAITWELL_TEST_ENCODER), f.output());
    const QByteArray before = f.dir.readFile(QStringLiteral("out/film.mp4"));
    // The platform takes one queued answer for each question box, here answering the overwrite
    // question.
    f.platform.answers << MsgAnswer::No;
    QVERIFY(f.start());
    QCOMPARE(f.platform.messageBoxes().size(), 1);
    const PlatformCall question = f.platform.messageBoxes().first();
    QCOMPARE(question.caption, QStringLiteral("File Exists"));
    // The text is compared exactly, including its "\n\r".
    QCOMPARE(question.text,
             QStringLiteral("The output file is existent. Do you want to continue and "
                            "overwrite it? \n\rClick \"No\" to specify another output "
                            "filename."));
    QCOMPARE(question.icon, MsgIcon::Question);
    QCOMPARE(question.buttons, MsgButtons::YesNo);
    QCOMPARE(f.runs(), 0);
    QCOMPARE(f.w().jobState(), JobState::Idle);
    QVERIFY(unlocked(f.w()));
    // Answering No leaves the existing file byte for byte as it was.
    QCOMPARE(f.dir.readFile(QStringLiteral("out/film.mp4")), before);
}

void tst_Driver::fileExistsAnsweredYes()
{
    Fixture f;
    f.dir.writeFile(QStringLiteral("out/film.mp4"), "old");
    f.platform.answers << MsgAnswer::Yes;
    QVERIFY(f.start());
    QCOMPARE(f.platform.messageBoxes().first().caption, QStringLiteral("File Exists"));
    // Every run comes after the answer: with Yes, the file the program writes replaces the old
    // one, as the content check below shows.
    QCOMPARE(f.runs(), 4); // three conversions and the join
    QCOMPARE(f.platform.messages().last(),
             QStringLiteral("The joining is completed successfully."));
    QCOMPARE(f.dir.readFile(QStringLiteral("out/film.mp4")), QByteArray("test encoder output\n"));
    // A finished job marks every row Complete.
    QCOMPARE(f.statuses(), QStringList(3, QStringLiteral("Complete")));
    QVERIFY(unlocked(f.w()));
    QCOMPARE(f.w().jobState(), JobState::Idle);
}

void tst_Driver::noQuestionWithOverwriteOrRename_data()
{
    QTest::addColumn<bool>("rename");
    QTest::newRow("overwrite") << false;
    QTest::newRow("rename") << true;
}

// With Overwrite or Rename chosen in the settings no question is asked: the only message is the
// completion notice.
void tst_Driver::noQuestionWithOverwriteOrRename()
{
    QFETCH(bool, rename);
    Fixture f;
    (rename ? f.settings().rdbRename : f.settings().rdbOverWrite)->setChecked(true);
    f.dir.writeFile(QStringLiteral("out/film.mp4"), "old");
    QVERIFY(f.start());
    // Under "Not overwrite" the notice and the output box name the file written.
    const QString renamed = f.dir.file(QStringLiteral("out/film_1.mp4"));
    QCOMPARE(f.platform.messages(),
             QStringList{rename ? QStringLiteral("The joining is completed successfully. The "
                                                 "output is \"%1\".")
                                      .arg(renamed)
                                : QStringLiteral("The joining is completed successfully.")});
    // Under Rename the output box is updated to the new name; under Overwrite it is unchanged.
    QCOMPARE(f.w().edtOutputFile->text(), rename ? renamed : f.output());
    QCOMPARE(f.runs(), 4);
    // Rename leaves the old file's "old" content alone; Overwrite replaces it with the encoder's
    // output.
    QCOMPARE(f.dir.readFile(QStringLiteral("out/film.mp4")),
             rename ? QByteArray("old") : QByteArray("test encoder output\n"));
    QCOMPARE(QFile::exists(f.dir.file(QStringLiteral("out/film_1.mp4"))), rename);
}

void tst_Driver::checkOfTheJoinComesFirst_data()
{
    QTest::addColumn<bool>("rename");
    QTest::newRow("output as it stands") << false;
    QTest::newRow("output renamed") << true;
}

void tst_Driver::checkOfTheJoinComesFirst()
{
    // The check gets the join's command line with the original inputs and the output the join
    // will write, then the conversions' frame size; the job then runs as ever.
    QFETCH(bool, rename);
    Fixture f;
    // The existing file is what makes Rename pick film_1.mp4; without it the output would stand as
    // typed.
    if (rename) {
        f.settings().rdbRename->setChecked(true);
        f.dir.writeFile(QStringLiteral("out/film.mp4"), "old");
    }
    QVERIFY(f.start());
    // Passing true selects the check runs' recorded arguments; exactly one check run is expected.
    const QList<QStringList> checks = testencoder::runs(f.dir.path(), true);
    QCOMPARE(checks.size(), 1);
    const QString path = f.w().profilePath();
    QStringList expected{
        f.dir.file(QStringLiteral("in0.avi")), f.dir.file(QStringLiteral("in1.avi")),
        f.dir.file(QStringLiteral("in2.avi")), QStringLiteral("-o"),
        f.dir.file(rename ? QStringLiteral("out/film_1.mp4") : QStringLiteral("out/film.mp4"))};
    // splitCommandLine turns the join options string into separate arguments, so the expected list
    // can be compared argument by argument with what the encoder received.
    expected << splitCommandLine(f.w().BuildJoinOptions(path)) << QStringLiteral("-checkjoin")
             << f.w().GetConversionFilter(path);
    QCOMPARE(checks.first(), expected);
    QCOMPARE(f.runs(), 4);
    QCOMPARE(f.platform.messages().size(), 1);
    // Only the start is compared, because under Rename the notice also names the output.
    QVERIFY(f.platform.messages().constFirst().startsWith(
        QStringLiteral("The joining is completed successfully.")));
}

void tst_Driver::refusedCheckStartsNoConversion()
{
    Fixture f;
    // The check exits with status 1 and writes this line. The notice drops the "asapi.dll: "
    // prefix and the line break and ends the sentence with one full stop; "no such codec." in
    // everyEndFinishesOnce keeps a single stop.
    testencoder::setCheck(f.dir.path(), 1,
                          QStringLiteral("asapi.dll: mp3 audio in MP4 cannot use the sample rate "
                                         "96000 Hz; it takes 8000 to 48000\n"));
    QVERIFY(f.start());
    QCOMPARE(f.platform.messageBoxes().size(), 1);
    const PlatformCall notice = f.platform.messageBoxes().first();
    QCOMPARE(notice.text,
             QStringLiteral("The job cannot be done with these videos and output settings: mp3 "
                            "audio in MP4 cannot use the sample rate 96000 Hz; it "
                            "takes 8000 to 48000."));
    QCOMPARE(notice.caption, QStringLiteral("Output Settings"));
    QCOMPARE(notice.icon, MsgIcon::Information);
    QCOMPARE(notice.buttons, MsgButtons::Ok);
    // The notice is owned by the main window.
    QCOMPARE(notice.owner, &f.w());
    // The check ran once and refused, and no conversion followed.
    QCOMPARE(testencoder::runs(f.dir.path(), true).size(), 1);
    QCOMPARE(f.runs(), 0); // no conversion started
    // A refused job leaves every row at OK and writes no output.
    QCOMPARE(f.statuses(), QStringList(3, QStringLiteral("OK")));
    QVERIFY(!QFile::exists(f.output()));
    QVERIFY(unlocked(f.w()));
    QVERIFY(f.w().panBottomCenter->isEnabled());
    QCOMPARE(f.w().jobState(), JobState::Idle);

    // Settings that pass the check let the next Start run the job.
    testencoder::setCheck(f.dir.path(), 0);
    f.platform.clear();
    QVERIFY(f.start());
    QCOMPARE(f.runs(), 4);
    QCOMPARE(f.platform.messages(),
             QStringList{QStringLiteral("The joining is completed successfully.")});
}

void tst_Driver::checkThatCannotStart()
{
    // An encoder that cannot start fails the check with the encoder's start-failure message,
    // and nothing else runs.
    Fixture f;
    // The removal has to succeed, or the test would not be about an encoder that cannot start.
    QVERIFY(QFile::remove(f.dir.file(QStringLiteral("asapi.dll"))));
    QVERIFY(f.start());
    // The start failure is reported with this single notice, and no conversion is attempted.
    QCOMPARE(f.platform.messages(),
             QStringList{QStringLiteral("Error. Please re-install Plaitwell")});
    QCOMPARE(f.runs(), 0);
    QCOMPARE(f.statuses(), QStringList(3, QStringLiteral("OK")));
    QVERIFY(unlocked(f.w()));
    QCOMPARE(f.w().jobState(), JobState::Idle);
}

void tst_Driver::stopDuringTheCheck()
{
    // While the check runs the window is locked and answers; Stop ends the check and the job,
    // quietly, before anything is converted.
    Fixture f;
    // The check does not exit until it is stopped, so the job stays in the Checking state.
    testencoder::setCheck(f.dir.path(), testencoder::kCheckHangs);
    bool lockedWhileChecking = false;
    // A fixed 300 ms wait, with the Stop button as context so the call is dropped if the button is
    // gone; by then the hanging check is expected to be running.
    QTimer::singleShot(300, f.w().tbtnStop, [&] {
        lockedWhileChecking = !f.w().tbtnStart->isEnabled() &&
                              !f.w().panBottomCenter->isEnabled() &&
                              f.w().jobState() == JobState::Checking;
        QTest::mouseClick(f.w().tbtnStop, Qt::LeftButton);
    });
    QVERIFY(f.start());
    QVERIFY(lockedWhileChecking);
    QCOMPARE(testencoder::runs(f.dir.path(), true).size(), 1);
    QCOMPARE(f.runs(), 0);
    // A stop during the check shows no message.
    QVERIFY(f.platform.messages().isEmpty());
    QCOMPARE(f.statuses(), QStringList(3, QStringLiteral("OK")));
    QVERIFY(unlocked(f.w()));
    QVERIFY(f.w().panBottomCenter->isEnabled());
    QCOMPARE(f.w().jobState(), JobState::Idle);
}

void tst_Driver::stopDuringConversion()
{
    Fixture f;
    // The second run hangs, so Stop lands during the second conversion.
    testencoder::setScript(f.dir.path(), QStringLiteral("run 2\nhang\n"));
    // Ready once a job exists, its encoder process is set, and two runs have been recorded.
    When secondRunGoing([&] { return f.w().job() && f.w().job()->FEncoder && f.runs() == 2; },
                        [&] {
                            QVERIFY(f.w().tbtnStop->isEnabled());
                            QVERIFY(!f.w().tbtnStart->isEnabled());
                            QTest::mouseClick(f.w().tbtnStop, Qt::LeftButton);
                        });
    QVERIFY(f.start());
    QVERIFY(secondRunGoing.done());
    QCOMPARE(f.runs(), 2); // the join never ran
    QCOMPARE(f.platform.messages(), QStringList{QStringLiteral("The Coversion is canceled.")});
    // The stopped row shows Stop; the other rows show OK.
    QCOMPARE(f.statuses(),
             (QStringList{QStringLiteral("OK"), QStringLiteral("Stop"), QStringLiteral("OK")}));
    // The job object still exists after it ends and keeps its outcome.
    QCOMPARE(f.w().job()->outcome().end, JobEnd::Stopped);
    QVERIFY(unlocked(f.w()));
    QVERIFY(!QFile::exists(f.output()));

    // The next Start runs a whole job again.
    testencoder::setScript(f.dir.path(), QString());
    f.platform.clear();
    QVERIFY(f.start());
    QCOMPARE(f.platform.messages(),
             QStringList{QStringLiteral("The joining is completed successfully.")});
    QCOMPARE(f.w().jobState(), JobState::Idle);
}

void tst_Driver::stopPressedTwice()
{
    Fixture f;
    // The first conversion hangs, so both Stop calls land during it.
    testencoder::setScript(f.dir.path(), QStringLiteral("run 1\nhang\n"));
    // Stays -1 if the action never ran.
    int stateAfterSecond = -1;
    When firstRunGoing([&] { return f.w().job() && f.w().job()->FEncoder && f.runs() == 1; },
                       [&] {
                           // The handler is called directly rather than through the button, so the
                           // second call is made even if the button is already disabled after the
                           // first.
                           f.w().tbtnStopClick();
                           QCOMPARE(f.w().jobState(), JobState::Stopping);
                           f.w().tbtnStopClick();
                           stateAfterSecond = int(f.w().jobState());
                       });
    QVERIFY(f.start());
    QVERIFY(firstRunGoing.done());
    // The second call leaves the state at Stopping, and only one cancel notice follows.
    QCOMPARE(stateAfterSecond, int(JobState::Stopping));
    QCOMPARE(f.platform.messages(), QStringList{QStringLiteral("The Coversion is canceled.")});
    // Idle, Stop does nothing either.
    QCOMPARE(f.w().jobState(), JobState::Idle);
    f.w().tbtnStopClick();
    QCOMPARE(f.w().jobState(), JobState::Idle);
}

void tst_Driver::browseSetsTheOutputFile()
{
    Fixture f;
    // The scripted save dialog returns this path for the first Browse.
    f.platform.saveAnswers << QStringLiteral("/videos/chosen.avi");
    QTest::mouseClick(f.w().bbtnBrowser, Qt::LeftButton);
    QCOMPARE(f.w().edtOutputFile->text(), QStringLiteral("/videos/chosen.avi"));
    // The dialog is the last recorded platform call.
    const PlatformCall& dialog = f.platform.calls.last();
    QCOMPARE(dialog.kind, PlatformCall::SaveDialog);
    // The profile's type comes first.
    QCOMPARE(dialog.dialog.defaultExt, QStringLiteral("mp4"));
    QVERIFY2(dialog.dialog.filter.startsWith(QStringLiteral("MP4 Files (*.mp4)|*.mp4|")),
             qPrintable(dialog.dialog.filter));
    // Cancel changes nothing.
    QTest::mouseClick(f.w().bbtnBrowser, Qt::LeftButton);
    QCOMPARE(f.w().edtOutputFile->text(), QStringLiteral("/videos/chosen.avi"));
}

// An existing output opens the file, a missing file in an existing folder opens its folder (with a
// trailing slash), and a missing folder opens nothing; so three clicks give two shell opens.
void tst_Driver::openFileFolderOrNothing()
{
    Fixture f;
    f.dir.writeFile(QStringLiteral("out/film.mp4"), "x");
    QTest::mouseClick(f.w().bbtnOpen, Qt::LeftButton);
    f.w().edtOutputFile->setText(f.dir.file(QStringLiteral("out/none.mp4")));
    QTest::mouseClick(f.w().bbtnOpen, Qt::LeftButton);
    f.w().edtOutputFile->setText(f.dir.file(QStringLiteral("missing/none.mp4")));
    QTest::mouseClick(f.w().bbtnOpen, Qt::LeftButton);
    QCOMPARE(f.platform.shellOpens(),
             (QStringList{f.output(), f.dir.file(QStringLiteral("out/"))}));
}

void tst_Driver::closeDuringJob_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("no keeps the job running") << false;
    QTest::newRow("yes stops and closes") << true;
}

// What the test does while the job runs, once the run it is about has started.
enum class Act
{
    Nothing,
    // Stops the job while its check hangs.
    StopInCheck,
    StopInConversion,
    StopInJoin,
    CloseInConversion,
    // Calls closeOnSignal, the window's handling of a termination signal, during the join.
    SignalInJoin
};

// Acts and ends are stored as int, so the columns need no metatype registration for the enums.
void tst_Driver::everyEndFinishesOnce_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("check"); // the check's exit status, or kCheckHangs
    QTest::addColumn<int>("act");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("message");

    QTest::newRow("completed") << QString() << 0 << int(Act::Nothing) << int(JobEnd::Completed)
                               << "The joining is completed successfully.";
    // The second run writes this to standard error and exits with status 1; "<in1>" in the message
    // is replaced at test time with the full path of in1.avi.
    QTest::newRow("a conversion failed") << "run 2\nstderr unreadable input\nexit 1\n"
                                         << 0 << int(Act::Nothing) << int(JobEnd::Failed)
                                         << "The conversion of \"<in1>\" failed: unreadable input";
    // Run 4 is the join, after the three conversions.
    QTest::newRow("the join failed")
        << "run 4\nstderr disk full\nexit 1\n"
        << 0 << int(Act::Nothing) << int(JobEnd::Failed) << "The joining failed: disk full";
    QTest::newRow("the check refused")
        << QString() << 1 << int(Act::Nothing) << int(JobEnd::RefusedByCheck)
        << "The job cannot be done with these videos and output settings: no such codec.";
    // An empty message means the job says nothing; the close question is counted separately.
    QTest::newRow("Stop in the check") << QString() << testencoder::kCheckHangs
                                       << int(Act::StopInCheck) << int(JobEnd::Stopped) << "";
    QTest::newRow("Stop in a conversion")
        << "run 2\nhang\n"
        << 0 << int(Act::StopInConversion) << int(JobEnd::Stopped) << "The Coversion is canceled.";
    QTest::newRow("Stop in the join")
        << "run 4\nhang\n"
        << 0 << int(Act::StopInJoin) << int(JobEnd::Stopped) << "The Joining is canceled.";
    // The close question is answered Yes by the queued answer.
    QTest::newRow("window closed")
        << "run 2\nhang\n"
        << 0 << int(Act::CloseInConversion) << int(JobEnd::ClosedByUser) << "";
    QTest::newRow("termination signal")
        << "run 4\nhang\n"
        << 0 << int(Act::SignalInJoin) << int(JobEnd::ClosedBySignal) << "";
}

// However a job ends, it says so exactly once, with that end and its output, and the window is
// unlocked and shows the settings again.
void tst_Driver::everyEndFinishesOnce()
{
    QFETCH(QString, script);
    QFETCH(int, check);
    QFETCH(int, act);
    QFETCH(int, end);
    QFETCH(QString, message);

    Fixture f;
    testencoder::setScript(f.dir.path(), script);
    testencoder::setCheck(f.dir.path(), check,
                          check == 1 ? QStringLiteral("asapi.dll: no such codec.") : QString());
    f.platform.answers << MsgAnswer::Yes; // to the close question

    // jobBegun hands over each job as it starts, so finished can be connected before it can fire;
    // the job is the context, so the connection ends with it.
    QList<JobOutcome> ends;
    int begun = 0;
    QObject::connect(&f.w(), &TMainForm::jobBegun, &f.w(), [&](Job* job) {
        ++begun;
        QObject::connect(job, &Job::finished, job,
                         [&](const JobOutcome& outcome) { ends << outcome; });
    });

    // Builds a ready test for a stage: the job is in that state with an encoder process, and,
    // outside the check (which runs() does not count), the run count has reached `runs`. State and
    // runs are captured by value, since the outer lambda's parameters are gone when the test is
    // called.
    const auto encoderIn = [&](JobState state, int runs) {
        return [&f, state, runs] {
            return f.w().jobState() == state && f.w().job()->FEncoder &&
                   (state == JobState::Checking || f.runs() == runs);
        };
    };
    // Held until the test returns, so its timer keeps polling through start(); Act::Nothing leaves
    // it empty.
    std::unique_ptr<When> during;
    switch (Act(act)) {
    case Act::Nothing:
        break;
    case Act::StopInCheck:
        during = std::make_unique<When>(encoderIn(JobState::Checking, 0),
                                        [&] { f.w().tbtnStopClick(); });
        break;
    case Act::StopInConversion:
        during = std::make_unique<When>(encoderIn(JobState::Converting, 2),
                                        [&] { f.w().tbtnStopClick(); });
        break;
    case Act::StopInJoin:
        during =
            std::make_unique<When>(encoderIn(JobState::Joining, 4), [&] { f.w().tbtnStopClick(); });
        break;
    case Act::CloseInConversion:
        during = std::make_unique<When>(encoderIn(JobState::Converting, 2), [&] { f.w().close(); });
        break;
    case Act::SignalInJoin:
        during =
            std::make_unique<When>(encoderIn(JobState::Joining, 4), [&] { f.w().closeOnSignal(); });
        break;
    }

    QVERIFY(f.start());

    if (during)
        QVERIFY(during->done());
    // One job began and finished exactly once, whichever way it ended.
    QCOMPARE(begun, 1);
    QCOMPARE(ends.size(), 1);
    QCOMPARE(int(ends.constFirst().end), end);
    // The outcome names the output in every end, including stopped, failed and closed ones.
    QCOMPARE(ends.constFirst().outputFile, f.output());
    message.replace(QStringLiteral("<in1>"), f.dir.file(QStringLiteral("in1.avi")));
    QCOMPARE(f.platform.messages().filter(QStringLiteral("A job is running")).size(),
             act == int(Act::CloseInConversion) ? 1 : 0);
    // The negative lookahead keeps every message that does not start with the close question, so
    // only the job's own notices remain.
    const QStringList told =
        f.platform.messages().filter(QRegularExpression(QStringLiteral("^(?!A job is running)")));
    QCOMPARE(told, message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(f.w().jobState(), JobState::Idle);
    QVERIFY(unlocked(f.w()));
    QVERIFY(f.w().panBottomCenter->isEnabled());
    // After any end the settings panel is shown again, the bottom-left panel is hidden and the
    // elapsed-time timer is stopped.
    QVERIFY(!f.w().panBottomCenter->isHidden());
    QVERIFY(f.w().panBottomLeft->isHidden());
    QVERIFY(!f.w().timerTime->isActive());
    // The output is only required to exist when the job completed.
    if (end == int(JobEnd::Completed))
        QVERIFY(QFileInfo::exists(f.output()));
}

// How the test ends a job while its encoder runs.
enum class Interrupt
{
    Stop,   // the Stop button
    Close,  // the window's close, agreeing to stop the job
    Signal, // a termination signal
};

// Three stages times three interrupts make nine rows; Stop alone gives a notice, while close and
// signal end quietly.
void tst_Driver::stopOrCloseInEachStage_data()
{
    QTest::addColumn<int>("stage"); // the JobState whose encoder run is going
    QTest::addColumn<int>("how");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<int>("runs"); // conversion and join runs that started

    // The data rows use the same status strings the program writes to rows.
    const QString ok = RowStatus::OK;
    const QString stop = RowStatus::Stop;
    const struct
    {
        const char* name;
        JobState stage;
        QString message; // Stop's
        QStringList statuses;
        int runs;
    } stages[] = {
        {"checking", JobState::Checking, QString(), {ok, ok, ok}, 0},
        {"converting", JobState::Converting, "The Coversion is canceled.", {ok, stop, ok}, 2},
        {"joining", JobState::Joining, "The Joining is canceled.", {stop, stop, stop}, 4},
    };
    // Row names are formatted, e.g. "Stop while checking".
    for (const auto& s : stages) {
        QTest::addRow("Stop while %s", s.name)
            << int(s.stage) << int(Interrupt::Stop) << int(JobEnd::Stopped) << s.message
            << s.statuses << s.runs;
        QTest::addRow("close while %s", s.name)
            << int(s.stage) << int(Interrupt::Close) << int(JobEnd::ClosedByUser) << QString()
            << s.statuses << s.runs;
        QTest::addRow("signal while %s", s.name)
            << int(s.stage) << int(Interrupt::Signal) << int(JobEnd::ClosedBySignal) << QString()
            << s.statuses << s.runs;
    }
}

// Stop, a close and a termination signal while the encoder checks, converts or joins all go
// the same way: the encoder is asked to stop and ends, the stage cleans up as it does (rows,
// the job's folder, its message or none), the job finishes once, and the window shows the end
// (and closes, when it was closed).
void tst_Driver::stopOrCloseInEachStage()
{
    QFETCH(int, stage);
    QFETCH(int, how);
    QFETCH(int, end);
    QFETCH(QString, message);
    QFETCH(int, runs);

    Fixture f;
    // Checking hangs the check; the other stages hang run N, e.g. "run 2\nhang\n" for converting
    // and "run 4\nhang\n" for joining.
    if (JobState(stage) == JobState::Checking)
        testencoder::setCheck(f.dir.path(), testencoder::kCheckHangs);
    else
        testencoder::setScript(f.dir.path(), QStringLiteral("run %1\nhang\n").arg(runs));
    f.platform.answers << MsgAnswer::Yes; // to the close question

    QList<JobOutcome> ends;
    QObject::connect(&f.w(), &TMainForm::jobBegun, &f.w(), [&](Job* job) {
        QObject::connect(job, &Job::finished, job,
                         [&](const JobOutcome& outcome) { ends << outcome; });
    });
    pid_t encoder = 0;
    // Ready once the stage is current, the encoder exists, the check has been recorded once and
    // exactly `runs` runs have started, which is 0 for the check.
    When running(
        [&] {
            // The run is going once the encoder has recorded it.
            return f.w().jobState() == JobState(stage) && f.w().job()->FEncoder &&
                   testencoder::runs(f.dir.path(), true).size() == 1 && f.runs() == runs;
        },
        [&] {
            // The pid is kept before the interrupt so the test can later prove the process is
            // gone.
            encoder = f.w().job()->FEncoder->pid();
            switch (Interrupt(how)) {
            case Interrupt::Stop:
                f.w().tbtnStopClick();
                break;
            case Interrupt::Close:
                f.w().close();
                break;
            case Interrupt::Signal:
                f.w().closeOnSignal();
                break;
            }
        });

    QVERIFY(f.start());

    QVERIFY(running.done());
    QCOMPARE(ends.size(), 1);
    QCOMPARE(int(ends.constFirst().end), end);
    QCOMPARE(f.w().job()->outcome().end, JobEnd(end));
    // The encoder has ended and been reaped; nothing of the job is left in the temporary
    // folder.
    QVERIFY(encoder > 0);
    // kill with signal 0 only tests for the process; -1 means no such process exists, so the
    // encoder has exited and been reaped.
    QCOMPARE(::kill(encoder, 0), -1);
    QVERIFY(!f.w().job()->FEncoder);
    // Hidden entries are listed too, so a leftover of any kind fails the test.
    QCOMPARE(QDir(f.dir.file(QStringLiteral("temp")))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    QTEST(f.statuses(), "statuses");
    QCOMPARE(f.runs(), runs);
    QCOMPARE(testencoder::runs(f.dir.path(), true).size(), 1);
    // A stop during the join is not checked for output, since the join may already have begun
    // writing it.
    if (JobState(stage) != JobState::Joining)
        QVERIFY(!QFileInfo::exists(f.output()));

    // The expected messages: Stop's notice when there is one (the empty string is removed), with
    // the close question first for a close.
    QStringList told{message};
    told.removeAll(QString());
    if (Interrupt(how) == Interrupt::Close)
        told.prepend(QStringLiteral("A job is running. Do you want to stop it and exit?"));
    QCOMPARE(f.platform.messages(), told);
    QCOMPARE(f.w().jobState(), JobState::Idle);
    QVERIFY(unlocked(f.w()));
    QVERIFY(!f.w().timerTime->isActive());
    QVERIFY(f.w().panBottomLeft->isHidden());
    // Only Stop leaves the window open; a close or signal closes it and saves the preferences,
    // including the output file.
    QCOMPARE(f.w().isVisible(), Interrupt(how) == Interrupt::Stop);
    if (Interrupt(how) != Interrupt::Stop)
        QVERIFY(f.dir.preferences().contains("Output File="));
}

// A question shown during a conversion runs a loop of its own; the encoder's output is still
// read there, so the encoder is not held up and the bars move on while the user thinks.
void tst_Driver::questionDoesNotHoldTheEncoder()
{
    Fixture f;
    // Each row gets a 10 s duration so the progress bars have a length to measure against.
    for (int i = 0; i < f.w().rowCount(); ++i) {
        ltvItemData row;
        f.w().GetTaskRow(i, rfAll, row);
        row.Duration = 10;
        f.w().SetTaskRow(i, rfAll, row);
    }
    testencoder::setScript(f.dir.path(),
                           QStringLiteral("run 2\ndelay 30\npositions 200 0.1 0.05\n"));
    // No to the exit question, so the job carries on and completes.
    f.platform.answers << MsgAnswer::No;
    int barWhenAsked = -1;
    int barWhenAnswered = -1;
    // Runs whenever the platform records a call; only the Exit question is handled. It serves
    // events for two seconds, waiting at most 50 ms at a time, and reads the current bar before
    // and after.
    f.platform.onCall = [&](const PlatformCall& call) {
        if (call.caption != QLatin1String("Exit"))
            return;
        // The user thinks for a while; the box serves events meanwhile, as a modal box does.
        barWhenAsked = f.w().pgbCurrent->value();
        QDeadlineTimer open(2000);
        while (!open.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            50);
        barWhenAnswered = f.w().pgbCurrent->value();
    };
    // Close is pressed once the second run has moved the bar above zero, so the question is asked
    // mid-conversion.
    When asking([&] { return f.runs() == 2 && f.w().pgbCurrent->value() > 0; },
                [&] { f.w().close(); });

    QVERIFY(f.start());

    QVERIFY(asking.done());
    // The bar must have moved on by more than 10 while the question was open.
    QVERIFY2(barWhenAnswered > barWhenAsked + 10,
             qPrintable(QStringLiteral("%1 -> %2").arg(barWhenAsked).arg(barWhenAnswered)));
    const PlatformCall question = f.platform.messageBoxes().constFirst();
    QCOMPARE(question.caption, QStringLiteral("Exit"));
    QCOMPARE(question.defaultButton, MsgAnswer::No);
    // The job finished normally after No.
    QCOMPARE(f.platform.messages().constLast(),
             QStringLiteral("The joining is completed successfully."));
}

// While a job runs the window's title shows its total percentage; the title comes back after.
void tst_Driver::titleShowsTheJobsProgress()
{
    Fixture f;
    for (int i = 0; i < f.w().rowCount(); ++i) {
        ltvItemData row;
        f.w().GetTaskRow(i, rfAll, row);
        row.Duration = 10;
        f.w().SetTaskRow(i, rfAll, row);
    }
    // The second run reports positions, so the title changes while it runs.
    testencoder::setScript(f.dir.path(), QStringLiteral("run 2\npositions 30 5 0\n"));
    // The title before any job, which the job's titles end with and which comes back after.
    const QString idle = f.w().windowTitle();
    // Every title the window shows, however briefly: a run of the test encoder ends in
    // milliseconds, sooner than a poll can be sure to see it.
    QStringList titles;
    connect(&f.w(), &QWidget::windowTitleChanged, this,
            [&](const QString& title) { titles << title; });
    QVERIFY(f.start());
    // The second row of three 10 s rows at 5 s: (10 + 5) / 30 of the conversions' half.
    QVERIFY2(titles.contains(QStringLiteral("25% - ") + idle), qPrintable(titles.join(" | ")));
    // The idle title is restored once the job ends.
    QCOMPARE(f.w().windowTitle(), idle);
}

void tst_Driver::closeDuringJob()
{
    QFETCH(bool, yes);
    Fixture f;
    // The second run hangs, so the close comes during the second conversion.
    testencoder::setScript(f.dir.path(), QStringLiteral("run 2\nhang\n"));
    f.platform.answers << (yes ? MsgAnswer::Yes : MsgAnswer::No);
    bool closed = false;
    When secondRunGoing([&] { return f.w().job() && f.w().job()->FEncoder && f.runs() == 2; },
                        [&] {
                            // close() returns whether the window actually closed, which follows
                            // the answer given.
                            closed = f.w().close();
                            // On No the job is still running, so Stop is pressed 100 ms later to
                            // let start() return.
                            if (!yes) // the job goes on: end it with Stop
                                QTimer::singleShot(100, &f.w(), [&] { f.w().tbtnStopClick(); });
                        });
    QVERIFY(f.start());
    QVERIFY(secondRunGoing.done());
    const PlatformCall question = f.platform.messageBoxes().first();
    QCOMPARE(question.text, QStringLiteral("A job is running. Do you want to stop it and exit?"));
    QCOMPARE(question.caption, QStringLiteral("Exit"));
    QCOMPARE(question.buttons, MsgButtons::YesNo);
    QCOMPARE(closed, yes);
    QCOMPARE(f.w().isVisible(), !yes);
    // Neither way leaves a converted file for any row in the temp folder.
    for (int k = 0; k < 3; ++k)
        QVERIFY(!QFile::exists(f.dir.file(QStringLiteral("temp/%1.avi").arg(k))));
    if (yes) {
        // Stopped without a cancel message; the preferences were saved as on every close.
        QCOMPARE(f.platform.messages().size(), 1);
        QVERIFY(f.dir.preferences().contains("Output File="));
        QCOMPARE(f.runs(), 2);
    } else {
        QCOMPARE(f.platform.messages().last(), QStringLiteral("The Coversion is canceled."));
    }
}

// Creates the application object and runs every slot in turn; the .moc include is needed because
// this Q_OBJECT class is declared in the .cpp.
QTEST_MAIN(tst_Driver)
#include "tst_driver.moc"
