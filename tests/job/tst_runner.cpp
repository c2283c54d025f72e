// One encoder run through the main window: the progress it shows, how it ends (normally, by a
// failure, by Stop), and a start that fails. The encoder is the scriptable test encoder, copied
// into a program folder of the test's own as "asapi.dll".
#include "app/Main.h"
#include "app/StartUp.h"

#include "JobWait.h"
#include "ScriptedPlatform.h"
#include "TestEncoderControl.h"
#include "TestProgramDir.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

namespace {

// Whether process `parent` has a child process of its own (read from /proc).
bool hasChild(pid_t parent)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool number = false;
        entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold anything but ends at the last ')'.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toInt() == parent)
            return true;
    }
    return false;
}

// A started program whose "asapi.dll" is the test encoder.
class Window
{
public:
    Window()
    {
        testencoder::install(dir.path(), QStringLiteral("asapi.dll"));
        program = std::make_unique<Program>(dir.path(), QStringList(), platform);
        program->show();
    }

    TMainForm& w() { return *program->MainForm; }

    bool script(const QStringList& lines)
    {
        return testencoder::setScript(dir.path(), lines.join(u'\n') + u'\n');
    }

    // A job is running: Stop is enabled and acts.
    void startJob() { w().beginJob().enterStage(JobState::Converting); }

    void clickStop() { QTest::mouseClick(w().tbtnStop, Qt::LeftButton); }

    ScriptedPlatform platform;
    TestProgramDir dir;
    std::unique_ptr<Program> program;
};

// n chunks of encoder chatter without a position.
QStringList chatter(int n)
{
    QStringList lines;
    for (int i = 0; i < n; ++i)
        lines << QStringLiteral("chunk frame %1 dropped\\n").arg(i);
    return lines;
}

QString pos(const QString& number)
{
    return QStringLiteral("chunk Pos:%1s 120f ( 0%)\\r").arg(number);
}

const QString kAnyCommandLine = QStringLiteral(" \"in.avi\" -o \"out.avi\"");

} // namespace

class TestRunner : public QObject
{
    Q_OBJECT

private slots:
    // ---- Progress from the encoder's output ----

