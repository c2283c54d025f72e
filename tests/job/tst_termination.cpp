// The program in processes of its own, with the real encoder: a termination signal ends a
// running job as closing the window would, closing the window lets the job unwind before the
// program ends, and two programs running jobs at the same time on one program folder (one
// fall-back temporary folder) keep to their own files.
#include "Clips.h"
#include "TestProgramDir.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <csignal>

namespace {

// The processes whose command line names `text` (a zombie's is empty).
QList<qint64> processesNaming(const QString& text)
{
    QList<qint64> found;
    const QByteArray needle = QFile::encodeName(text);
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        bool number = false;
        const qint64 pid = it.fileName().toLongLong(&number);
        if (!number || pid == QCoreApplication::applicationPid())
            continue;
        QFile cmdline(it.filePath() + QStringLiteral("/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(needle))
            found << pid;
    }
    return found;
}

// A program folder with the real encoder and the shipped profiles, and clips of one colour
// each in "in/".
class Folder
{
public:
    Folder() : dir(TestProgramDir::Encoder::Real, true)
    {
        QDir().mkpath(dir.file(QStringLiteral("in")));
        QDir().mkpath(dir.file(QStringLiteral("out")));
    }

    QString clip(const QString& colour, double seconds)
    {
        const QString path = dir.file(QStringLiteral("in/%1.mp4").arg(colour));
        ClipSpec clip;
        clip.seconds = seconds;
        clip.colour = colour;
        QString error;
        if (!makeClip(path, clip, &error))
            qWarning("%s", qPrintable(error));
        return path;
    }

    // Starts the program on this folder with these inputs, writing AVI to out/<name>.avi.
    std::unique_ptr<QProcess> start(const QString& name, const QStringList& inputs)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral(PLAITWELL_JOB_PROCESS),
                       QStringList{dir.path(), QStringLiteral("AVI - MPEG-4 Video"), output(name)} +
                           inputs);
        return process;
    }

    QString output(const QString& name) const
    {
        return dir.file(QStringLiteral("out/") + name + QStringLiteral(".avi"));
    }
    // Where the program keeps its job folders: the fall-back temporary folder.
    QString temp() const { return dir.file(QStringLiteral("temp/")); }

    TestProgramDir dir;
};

bool encoderBuilt()
{
    return QFileInfo(TestProgramDir::buildProgramDir() + QStringLiteral("asapi.dll")).isFile();
}

} // namespace

class TestTermination : public QObject
{
    Q_OBJECT

private slots:
    // SIGTERM, SIGHUP and SIGINT while the encoder converts: the program stops the encoder,
    // removes its job folder, saves its preferences and exits with status 0, in a few seconds.
    void signalDuringJob_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void signalDuringJob()
    {
        QFETCH(int, signal);
        if (!encoderBuilt())
            QSKIP("The encoder is not built (no asapi.dll in the build's program folder).");
        Folder folder;
        const QStringList inputs{folder.clip(QStringLiteral("red"), 3),
                                 folder.clip(QStringLiteral("blue"), 3)};
        auto program = folder.start(QStringLiteral("joined"), inputs);
        QVERIFY(program->waitForStarted());

        // The job's encoder runs when a process names the job folder.
        const QString jobFolders = folder.temp() + QStringLiteral("plaitwell-job-");
        QDeadlineTimer running(60000);
        while (processesNaming(jobFolders).isEmpty() && !running.hasExpired() &&
               program->state() == QProcess::Running)
            QTest::qWait(5);
        QVERIFY2(!processesNaming(jobFolders).isEmpty(), program->readAllStandardOutput());

        QElapsedTimer sinceSignal;
        sinceSignal.start();
        QCOMPARE(::kill(pid_t(program->processId()), signal), 0);

        QVERIFY(ended(*program, folder));
#ifndef __SANITIZE_ADDRESS__
        // The encoder has 3 s to stop before it is killed, so the program is gone well within
        // 5 s; a sanitizer build on a loaded machine is let off this bound.
        QVERIFY2(sinceSignal.elapsed() < 5000, qPrintable(QString::number(sinceSignal.elapsed())));
#endif
        // Closing is no cancel the user has to be told about.
        QCOMPARE(program->readAllStandardOutput(), QByteArray());
    }

