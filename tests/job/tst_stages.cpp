// The conversion stage, the join stage and the completion of a job, driven through the main
// window with the scriptable test encoder (copied into a program folder of the test's own as
// "asapi.dll"), once through Start, and once with the real encoder on real clips.
#include "app/Main.h"
#include "app/StartUp.h"
#include "job/JobFolder.h"
#include "preferences/Settings.h"

#include "Clips.h"
#include "JobWait.h"
#include "ScriptedPlatform.h"
#include "TestEncoderControl.h"
#include "TestProgramDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace {

const QString kVideoFilters = QStringLiteral("scale=320:240");
const QString kJoinOptions =
    QStringLiteral(" -ovc lavc -lavcopts vcodec=mpeg4:vbitrate=800:mbd=2:autoaspect -oac pcm   "
                   "-channels 2 -vf scale=320:240 -srate 44100");
const QStringList kJoinArguments = {
    "-ovc", "lavc",          "-lavcopts", "vcodec=mpeg4:vbitrate=800:mbd=2:autoaspect",
    "-oac", "pcm",           "-channels", "2",
    "-vf",  "scale=320:240", "-srate",    "44100"};
const QString kConversionFailed = QStringLiteral("Conversion Failed");

// A started program with a task list, ready for a job: the test encoder as "asapi.dll" (unless
// the real one is asked for), a temporary folder "work dir/" in the settings, no completion
// action ticked, existing output files overwritten.
class JobFixture
{
public:
    explicit JobFixture(TestProgramDir::Encoder encoder = TestProgramDir::Encoder::None)
        : dir(encoder)
    {
        if (encoder == TestProgramDir::Encoder::None)
            testencoder::install(dir.path(), QStringLiteral("asapi.dll"));
        program = std::make_unique<Program>(dir.path(), QStringList(), platform);
        program->globals.OutputExt = QStringLiteral(".avi");
        program->show();
        QDir().mkpath(temp());
        QDir().mkpath(dir.file(QStringLiteral("out")));
        settings().edtTempDir->setText(temp());
        settings().chkOpenDir->setChecked(false);
        settings().chkExit->setChecked(false);
        settings().chkTurnoff->setChecked(false);
        settings().rdbOverWrite->setChecked(true);
        w().edtOutputFile->setText(output());
    }

    TMainForm& w() { return *program->MainForm; }
    TSettingForm& settings() { return *program->SettingForm; }

    // The Temp Folder; each job makes a folder of its own inside it.
    QString temp() const { return dir.file(QStringLiteral("work dir/")); }
    static QString tempFile(const QString& jobFolder, int index)
    {
        return jobFolder + QString::number(index) + ".avi";
    }
    // Whether a path is a job folder inside the Temp Folder.
    bool isJobFolder(const QString& path) const
    {
        return path.startsWith(temp()) && path.endsWith(u'/') &&
               isJobFolderName(path.mid(temp().size()).chopped(1)) && QFileInfo(path).isDir();
    }
    QString output() const { return dir.file(QStringLiteral("out/all \"joined\".avi")); }
    QString input(const QString& name) const { return dir.file(QStringLiteral("in/") + name); }

    void addRow(const QString& inputFile, const QString& length)
    {
        const int index = w().appendEmptyRow();
        ltvItemData row;
        row.InputFile = inputFile;
        row.LengthText = length;
        row.Status = RowStatus::OK;
        row.BaseName = QFileInfo(inputFile).completeBaseName();
        w().SetTaskRow(index, rfAll, row);
    }

    // Three rows of 60, 30 and 30 seconds.
    void addThreeRows()
    {
        addRow(input(QStringLiteral("a.mpg")), QStringLiteral("00:01:00"));
        addRow(input(QStringLiteral("b é \"2\".mov")), QStringLiteral("00:00:30"));
        addRow(input(QStringLiteral("c.wmv")), QStringLiteral("00:00:30"));
    }

    bool script(const QStringList& lines)
    {
        return testencoder::setScript(dir.path(), lines.join(u'\n') + u'\n');
    }
    QList<QStringList> runs() const { return testencoder::runs(dir.path()); }

    QStringList statuses()
    {
        QStringList result;
        ltvItemData row;
        for (int i = 0; i < w().rowCount(); ++i) {
            w().GetTaskRow(i, rfAll, row);
            result << row.Status;
        }
        return result;
    }

    QString rowStatus(int index)
    {
        ltvItemData row;
        w().GetTaskRow(index, rfAll, row);
        return row.Status;
    }

    // The encoder runs for the second row, and has got as far as recording its arguments.
    bool secondRowRunning()
    {
        return w().job() && w().job()->FEncoder && rowStatus(1) == RowStatus::Converting &&
               runs().size() == 2;
    }

    // The settings panel is back, the progress panel gone.
    bool idleDisplay() { return !w().panBottomCenter->isHidden() && w().panBottomLeft->isHidden(); }