    void progress_data()
    {
        QTest::addColumn<bool>("join");
        QTest::addColumn<double>("fileDuration");
        QTest::addColumn<double>("doneDuration");
        QTest::addColumn<double>("totalDuration");
        QTest::addColumn<QString>("textBefore"); // position text left by an earlier run
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("currentLabel");
        QTest::addColumn<QString>("totalLabel");
        QTest::addColumn<double>("position");
        QTest::addColumn<QString>("positionText");

        // The bars start at 3 and the labels at "before", so an untouched one shows.
        const QStringList twenty = chatter(20);

        QTest::newRow("12.5 of 50") << false << 50.0 << 0.0 << 100.0 << ""
                                    << twenty + QStringList{pos("  12.5")} << 25 << 6 << "25%"
                                    << "6%" << 12.5 << "  12.5";
        QTest::newRow("20 chunks never move the bars")
            << false << 50.0 << 0.0 << 100.0 << "" << QStringList{"positions 20 25 0"} << 3 << 3
            << "before"
            << "before" << 0.0 << "";
        QTest::newRow("the 21st chunk does")
            << false << 50.0 << 0.0 << 100.0 << "" << QStringList{"positions 21 25 0"} << 50 << 12
            << "50%"
            << "12%" << 25.0 << "  25.0";
        QTest::newRow("Pos: without a later s")
            << false << 50.0 << 0.0 << 100.0 << ""
            << twenty + QStringList{pos(" 10.0"), "chunk Pos: 30.0 f\\r"} << 20 << 5 << "20%"
            << "5%" << 10.0 << "";
        QTest::newRow("a chunk without Pos: parses the last text again")
            << false << 50.0 << 0.0 << 100.0 << " 20.0" << chatter(21) << 40 << 10 << "40%"
            << "10%" << 20.0 << " 20.0";
        QTest::newRow("beyond the duration")
            << false << 50.0 << 0.0 << 100.0 << "" << twenty + QStringList{pos("80.0")} << 100 << 40
            << "100%"
            << "40%" << 80.0 << "80.0";
        QTest::newRow("12.5 % shows as 12") << false << 200.0 << 0.0 << 400.0 << ""
                                            << twenty + QStringList{pos("25")} << 12 << 3 << "12%"
                                            << "3%" << 25.0 << "25";
        QTest::newRow("13.5 % shows as 14") << false << 200.0 << 0.0 << 400.0 << ""
                                            << twenty + QStringList{pos("27")} << 14 << 3 << "14%"
                                            << "3%" << 27.0 << "27";
        QTest::newRow("second of 60, 30, 30 at 15")
            << false << 30.0 << 60.0 << 120.0 << "" << twenty + QStringList{pos("15.0")} << 50 << 31
            << "50%"
            << "31%" << 15.0 << "15.0";
        QTest::newRow("a later position replaces an earlier one")
            << false << 50.0 << 0.0 << 100.0 << "" << twenty + QStringList{pos("40.0"), pos("10.0")}
            << 20 << 5 << "20%"
            << "5%" << 10.0 << "10.0";
        QTest::newRow("duration -1") << false << -1.0 << 0.0 << 100.0 << ""
                                     << twenty + QStringList{pos("10.0")} << 0 << 5 << "0%"
                                     << "5%" << 10.0 << "10.0";
        QTest::newRow("durations 0") << false << 0.0 << 0.0 << 0.0 << ""
                                     << twenty + QStringList{pos("10.0")} << 3 << 3 << "3%"
                                     << "3%" << 10.0 << "10.0";
        QTest::newRow("join: 30, 10")
            << true << 0.0 << 0.0 << 100.0 << "" << twenty + QStringList{pos("30.0"), pos("10.0")}
            << 30 << 65 << "30%"
            << "65%" << 30.0 << "10.0";
        QTest::newRow("join: 30, 10, 40")
            << true << 0.0 << 0.0 << 100.0 << ""
            << twenty + QStringList{pos("30.0"), pos("10.0"), pos("40.0")} << 40 << 70 << "40%"
            << "70%" << 40.0 << "40.0";
        QTest::newRow("join: 90 of 120") << true << 0.0 << 0.0 << 120.0 << ""
                                         << twenty + QStringList{pos("90.0")} << 75 << 88 << "75%"
                                         << "88%" << 90.0 << "90.0";
        QTest::newRow("join: 12.5 % of half a bar rounds to 12")
            << true << 0.0 << 0.0 << 100.0 << "" << twenty + QStringList{pos("25.0")} << 25 << 62
            << "25%"
            << "62%" << 25.0 << "25.0";
        QTest::newRow("join: beyond the duration")
            << true << 0.0 << 0.0 << 100.0 << "" << twenty + QStringList{pos("150.0")} << 100 << 100
            << "100%"
            << "100%" << 150.0 << "150.0";
        QTest::newRow("join: total 0") << true << 0.0 << 0.0 << 0.0 << ""
                                       << twenty + QStringList{pos("10.0")} << 3 << 3 << "3%"
                                       << "3%" << 10.0 << "10.0";
    }

    void progress()
    {
        QFETCH(bool, join);
        QFETCH(double, fileDuration);
        QFETCH(double, doneDuration);
        QFETCH(double, totalDuration);
        QFETCH(QString, textBefore);
        QFETCH(QStringList, script);

        Window window;
        TMainForm& w = window.w();
        QVERIFY(window.script(QStringList{"sync on"} + script));
        w.beginJob().FProgress = ProgressState();
        w.job()->FProgress.positionText = textBefore;
        w.job()->FProgress.fileDuration = fileDuration;
        w.job()->FProgress.doneDuration = doneDuration;
        w.job()->FProgress.totalDuration = totalDuration;
        w.pgbCurrent->setValue(3);
        w.pgbTotal->setValue(3);
        w.labCurProgress->setText(QStringLiteral("before"));
        w.labTotalProgress->setText(QStringLiteral("before"));

        QVERIFY(
            w.RunEncoder(kAnyCommandLine, join ? EncoderStage::Join : EncoderStage::Conversion));
        QVERIFY(waitForRun(w));

        QTEST(w.pgbCurrent->value(), "current");
        QTEST(w.pgbTotal->value(), "total");
        QTEST(w.labCurProgress->text(), "currentLabel");
        QTEST(w.labTotalProgress->text(), "totalLabel");
        QTEST(w.job()->FProgress.position, "position");
        QTEST(w.job()->FProgress.positionText, "positionText");
        QCOMPARE(w.job()->FLastExit, (ProcessExit{ProcessExit::Kind::Exited, 0}));
        QVERIFY(!(w.job() && w.job()->FEncoder));
        QVERIFY(window.platform.calls.isEmpty());
    }