    // SIGTERM while the user is asked whether to stop the job and exit (and would answer No):
    // the signal decides, as above.
    void signalWhileExitQuestionIsOpen()
    {
        if (!encoderBuilt())
            QSKIP("The encoder is not built (no asapi.dll in the build's program folder).");
        Folder folder;
        const QStringList inputs{folder.clip(QStringLiteral("red"), 3),
                                 folder.clip(QStringLiteral("blue"), 3)};
        qputenv("PLAITWELL_SIGNAL_AT_EXIT_QUESTION", "1");
        auto program = folder.start(QStringLiteral("joined"), inputs);
        qunsetenv("PLAITWELL_SIGNAL_AT_EXIT_QUESTION");

        QVERIFY(program->waitForFinished(60000));
        QVERIFY(ended(*program, folder));
        QCOMPARE(program->readAllStandardOutput(),
                 QByteArray("A job is running. Do you want to stop it and exit?\n"));
    }

    // The window closed while the encoder joins, agreeing to stop the job: the program ends
    // only once the job has unwound, so the encoder gets to discard what it was writing beside
    // the output, and nothing of the job is left anywhere.
    void closeDuringJoin()
    {
        if (!encoderBuilt())
            QSKIP("The encoder is not built (no asapi.dll in the build's program folder).");
        Folder folder;
        const QStringList inputs{folder.clip(QStringLiteral("red"), 3),
                                 folder.clip(QStringLiteral("blue"), 3)};
        qputenv("PLAITWELL_CLOSE_IN_JOIN", "1");
        auto program = folder.start(QStringLiteral("joined"), inputs);
        qunsetenv("PLAITWELL_CLOSE_IN_JOIN");

        QVERIFY(program->waitForFinished(60000));
        QVERIFY(ended(*program, folder));
        QCOMPARE(program->readAllStandardOutput(),
                 QByteArray("A job is running. Do you want to stop it and exit?\n"));
        QCOMPARE(QDir(folder.dir.file(QStringLiteral("out")))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

private:
    // The program has ended (or ends soon: it takes a few seconds, far more under a sanitizer on
    // a loaded machine) as a termination signal ends it: exit status 0, no process of its job
    // left, no job folder, its preferences saved.
    static bool ended(QProcess& program, const Folder& folder)
    {
        const QString jobFolders = folder.temp() + QStringLiteral("plaitwell-job-");
        [&] {
            if (program.state() != QProcess::NotRunning)
                QVERIFY(program.waitForFinished(60000));
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            QCOMPARE(program.exitCode(), 0);
            QCOMPARE(processesNaming(jobFolders), QList<qint64>());
            QCOMPARE(QDir(folder.temp())
                         .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList());
            const QByteArray preferences = folder.dir.preferences();
            QVERIFY2(
                preferences.contains("Output File=" + QFile::encodeName(folder.output("joined"))),
                preferences.constData());
        }();
        return !QTest::currentTestFailed();
    }

private slots:
    // Two programs on one program folder run their jobs at the same time: each output holds
    // its own inputs' pictures, in order, at their length.
    void twoProgramsAtOnce()
    {
        if (!encoderBuilt())
            QSKIP("The encoder is not built (no asapi.dll in the build's program folder).");
        Folder folder;
        const QStringList first{folder.clip(QStringLiteral("red"), 1),
                                folder.clip(QStringLiteral("green"), 1)};
        const QStringList second{folder.clip(QStringLiteral("blue"), 1),
                                 folder.clip(QStringLiteral("yellow"), 1)};

        auto a = folder.start(QStringLiteral("a"), first);
        auto b = folder.start(QStringLiteral("b"), second);
        QVERIFY(a->waitForFinished(120000));
        QVERIFY(b->waitForFinished(120000));

        const QByteArray done = "The joining is completed successfully.\n";
        QCOMPARE(a->readAllStandardOutput(), done);
        QCOMPARE(b->readAllStandardOutput(), done);
        QCOMPARE(a->exitCode(), 0);
        QCOMPARE(b->exitCode(), 0);
        const QStringList colours{"red", "green", "blue", "yellow"};
        QCOMPARE(colourRuns(folder.output("a"), colours), (QStringList{"red", "green"}));
        QCOMPARE(colourRuns(folder.output("b"), colours), (QStringList{"blue", "yellow"}));
        for (const QString& name : {QStringLiteral("a"), QStringLiteral("b")}) {
            const double duration = probeDuration(folder.output(name));
            QVERIFY2(qAbs(duration - 2.0) < 0.2, qPrintable(QString::number(duration)));
        }
        QCOMPARE(
            QDir(folder.temp()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
    }
};

QTEST_MAIN(TestTermination)
#include "tst_termination.moc"