    // What the Temp Folder holds besides the user's own files (job folders included).
    QStringList tempFilesLeft() const
    {
        QStringList left = QDir(temp()).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& name : userFiles())
            left.removeOne(name);
        return left;
    }

    // A job folder with `count` converted files, as the conversion stage leaves it for the
    // join stage.
    QString jobFolderWithFiles(int count)
    {
        w().beginJob().FJobFolder = JobFolder::create(temp());
        const QString folder = w().job()->FJobFolder ? w().job()->FJobFolder->path() : QString();
        for (int i = 0; i < count && !folder.isEmpty(); ++i) {
            QFile file(tempFile(folder, i));
            if (file.open(QIODevice::WriteOnly))
                file.write("converted\n");
        }
        return folder;
    }

    // Files of the user's own in the Temp Folder, named as the job's temporary files are.
    static QStringList userFiles() { return {"0.avi", "1.avi", "2.avi"}; }
    void writeUserFiles()
    {
        for (const QString& name : userFiles())
            dir.writeFile(QStringLiteral("work dir/") + name, "the user's own " + name.toUtf8());
    }
    bool userFilesUntouched() const
    {
        for (const QString& name : userFiles()) {
            if (dir.readFile(QStringLiteral("work dir/") + name) !=
                "the user's own " + name.toUtf8())
                return false;
        }
        return true;
    }

    // The arguments the encoder gets for converting row `index` of the three rows.
    QStringList conversionArguments(const QString& jobFolder, const QString& inputFile,
                                    int index) const
    {
        return QStringList{inputFile, "-o", tempFile(jobFolder, index)} +
               QStringList{"-oac", "mp3lame", "-ovc", "lavc", "-ofps", "30", "-vf", kVideoFilters};
    }

    void clickStop() { QTest::mouseClick(w().tbtnStop, Qt::LeftButton); }

    // Runs the conversion stage to its end: the job's folder when every row went through,
    // else empty (the job has ended, and the window has shown its end).
    QString convertAll(const QString& videoFilters = kVideoFilters)
    {
        Job& job = w().beginJob();
        QSignalSpy converted(&job, &Job::converted);
        w().ConvertAll(videoFilters);
        const bool over = serveUntil(
            [&] {
                return !converted.isEmpty() || (job.hasFinished() && !w().tbtnStop->isEnabled());
            },
            kJobLimitMs);
        return over && !converted.isEmpty() ? converted.constFirst().constFirst().toString()
                                            : QString();
    }

    // Runs the join stage and waits for the end of the job.
    [[nodiscard]] bool joinAll(const QString& options, const QString& tempFolder)
    {
        w().JoinAll(options, tempFolder);
        return waitForJobEnd(w());
    }

    ScriptedPlatform platform;
    TestProgramDir dir;
    std::unique_ptr<Program> program;
};

// Presses Stop as soon as `ready` holds: looked at every few milliseconds, from the event loop
// that the running job goes on from, as the user's clicks come.
class StopWhen
{
public:
    StopWhen(JobFixture& job, std::function<bool()> ready)
    {
        m_timer.setInterval(5);
        m_timer.callOnTimeout([this, &job, ready = std::move(ready)] {
            if (!ready())
                return;
            m_timer.stop();
            m_pressed = true;
            job.clickStop();
        });
        m_timer.start();
    }
    bool pressed() const { return m_pressed; }

private:
    QTimer m_timer;
    bool m_pressed = false;
};

QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestStages : public QObject
{
    Q_OBJECT

private slots:
    // ---- A whole job ----

    // Three rows of 60, 30 and 30 seconds, the encoder reporting 30, 15 and 30 seconds while
    // converting and 90 while joining: the display and the rows at every run, the arguments
    // of every run, and the end of the job.
    void wholeJob()
    {
        JobFixture job;
        TMainForm& w = job.w();
        job.addThreeRows();
        QVERIFY(job.script({"run 1", "positions 21 30 0", "run 2", "positions 21 15 0", "run 3",
                            "positions 21 30 0", "run 4", "positions 21 90 0"}));

        // What the window shows when the total bar has moved, taken once the events of that
        // moment have been served (the labels follow the bars).
        QStringList seen;
        QObject::connect(w.pgbTotal, &QProgressBar::valueChanged, &w, [&] {
            if (!(w.job() && w.job()->FEncoder))
                return;
            QTimer::singleShot(0, &w, [&] {
                seen << QStringList{w.labProcessTitle->text(),
                                    w.labConvertingFile->isHidden() ? "-"
                                                                    : w.labConvertingFile->text(),
                                    w.labCurProgress->text(),
                                    w.labTotalProgress->text(),
                                    QString::number(w.pgbCurrent->value()),
                                    QString::number(w.pgbTotal->value()),
                                    job.statuses().join(u',')}
                            .join(u'|');
            });
        });

        job.writeUserFiles();
        w.LockControls();
        const QString temp = job.convertAll();

        QVERIFY2(job.isJobFolder(temp), qPrintable(temp));
        QCOMPARE(job.statuses(), QStringList(3, RowStatus::WaitingForJoining));
        // After the last row the current bar keeps the last run's value.
        QCOMPARE(w.pgbCurrent->value(), 100);
        QCOMPARE(w.pgbTotal->value(), 50);
        QVERIFY(w.job() && w.job()->isRunning());
        QVERIFY(w.timerTime->isActive());
        QCOMPARE(QDir(temp).entryList(QDir::Files, QDir::Name),
                 (QStringList{"0.avi", "1.avi", "2.avi"}));
        QVERIFY(job.userFilesUntouched());

        QVERIFY(job.joinAll(kJoinOptions, temp));

        QCOMPARE(seen,
                 (QStringList{
                     "Prepare (Converting):|a.mpg|50%|12%|50|12|Converting,OK,OK",
                     "Prepare (Converting):|b é \"2\".mov|50%|31%|50|31|Waiting for "
                     "joining,Converting,OK",
                     "Prepare (Converting):|c.wmv|100%|50%|100|50|Waiting for joining,Waiting "
                     "for joining,Converting",
                     "Final Step: Joining all files...|-|75%|88%|75|88|Joining,Joining,Joining"}));

        const QList<QStringList> runs = job.runs();
        QCOMPARE(runs.size(), 4);
        QCOMPARE(runs[0], job.conversionArguments(temp, job.input("a.mpg"), 0));
        QCOMPARE(runs[1], job.conversionArguments(temp, job.input("b é \"2\".mov"), 1));
        QCOMPARE(runs[2], job.conversionArguments(temp, job.input("c.wmv"), 2));
        QCOMPARE(runs[3], QStringList({JobFixture::tempFile(temp, 0), JobFixture::tempFile(temp, 1),
                                       JobFixture::tempFile(temp, 2), "-o", job.output()}) +
                              kJoinArguments);

        QCOMPARE(job.statuses(), QStringList(3, RowStatus::Complete));
        QCOMPARE(w.pgbCurrent->value(), 100);
        QCOMPARE(w.pgbTotal->value(), 100);
        QCOMPARE(w.labCurProgress->text(), QStringLiteral("100%"));
        QCOMPARE(w.labTotalProgress->text(), QStringLiteral("100%"));
        QVERIFY(!w.timerTime->isActive());
        // The job folder is gone, the user's files of the same names are as they were.
        QVERIFY(job.tempFilesLeft().isEmpty());
        QVERIFY(job.userFilesUntouched());
        QVERIFY(QFileInfo(job.temp()).isDir());
        QCOMPARE(readFile(job.output()), QStringLiteral("test encoder output\n"));
        QCOMPARE(job.platform.messages(), QStringList{"The joining is completed successfully."});
        const PlatformCall done = job.platform.messageBoxes().constFirst();
        QCOMPARE(done.caption, QStringLiteral("Complete"));
        QCOMPARE(done.icon, MsgIcon::Information);
        QCOMPARE(done.owner, &w);
        QCOMPARE(job.platform.count(PlatformCall::ShellOpen), 0);
        QCOMPARE(w.jobState(), JobState::Idle);
        QVERIFY(job.idleDisplay());
    }

    // The output argument of the join by the overwrite policy; the rename counts up to the
    // first free name, so an earlier renamed output stays.
    void joinOutput_data()
    {
        QTest::addColumn<bool>("rename");
        QTest::addColumn<bool>("outputExists");
        QTest::addColumn<bool>("renamedExists");
        QTest::addColumn<QString>("written"); // file name in out/ that the encoder writes

        QTest::newRow("new output") << true << false << false << "all \"joined\".avi";
        QTest::newRow("overwrite") << false << true << false << "all \"joined\".avi";
        QTest::newRow("rename") << true << true << false << "all \"joined\"_1.avi";
        QTest::newRow("rename again counts up") << true << true << true << "all \"joined\"_2.avi";
    }

    void joinOutput()
    {
        QFETCH(bool, rename);
        QFETCH(bool, outputExists);
        QFETCH(bool, renamedExists);
        QFETCH(QString, written);

        JobFixture job;
        job.addThreeRows();
        QVERIFY(job.script({}));
        (rename ? job.settings().rdbRename : job.settings().rdbOverWrite)->setChecked(true);
        const QString renamed = job.dir.file(QStringLiteral("out/all \"joined\"_1.avi"));
        if (outputExists)
            job.dir.writeFile(QStringLiteral("out/all \"joined\".avi"), "earlier output\n");
        if (renamedExists)
            job.dir.writeFile(QStringLiteral("out/all \"joined\"_1.avi"), "earlier output\n");
        // The job names its output when it begins.
        const QString jobFolder = job.jobFolderWithFiles(3);
        QVERIFY(job.isJobFolder(jobFolder));

        QVERIFY(job.joinAll(kJoinOptions, jobFolder));

        const QString target = job.dir.file(QStringLiteral("out/") + written);
        const QList<QStringList> runs = job.runs();
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs[0].mid(3, 2), (QStringList{"-o", target}));
        QCOMPARE(readFile(target), QStringLiteral("test encoder output\n"));
        if (target != job.output() && outputExists)
            QCOMPARE(readFile(job.output()), QStringLiteral("earlier output\n"));
        if (renamedExists)
            QCOMPARE(readFile(renamed), QStringLiteral("earlier output\n"));
        QVERIFY(job.tempFilesLeft().isEmpty());
        QCOMPARE(job.statuses(), QStringList(3, RowStatus::Complete));
    }

    // ---- Stop ----

    void stopDuringSecondRow()
    {
        JobFixture job;
        TMainForm& w = job.w();
        job.addThreeRows();
        job.writeUserFiles();
        QVERIFY(job.script({"run 2", "chunk converting b\\n", "hang"}));
        w.LockControls();
        StopWhen stop(job, [&] { return job.secondRowRunning(); });

        QCOMPARE(job.convertAll(), QString());

        QVERIFY(stop.pressed());
        QCOMPARE(job.statuses(), (QStringList{RowStatus::OK, RowStatus::Stop, RowStatus::OK}));
        QVERIFY(job.tempFilesLeft().isEmpty());
        QVERIFY(job.userFilesUntouched());
        QCOMPARE(job.platform.messages(), QStringList{"The Coversion is canceled."});
        QCOMPARE(job.platform.messageBoxes().constFirst().caption, QStringLiteral("Cancel"));
        QCOMPARE(job.platform.messageBoxes().constFirst().icon, MsgIcon::Information);
        QVERIFY(job.idleDisplay());
        QVERIFY(!w.timerTime->isActive());
        QCOMPARE(w.job()->outcome().end, JobEnd::Stopped);
        QCOMPARE(job.runs().size(), 2);
    }

    // Stop served between two runs (while the next row is being set up) does not let that
    // row's conversion run to its end first: it is the stopped row.
    void stopBetweenRows()
    {
        JobFixture job;
        TMainForm& w = job.w();
        job.addThreeRows();
        QVERIFY(job.script({}));
        w.LockControls();
        // The first row's status changes to "Waiting for joining" after its run; the second
        // row starts only after the Stop pressed then has been served.
        bool pressed = false;
        QObject::connect(w.ltvTask, &QTreeWidget::itemChanged, &w, [&] {
            if (pressed || job.rowStatus(0) != RowStatus::WaitingForJoining)
                return;
            pressed = true;
            QTimer::singleShot(0, &w, [&] { job.clickStop(); });
        });

        QCOMPARE(job.convertAll(), QString());

        QVERIFY(pressed);
        QCOMPARE(job.runs().size(), 1);
        QCOMPARE(job.statuses(), (QStringList{RowStatus::OK, RowStatus::Stop, RowStatus::OK}));
        QVERIFY(job.tempFilesLeft().isEmpty());
        QCOMPARE(job.platform.messages(), QStringList{"The Coversion is canceled."});
        QCOMPARE(w.job()->outcome().end, JobEnd::Stopped);
    }

    // The same while the join marks its rows: the join does not start.
    void stopBeforeJoinRuns()
    {
        JobFixture job;
        TMainForm& w = job.w();
        job.addThreeRows();
        QVERIFY(job.script({}));
        w.LockControls();
        const QString temp = job.convertAll();
        QVERIFY(job.isJobFolder(temp));
        bool pressed = false;
        QObject::connect(w.ltvTask, &QTreeWidget::itemChanged, &w, [&] {
            if (pressed || job.rowStatus(0) != RowStatus::Joining)
                return;
            pressed = true;
            QTimer::singleShot(0, &w, [&] { job.clickStop(); });
        });

        QVERIFY(job.joinAll(kJoinOptions, temp));

        QVERIFY(pressed);
        QCOMPARE(job.runs().size(), 3);
        QCOMPARE(job.statuses(), QStringList(3, RowStatus::Stop));
        QVERIFY(job.tempFilesLeft().isEmpty());
        QVERIFY(!QFileInfo::exists(job.output()));
        QCOMPARE(job.platform.messages(), QStringList{"The Joining is canceled."});
        QCOMPARE(w.jobState(), JobState::Idle);
    }

    // Closing the window during a conversion, and agreeing to stop: the encoder is ended,
    // the temporary files go, and no further message comes.
    void closeDuringConversion()
    {
        JobFixture job;
        TMainForm& w = job.w();
        job.addThreeRows();
        QVERIFY(job.script({"run 2", "hang"}));
        job.platform.answers = {MsgAnswer::Yes};
        w.LockControls();
        bool closing = false;
        QTimer poll;
        poll.setInterval(5);
        poll.callOnTimeout([&] {
            if (closing || !job.secondRowRunning())
                return;
            closing = true;
            w.close();
        });
        poll.start();

        QCOMPARE(job.convertAll(), QString());

        QVERIFY(closing);
        QVERIFY(!w.isVisible());
        QCOMPARE(job.platform.messageBoxes().size(), 1);
        QCOMPARE(job.platform.messageBoxes().constFirst().buttons, MsgButtons::YesNo);
        QCOMPARE(job.runs().size(), 2);
        QCOMPARE(job.statuses(), (QStringList{RowStatus::OK, RowStatus::Stop, RowStatus::OK}));
        QVERIFY(job.tempFilesLeft().isEmpty());
        QCOMPARE(w.job()->outcome().end, JobEnd::ClosedByUser);
    }

    void stopDuringJoin()
    {
        JobFixture job;
        TMainForm& w = job.w();
        job.addThreeRows();
        QVERIFY(job.script({"run 4", "output partial output\\n", "hang"}));
        w.LockControls();
        const QString temp = job.convertAll();
        QVERIFY(job.isJobFolder(temp));
        // Stop once the encoder has begun to write the output.
        StopWhen stop(job, [&] {
            return w.job() && w.job()->FEncoder && job.rowStatus(0) == RowStatus::Joining &&
                   readFile(job.output()) == QStringLiteral("partial output\n");
        });

        QVERIFY(job.joinAll(kJoinOptions, temp));

        QVERIFY(stop.pressed());
        QCOMPARE(job.statuses(), QStringList(3, RowStatus::Stop));
        QVERIFY(job.tempFilesLeft().isEmpty());
        QCOMPARE(readFile(job.output()), QStringLiteral("partial output\n"));
        QCOMPARE(job.platform.messages(), QStringList{"The Joining is canceled."});
        QCOMPARE(job.platform.messageBoxes().constFirst().caption, QStringLiteral("Cancel"));
        QVERIFY(job.idleDisplay());
        QVERIFY(!w.timerTime->isActive());
        QCOMPARE(w.jobState(), JobState::Idle);
    }

    // ---- Completion ----

    void completion_data()
    {
        QTest::addColumn<bool>("turnOff");
        QTest::addColumn<bool>("exit");
        QTest::addColumn<bool>("openDir");
        QTest::addColumn<QList<int>>("calls"); // kinds of the platform calls, in order
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("refused"); // the system refuses to power off

        const int message = PlatformCall::MessageBox;
        const int shell = PlatformCall::ShellOpen;
        const int powerOff = PlatformCall::PowerOff;
        QTest::newRow("turn off") << true << true << true << QList<int>{powerOff} << true << false;
        // A refused power off keeps the program open and says so.
        QTest::newRow("turn off refused")
            << true << true << true << QList<int>{powerOff, message} << false << true;
        QTest::newRow("exit") << false << true << true << QList<int>{} << true << false;
        QTest::newRow("message, then the folder")
            << false << false << true << QList<int>{message, shell} << false << false;
        QTest::newRow("none ticked")
            << false << false << false << QList<int>{message} << false << false;
    }

    void completion()
    {
        QFETCH(bool, turnOff);
        QFETCH(bool, exit);
        QFETCH(bool, openDir);
        QFETCH(QList<int>, calls);
        QFETCH(bool, closed);
        QFETCH(bool, refused);

        JobFixture job;
        job.platform.powerOffResult = !refused;
        TMainForm& w = job.w();
        job.addThreeRows();
        const QString jobFolder = job.jobFolderWithFiles(3);
        QVERIFY(job.script({}));
        job.settings().chkTurnoff->setChecked(turnOff);
        job.program->globals.PowerOffCountdownSeconds = 0; // the countdown is the dialog's test
        job.settings().chkExit->setChecked(exit);
        job.settings().chkOpenDir->setChecked(openDir);
        w.LockControls();
        w.startJobTimer();

        QVERIFY(job.joinAll(kJoinOptions, jobFolder));

        QList<int> kinds;
        for (const PlatformCall& call : job.platform.calls)
            kinds << int(call.kind);
        QCOMPARE(kinds, calls);
        if (refused)
            QVERIFY(job.platform.messages().constFirst().contains(QLatin1String("did not allow")));
        else if (kinds.contains(PlatformCall::MessageBox))
            QCOMPARE(job.platform.messages(),
                     QStringList{"The joining is completed successfully."});
        if (kinds.contains(PlatformCall::ShellOpen))
            QCOMPARE(job.platform.shellOpens(), QStringList{job.dir.file("out")});
        QCOMPARE(w.isVisible(), !closed);
        QCOMPARE(w.jobState(), JobState::Idle);
        QCOMPARE(w.job()->outcome().end, JobEnd::Completed);
        if (!closed)
            QVERIFY(job.idleDisplay());
        QCOMPARE(job.statuses(), QStringList(3, RowStatus::Complete));
        QVERIFY(job.tempFilesLeft().isEmpty());
        QVERIFY(!w.timerTime->isActive());
    }

    // ---- Failures ----

    void failingConversion_data()
    {
        QTest::addColumn<QStringList>("script"); // for the second row's run
        QTest::addColumn<QString>("message");    // the encoder's message in the notice

        QTest::newRow("exit status")
            << QStringList{"stderr Error: the input cannot be decoded", "exit 1"}
            << "Error: the input cannot be decoded";
        QTest::newRow("crash") << QStringList{"chunk decoding frame 12\\n",
                                              "chunk Pos:   3.0s   90f ( 0%)\\r", "signal 11"}
                               << "decoding frame 12";
        QTest::newRow("no file written")
            << QStringList{"nooutput", "stderr nothing to write"} << "nothing to write";
        QTest::newRow("empty file, no message")
            << QStringList{"output"} << "The encoder gave no message.";
    }

    void failingConversion()
    {
        QFETCH(QStringList, script);
        QFETCH(QString, message);

        JobFixture job;
        TMainForm& w = job.w();
        job.addThreeRows();
        QVERIFY(job.script(QStringList{"run 2"} + script));
        w.LockControls();

        QCOMPARE(job.convertAll(), QString());

        QCOMPARE(job.statuses(), (QStringList{RowStatus::OK, RowStatus::Failed, RowStatus::OK}));
        const QList<PlatformCall> boxes = job.platform.messageBoxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].caption, kConversionFailed);
        QCOMPARE(boxes[0].icon, MsgIcon::Information);
        QCOMPARE(boxes[0].owner, &w);
        QCOMPARE(boxes[0].text, QStringLiteral("The conversion of \"%1\" failed: %2")
                                    .arg(job.input("b é \"2\".mov"), message));
        QVERIFY(job.tempFilesLeft().isEmpty());
        QVERIFY(job.idleDisplay());
        QVERIFY(!w.timerTime->isActive());
        QCOMPARE(w.jobState(), JobState::Idle);
        QCOMPARE(job.runs().size(), 2);
    }

    // A join that fails removes nothing at the output path: an earlier file there stays as it
    // was (the encoder replaces it only with a whole, checked output), and so does one the
    // encoder left. A run that reports success without writing the output is a failure too.
    void failingJoin_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("earlier"); // the output file before the job
        QTest::addColumn<QByteArray>("after");   // and after it

        QTest::newRow("exit status, earlier file")
            << QStringList{"nooutput", "positions 25 1 1", "stderr Muxer error: no space left",
                           "exit 1"}
            << "Muxer error: no space left" << QByteArray("earlier output\n")
            << QByteArray("earlier output\n");
        QTest::newRow("exit status, what the encoder left")
            << QStringList{"output partial\\n", "stderr Muxer error: no space left", "exit 1"}
            << "Muxer error: no space left" << QByteArray() << QByteArray("partial\n");
        QTest::newRow("no output written") << QStringList{"nooutput", "stderr no stream to write"}
                                           << "no stream to write" << QByteArray() << QByteArray();
        QTest::newRow("success without writing, earlier file")
            << QStringList{"nooutput", "stderr no stream to write"} << "no stream to write"
            << QByteArray("earlier output\n") << QByteArray("earlier output\n");
    }

    void failingJoin()
    {
        QFETCH(QStringList, script);
        QFETCH(QString, message);
        QFETCH(QByteArray, earlier);
        QFETCH(QByteArray, after);

        JobFixture job;
        TMainForm& w = job.w();
        job.addThreeRows();
        if (!earlier.isEmpty())
            job.dir.writeFile(QStringLiteral("out/all \"joined\".avi"), earlier);
        QVERIFY(job.script(QStringList{"run 4"} + script));
        w.LockControls();
        const QString temp = job.convertAll();
        QVERIFY(job.isJobFolder(temp));

        QVERIFY(job.joinAll(kJoinOptions, temp));

        QCOMPARE(job.statuses(), QStringList(3, RowStatus::Failed));
        const QList<PlatformCall> boxes = job.platform.messageBoxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].caption, QStringLiteral("Joining Failed"));
        QCOMPARE(boxes[0].icon, MsgIcon::Information);
        QCOMPARE(boxes[0].owner, &w);
        QCOMPARE(boxes[0].text, QStringLiteral("The joining failed: ") + message);
        QCOMPARE(QFileInfo::exists(job.output()), !after.isEmpty());
        QCOMPARE(job.dir.readFile(QStringLiteral("out/all \"joined\".avi")), after);
        QVERIFY(job.tempFilesLeft().isEmpty());
        QVERIFY(job.idleDisplay());
        QVERIFY(!w.timerTime->isActive());
        QCOMPARE(w.jobState(), JobState::Idle);
    }

    // The encoder cannot be started: the job ends with the runner's message.
    void startFailure_data()
    {
        QTest::addColumn<bool>("inJoin");
        QTest::newRow("conversion") << false;
        QTest::newRow("join") << true;
    }

    void startFailure()
    {
        QFETCH(bool, inJoin);
        JobFixture job;
        TMainForm& w = job.w();
        job.addThreeRows();
        QVERIFY(job.script({}));
        w.LockControls();
        if (inJoin) {
            const QString temp = job.convertAll();
            QVERIFY(job.isJobFolder(temp));
            QVERIFY(QFile::remove(job.dir.file(QStringLiteral("asapi.dll"))));
            QVERIFY(job.joinAll(kJoinOptions, temp));
        } else {
            QVERIFY(QFile::remove(job.dir.file(QStringLiteral("asapi.dll"))));
            QCOMPARE(job.convertAll(), QString());
        }

        QCOMPARE(job.platform.messages(), QStringList{"Error. Please re-install Plaitwell"});
        QCOMPARE(job.statuses(),
                 inJoin ? QStringList(3, RowStatus::Failed)
                        : (QStringList{RowStatus::Failed, RowStatus::OK, RowStatus::OK}));
        QVERIFY(job.tempFilesLeft().isEmpty());
        QVERIFY(job.idleDisplay());
        QVERIFY(!w.timerTime->isActive());
        QCOMPARE(w.jobState(), JobState::Idle);
        QVERIFY(!QFileInfo::exists(job.output()));
    }

    // ---- The temporary folder ----

    void tempFolder_data()
    {
        QTest::addColumn<QString>("setting"); // below the program folder; "" for empty
        QTest::addColumn<QString>("fileInTheWay");
        QTest::addColumn<QString>("used"); // below the program folder; "" for none

        QTest::newRow("existing, without a trailing slash") << "work dir"
                                                            << ""
                                                            << "work dir/";
        QTest::newRow("existing, with one") << "work dir/"
                                            << ""
                                            << "work dir/";
        QTest::newRow("new folder is created") << "new/"
                                               << ""
                                               << "new/";
        QTest::newRow("empty setting") << ""
                                       << ""
                                       << "temp/";
        QTest::newRow("parent missing") << "missing/sub/"
                                        << ""
                                        << "temp/";
        QTest::newRow("a file of that name") << "clash"
                                             << "clash"
                                             << "temp/";
        QTest::newRow("fall-back cannot be made") << "missing/sub"
                                                  << "temp"
                                                  << "";
    }

    void tempFolder()
    {
        QFETCH(QString, setting);
        QFETCH(QString, fileInTheWay);
        QFETCH(QString, used);

        JobFixture job;
        TMainForm& w = job.w();
        job.addThreeRows();
        QVERIFY(job.script({}));
        job.settings().edtTempDir->setText(setting.isEmpty() ? QString() : job.dir.file(setting));
        if (!fileInTheWay.isEmpty())
            job.dir.writeFile(fileInTheWay, "a file\n");
        w.LockControls();

        const QString temp = job.convertAll();

        if (used.isEmpty()) {
            QCOMPARE(temp, QString());
            QCOMPARE(job.runs().size(), 0);
            const QList<PlatformCall> boxes = job.platform.messageBoxes();
            QCOMPARE(boxes.size(), 1);
            QVERIFY2(boxes[0].text.contains(job.dir.file(QStringLiteral("temp/"))),
                     qPrintable(boxes[0].text));
            QCOMPARE(boxes[0].icon, MsgIcon::Information);
            QCOMPARE(boxes[0].owner, &w);
            QCOMPARE(job.statuses(), QStringList(3, RowStatus::OK));
            QVERIFY(job.idleDisplay());
            QVERIFY(!w.timerTime->isActive());
            QCOMPARE(w.jobState(), JobState::Idle);
            return;
        }
        // The job's own folder inside the folder used.
        QVERIFY2(temp.startsWith(job.dir.file(used)), qPrintable(temp));
        QVERIFY(isJobFolderName(temp.mid(job.dir.file(used).size()).chopped(1)));
        QVERIFY(QFileInfo(temp).isDir());
        const QList<QStringList> runs = job.runs();
        QCOMPARE(runs.size(), 3);
        QCOMPARE(runs[2].at(2), temp + QStringLiteral("2.avi"));
        QVERIFY(job.platform.calls.isEmpty());
    }

    // ---- Through Start ----

    void startButton_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<bool>("stopInSecondRow");
        QTest::addColumn<bool>("encoder");
        QTest::addColumn<int>("runs");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<int>("end");

        const QString ok = RowStatus::OK;
        QTest::newRow("complete") << QStringList{} << false << true << 4
                                  << QStringList{"The joining is completed successfully."}
                                  << QStringList(3, RowStatus::Complete) << int(JobEnd::Completed);
        QTest::newRow("Stop in the second row")
            << QStringList{"run 2", "hang"} << true << true << 2
            << QStringList{"The Coversion is canceled."} << QStringList{ok, RowStatus::Stop, ok}
            << int(JobEnd::Stopped);
        QTest::newRow("failing conversion")
            << QStringList{"run 1", "stderr bad input", "exit 1"} << false << true << 1
            << QStringList{"The conversion of \"<first input>\" failed: bad input"}
            << QStringList{RowStatus::Failed, ok, ok} << int(JobEnd::Failed);
        // The encoder's check of the join, before the first conversion, is what fails to
        // start: no row was converted, so none is marked.
        QTest::newRow("no encoder") << QStringList{} << false << false << 0
                                    << QStringList{"Error. Please re-install Plaitwell"}
                                    << QStringList(3, ok) << int(JobEnd::Failed);
    }

    void startButton()
    {
        QFETCH(QStringList, script);
        QFETCH(bool, stopInSecondRow);
        QFETCH(bool, encoder);
        QFETCH(QStringList, messages);

        JobFixture job;
        TMainForm& w = job.w();
        job.addThreeRows();
        w.enableListButtonsIfRows();
        w.cmbProfile->addItem(QStringLiteral("Test"));
        w.cmbProfile->setCurrentIndex(0);
        QVERIFY(job.script(script));
        if (!encoder)
            QVERIFY(QFile::remove(job.dir.file(QStringLiteral("asapi.dll"))));
        std::unique_ptr<StopWhen> stop;
        if (stopInSecondRow) {
            stop = std::make_unique<StopWhen>(job, [&] { return job.secondRowRunning(); });
        }

        QTest::mouseClick(w.tbtnStart, Qt::LeftButton);
        QVERIFY(waitForJobEnd(w));

        QTEST(int(job.runs().size()), "runs");
        for (QString& text : messages)
            text.replace(QStringLiteral("<first input>"), job.input("a.mpg"));
        QCOMPARE(job.platform.messages(), messages);
        QTEST(job.statuses(), "statuses");
        QCOMPARE(w.jobState(), JobState::Idle);
        QTEST(int(w.job()->outcome().end), "end");
        QVERIFY(job.tempFilesLeft().isEmpty());
        // The window is unlocked again.
        QVERIFY(w.tbtnStart->isEnabled());
        QVERIFY(!w.tbtnStop->isEnabled());
        QVERIFY(w.ltvTask->isEnabled());
        QVERIFY(job.idleDisplay());
    }

    // ---- The real encoder ----

    // Three clips of three formats, one second each, joined into one file of the frame size
    // asked for and about the length of all three.
    void realEncoder()
    {
        if (!QFileInfo(TestProgramDir::buildProgramDir() + QStringLiteral("asapi.dll")).isFile())
            QSKIP("The encoder is not built (no asapi.dll in the build's program folder).");
        JobFixture job(TestProgramDir::Encoder::Real);
        TMainForm& w = job.w();
        const QStringList clips = {job.input("one.mp4"), job.input("two.mpg"),
                                   job.input("three.wmv")};
        QDir().mkpath(job.dir.file(QStringLiteral("in")));
        for (const QString& clip : clips) {
            QString error;
            QVERIFY2(makeClip(clip, ClipSpec{}, &error), qPrintable(error));
            job.addRow(clip, QStringLiteral("00:00:01"));
        }
        const QString output = job.dir.file(QStringLiteral("out/joined.avi"));
        w.edtOutputFile->setText(output);
        w.LockControls();

        const QString temp = job.convertAll();
        QVERIFY(job.isJobFolder(temp));
        QCOMPARE(job.statuses(), QStringList(3, RowStatus::WaitingForJoining));
        QVERIFY(job.joinAll(
            QStringLiteral(" -ovc lavc -lavcopts vcodec=mpeg4:vbitrate=800:mbd=2:autoaspect "
                           "-oac mp3lame -lameopts vbr=2:q=6 -channels 2 -vf scale=320:240 "
                           "-srate 44100"),
            temp));

        QCOMPARE(job.platform.messages(), QStringList{"The joining is completed successfully."});
        QCOMPARE(job.statuses(), QStringList(3, RowStatus::Complete));
        QVERIFY(job.tempFilesLeft().isEmpty());
        // About the sum of the inputs: each conversion may pad its last frame or audio packet.
        double inputs = 0;
        for (const QString& clip : clips)
            inputs += probeDuration(clip);
        const double duration = probeDuration(output);
        QVERIFY2(qAbs(duration - inputs) < 0.5,
                 qPrintable(QStringLiteral("%1 s joined from %2 s").arg(duration).arg(inputs)));
        const QStringList streams = probe(output, QStringLiteral("stream=codec_type,width,height"));
        QVERIFY2(streams.contains(QStringLiteral("width=320")) &&
                     streams.contains(QStringLiteral("height=240")) &&
                     streams.contains(QStringLiteral("codec_type=audio")),
                 qPrintable(streams.join(u' ')));
    }
};

QTEST_MAIN(TestStages)
#include "tst_stages.moc"