    // The encoder gets the command line split as a Windows program would split it.
    void arguments()
    {
        Window window;
        QVERIFY(window.script({}));
        QVERIFY(window.w().RunEncoder(
            QStringLiteral(" \"/v/my film \\\"1\\\".avi\" -o \"/t d/0.avi\"  -vf scale=1:2"),
            EncoderStage::Conversion));
        QVERIFY(waitForRun(window.w()));
        const QList<QStringList> runs = testencoder::runs(window.dir.path());
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs[0],
                 (QStringList{"/v/my film \"1\".avi", "-o", "/t d/0.avi", "-vf", "scale=1:2"}));
    }

    // ---- How a run ends ----

    void failedRun_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("lastLine");

        QTest::newRow("exit status with a message")
            << QStringList{"positions 3 1 1", "stderr Error: cannot open the output", "exit 3"}
            << int(ProcessExit::Kind::Exited) << 3 << "Error: cannot open the output";
        QTest::newRow("message split over two chunks")
            << QStringList{"chunk Fatal: unsup", "chunk ported codec\\nPos: 1.0s", "exit 1"}
            << int(ProcessExit::Kind::Exited) << 1 << "Pos: 1.0s";
        QTest::newRow("crash") << QStringList{"chunk decoding frame 7\\n", "signal 11"}
                               << int(ProcessExit::Kind::Killed) << 11 << "decoding frame 7";
    }

    void failedRun()
    {
        QFETCH(QStringList, script);
        Window window;
        TMainForm& w = window.w();
        QVERIFY(window.script(script));

        QVERIFY(w.RunEncoder(kAnyCommandLine, EncoderStage::Conversion));
        QVERIFY(waitForRun(w));

        QTEST(int(w.job()->FLastExit.kind), "kind");
        QTEST(w.job()->FLastExit.code, "code");
        QVERIFY(!w.job()->FLastLines.isEmpty());
        QTEST(w.job()->FLastLines.last(), "lastLine");
        if (QTest::currentDataTag() == QLatin1String("message split over two chunks"))
            QVERIFY(w.job()->FLastLines.contains(QStringLiteral("Fatal: unsupported codec")));
        QVERIFY(!(w.job() && w.job()->FEncoder));
        QVERIFY(window.platform.calls.isEmpty());
    }

    // Stop while the encoder is busy: it is asked to stop as soon as the click is served, what
    // it wrote before and while stopping is still read, and the run ends when the encoder has.
    void stopDuringRun()
    {
        Window window;
        TMainForm& w = window.w();
        QVERIFY(window.script(
            {"sync on", "interrupt 50 2", "positions 21 10 0", "chunk the last words\\n", "hang"}));
        w.beginJob().FProgress = ProgressState();
        w.job()->FProgress.fileDuration = 50;
        window.startJob();

        // When the first progress shows, wait until the encoder's next words are in the pipe,
        // then press Stop; the click is served before those words are read.
        bool stopQueued = false;
        QObject::connect(w.pgbCurrent, &QProgressBar::valueChanged, &w, [&] {
            if (stopQueued)
                return;
            stopQueued = true;
            QVERIFY(w.job() && w.job()->FEncoder && w.job()->FEncoder->waitReadable(10000));
            QTimer::singleShot(0, &w, [&] { window.clickStop(); });
        });

        QVERIFY(w.RunEncoder(kAnyCommandLine, EncoderStage::Conversion));
        QVERIFY(waitForRun(w));

        QVERIFY(stopQueued);
        QCOMPARE(w.jobState(), JobState::Stopping);
        QCOMPARE(w.job()->FLastExit, (ProcessExit{ProcessExit::Kind::Exited, 2}));
        QCOMPARE(w.job()->FLastLines.mid(w.job()->FLastLines.size() - 2),
                 (QStringList{"the last words", "interrupted"}));
        QCOMPARE(w.pgbCurrent->value(), 20);
        QVERIFY(!(w.job() && w.job()->FEncoder));
    }

    // Stop while the encoder writes nothing at all, and has started a helper that holds the
    // output open as well: the encoder ends when asked to, the helper does not; the window is
    // served all the same, and the grace time over, the group is killed and the run ends.
    // (An encoder deaf to SIGINT is the process test's.)
    void stopWhileSilent_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<int>("signal"); // that ended the encoder
        QTest::newRow("helper holds the output") << QStringList{"fork-hang", "hang"} << 2;
    }

    void stopWhileSilent()
    {
        QFETCH(QStringList, script);
        Window window;
        TMainForm& w = window.w();
        QVERIFY(window.script(script));
        window.startJob();
        // Stop once the helper is there; before that, the encoder alone would end on it.
        bool stopped = false;
        QTimer stopOnceHelped;
        stopOnceHelped.callOnTimeout([&] {
            if (!(w.job() && w.job()->FEncoder) || !hasChild(w.job()->FEncoder->pid()))
                return;
            stopOnceHelped.stop();
            stopped = true;
            window.clickStop();
        });
        stopOnceHelped.start(5);
        int ticks = 0; // the window is served while the encoder is given time
        QTimer ticker;
        ticker.callOnTimeout([&] { ++ticks; });
        ticker.start(100);

        QVERIFY(w.RunEncoder(kAnyCommandLine, EncoderStage::Join));
        QVERIFY(waitForRun(w));

        QVERIFY(stopped);
        QCOMPARE(w.jobState(), JobState::Stopping);
        QCOMPARE(w.job()->FLastExit.kind, ProcessExit::Kind::Killed);
        QTEST(w.job()->FLastExit.code, "signal");
        QVERIFY(w.job()->FLastLines.isEmpty());
        QVERIFY(!(w.job() && w.job()->FEncoder));
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    }

    // Between runs there is nothing to end: a Stop then (and the conversion's own call after
    // every run) touches no process, and the next run goes through unharmed.
    void terminateBetweenRuns()
    {
        Window window;
        TMainForm& w = window.w();
        QVERIFY(window.script({"run 1", "stderr first run", "run 2", "stderr second run"}));
        QVERIFY(w.RunEncoder(kAnyCommandLine, EncoderStage::Conversion));
        QVERIFY(waitForRun(w));
        window.startJob();
        w.TerminateEncoder();
        window.clickStop();
        QCOMPARE(w.jobState(), JobState::Stopping);

        QVERIFY(w.RunEncoder(kAnyCommandLine, EncoderStage::Conversion));
        QVERIFY(waitForRun(w));

        QCOMPARE(w.job()->FLastExit, (ProcessExit{ProcessExit::Kind::Exited, 0}));
        QCOMPARE(w.job()->FLastLines, QStringList{"second run"});
        QCOMPARE(testencoder::runs(window.dir.path()).size(), 2);
    }

    // ---- A run that cannot start ----

    void startFailure_data()
    {
        QTest::addColumn<QByteArray>("encoder"); // content of "asapi.dll"; empty: none there
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("not a program") << QByteArray("not an executable\n");
    }

    void startFailure()
    {
        QFETCH(QByteArray, encoder);
        Window window;
        TMainForm& w = window.w();
        QVERIFY(QFile::remove(window.dir.file(QStringLiteral("asapi.dll"))));
        if (!encoder.isEmpty())
            window.dir.writeFile(QStringLiteral("asapi.dll"), encoder);

        QVERIFY(!w.RunEncoder(kAnyCommandLine, EncoderStage::Conversion));

        // The box opens from the event loop, once the job's listeners have been told.
        QTRY_COMPARE(window.platform.messageBoxes().size(), 1);
        const QList<PlatformCall> boxes = window.platform.messageBoxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QStringLiteral("Error. Please re-install Plaitwell"));
        QCOMPARE(boxes[0].caption, QStringLiteral("Plaitwell"));
        QCOMPARE(boxes[0].buttons, MsgButtons::Ok);
        QCOMPARE(boxes[0].owner, &w);
        QVERIFY(!(w.job() && w.job()->FEncoder));
        w.TerminateEncoder(); // nothing to end, nothing happens
    }
};

QTEST_MAIN(TestRunner)
#include "tst_runner.moc"
