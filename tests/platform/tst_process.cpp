#include "platform/CommandLine.h"
#include "platform/Process.h"
#include "platform/ProcessWatch.h"

#include "TestEncoderControl.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <optional>
#include <sys/types.h>

Q_DECLARE_METATYPE(ProcessExit)

char* toString(const ProcessExit& exit)
{
    const char* kind = exit.kind == ProcessExit::Kind::Exited ? "exited" : "killed";
    return QTest::toString(QStringLiteral("%1 %2").arg(QLatin1String(kind)).arg(exit.code));
}

namespace {

struct Output
{
    QByteArray text;
    int reads = 0;
    bool ended = false;
};

// Reads until the output ends, the way the runner does: wait a little, then read. Gives up
// after a generous time so that a broken case fails instead of hanging the suite.
Output readToEnd(EncoderProcess& process, int maxReads = -1)
{
    Output output;
    QDeadlineTimer deadline(30000);
    char buffer[4096];
    while (!deadline.hasExpired() && output.reads != maxReads) {
        if (!process.waitReadable(50))
            continue;
        const qsizetype count = process.read(buffer, 4095);
        if (count == 0) {
            output.ended = true;
            break;
        }
        output.text.append(buffer, count);
        ++output.reads;
    }
    return output;
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::NoDotAndDotDot | QDir::System)
                   .size());
}

} // namespace

class TestProcess : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_encoder;

    void script(const QString& text) { QVERIFY(testencoder::setScript(m_dir.path(), text)); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qunsetenv("PLAITWELL_TESTENCODER_DIR");
        // Installed as the program installs the real one: an executable named "asapi.dll".
        QVERIFY(testencoder::install(m_dir.path(), QStringLiteral("asapi.dll")));
        m_encoder = m_dir.filePath(QStringLiteral("asapi.dll"));
    }

    void startFails_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing file") << "missing";
        QTest::newRow("empty path") << "empty";
        QTest::newRow("folder") << "folder";
        QTest::newRow("not executable") << "no x bit";
        QTest::newRow("not a program") << "garbage";
        QTest::newRow("missing interpreter") << "interpreter";
    }
    void startFails()
    {
        QFETCH(QString, kind);
        QString path = m_dir.filePath("cases/" + kind);
        QDir().mkpath(m_dir.filePath("cases"));
        if (kind == "empty") {
            path.clear();
        } else if (kind == "folder") {
            QVERIFY(QDir().mkpath(path));
        } else if (kind != "missing") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(kind == "interpreter" ? "#!/no/such/interpreter\n" : "\x01\x02 garbage\n");
            file.close();
            QVERIFY(file.setPermissions(kind == "no x bit" ? QFile::ReadOwner | QFile::WriteOwner
                                                           : QFile::ReadOwner | QFile::WriteOwner |
                                                                 QFile::ExeOwner));
        }

        const int descriptors = openDescriptors();
        EncoderProcess process;
        QVERIFY(!process.start(path, " \"/in.avi\" -o \"/out.avi\""));
        QVERIFY(!process.started());
        QCOMPARE(process.pid(), pid_t(0));
        QCOMPARE(openDescriptors(), descriptors);
        process.terminate();
        QCOMPARE(process.wait(), (ProcessExit{ProcessExit::Kind::Exited, -1}));
        char buffer[16];
        QVERIFY(process.waitReadable(0));
        QCOMPARE(process.read(buffer, sizeof buffer), qsizetype(0));
    }

    void arguments_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<QStringList>("arguments");

        const QString input = QString::fromUtf8("/home/jos\u00e9/\u89c6\u9891 \"1\".mp4");
        const QString output = QStringLiteral("/tmp/out dir\\x.avi");
        QTest::newRow("conversion line")
            << " \"/in/My Clip.mp4\" -o \"/tmp/0.avi\" -oac mp3lame -ovc lavc -ofps 30 -vf "
               "scale=640:480"
            << QStringList{
                   "/in/My Clip.mp4", "-o", "/tmp/0.avi", "-oac",         "mp3lame", "-ovc", "lavc",
                   "-ofps",           "30", "-vf",        "scale=640:480"};
        QTest::newRow("quoted non-ASCII paths")
            << " " + quoteArgument(input) + " -o " + quoteArgument(output)
            << QStringList{input, "-o", output};
        QTest::newRow("empty argument and line breaks")
            << "a \"\" \"x\ny\" \"\\\\\"" << QStringList{"a", "", "x\ny", "\\"};
        QTest::newRow("no arguments") << " " << QStringList{};
    }
    void arguments()
    {
        QFETCH(QString, commandLine);
        QFETCH(QStringList, arguments);
        script("nooutput\n");
        EncoderProcess process;
        QVERIFY(process.start(m_encoder, commandLine));
        QVERIFY(readToEnd(process).ended);
        QCOMPARE(process.wait(), (ProcessExit{ProcessExit::Kind::Exited, 0}));
        QCOMPARE(testencoder::runs(m_dir.path()), QList<QStringList>{arguments});
    }

    void output()
    {
        // Standard output and standard error arrive on the one pipe, each chunk as one read;
        // the "-o" file is written.
        script("output 12345\\n\n"
               "positions 25 0 0.5\n"
               "chunk no position here\n"
               "stderr Error: the last words\n"
               "exit 3\n");
        const QString outFile = m_dir.filePath(QString::fromUtf8("\u00e9 out.avi"));
        EncoderProcess process;
        QVERIFY(process.start(m_encoder, " \"/in.avi\" -o " + quoteArgument(outFile)));
        QVERIFY(process.started());
        QVERIFY(process.pid() > 0);
        const Output output = readToEnd(process);
        QVERIFY(output.ended);
        QCOMPARE(output.reads, 27);
        QVERIFY(output.text.startsWith("Pos:   0.0s      0f ( 0%)\rPos:   0.5s     15f ( 0%)\r"));
        QVERIFY(output.text.endsWith("Pos:  12.0s    360f ( 0%)\r"
                                     "no position here"
                                     "Error: the last words\n"));
        QCOMPARE(process.wait(), (ProcessExit{ProcessExit::Kind::Exited, 3}));
        QCOMPARE(process.pid(), pid_t(0));
        QFile written(outFile);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("12345\n"));
    }

    void exitStatus_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<ProcessExit>("exit");
        QTest::newRow("end of script") << "chunk x\n" << ProcessExit{ProcessExit::Kind::Exited, 0};
        QTest::newRow("exit status") << "exit 1\n" << ProcessExit{ProcessExit::Kind::Exited, 1};
        QTest::newRow("high status") << "exit 255\n" << ProcessExit{ProcessExit::Kind::Exited, 255};
        QTest::newRow("killed by a signal") << "chunk x\nsignal 15\n"
                                            << ProcessExit{ProcessExit::Kind::Killed, SIGTERM};
    }
    void exitStatus()
    {
        QFETCH(QString, script);
        QFETCH(ProcessExit, exit);
        this->script(script);
        EncoderProcess process;
        QVERIFY(process.start(m_encoder, " -o /dev/null"));
        QVERIFY(readToEnd(process).ended);
        QCOMPARE(process.wait(), exit);
        // The record stays, by wait and by tryWait.
        QCOMPARE(process.wait(), exit);
        QCOMPARE(process.tryWait(), std::optional<ProcessExit>(exit));
    }

    void terminate_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("hanging encoder") << "chunk Pos: 1.0s\nhang\n";
        // Killing only the encoder would leave its child holding the pipe, and the output
        // would never end.
        QTest::newRow("encoder with a hanging child") << "fork-hang\nchunk Pos: 1.0s\nhang\n";
    }
    void terminate()
    {
        QFETCH(QString, script);
        this->script(script);
        EncoderProcess process;
        QVERIFY(process.start(m_encoder, " -o /dev/null"));
        const Output first = readToEnd(process, 1);
        QCOMPARE(first.text, QByteArray("Pos: 1.0s"));
        QCOMPARE(process.tryWait(), std::nullopt);

        process.terminate();
        QVERIFY(readToEnd(process).ended);
        QCOMPARE(process.wait(), (ProcessExit{ProcessExit::Kind::Killed, SIGKILL}));
        // Harmless afterwards: the child is reaped and nothing is signalled any more.
        process.terminate();
        process.terminate();
        QCOMPARE(process.pid(), pid_t(0));
    }

    // A polite stop: SIGINT to the encoder alone. One that ends on it is left to end in its
    // own time; one that does not (or leaves a child holding the output) has its whole group
    // killed once the grace time is over, and not before.
    void interrupt_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("graceMs");
        QTest::addColumn<bool>("killed"); // the group killed after the grace time
        QTest::addColumn<ProcessExit>("exit");
        // The encoder that ends by itself gets a grace time far beyond its 100 ms, so a slow
        // machine cannot make it overdue; the stop is over as soon as it has ended.
        QTest::newRow("ends on SIGINT")
            << "interrupt 100 2\nchunk Pos: 1.0s\nhang\n"
            << 30000 << false << ProcessExit{ProcessExit::Kind::Exited, 2};
        QTest::newRow("ignores SIGINT")
            << "interrupt ignore\nchunk Pos: 1.0s\nhang\n"
            << 300 << true << ProcessExit{ProcessExit::Kind::Killed, SIGKILL};
        QTest::newRow("child holds the output")
            << "fork-hang\nchunk Pos: 1.0s\nhang\n"
            << 300 << true << ProcessExit{ProcessExit::Kind::Killed, SIGINT};
    }
    void interrupt()
    {
        QFETCH(QString, script);
        QFETCH(int, graceMs);
        QFETCH(bool, killed);
        QFETCH(ProcessExit, exit);
        this->script(script);
        EncoderProcess process;
        QVERIFY(process.start(m_encoder, " -o /dev/null"));
        QCOMPARE(readToEnd(process, 1).text, QByteArray("Pos: 1.0s"));

        process.interrupt(graceMs);
        process.interrupt(0); // only the first request counts
        QVERIFY(!process.killIfOverdue());
        // As the runner does: read until the output ends, enforcing the stop in between.
        QDeadlineTimer deadline(60000);
        bool wasKilled = false;
        char buffer[4096];
        while (!deadline.hasExpired()) {
            wasKilled = process.killIfOverdue() || wasKilled;
            if (process.waitReadable(10) && process.read(buffer, 4095) == 0)
                break;
        }
        QCOMPARE(process.wait(), exit);
        QCOMPARE(wasKilled, killed);
        QVERIFY(!process.killIfOverdue());
    }

    void terminateAfterTheEnd()
    {
        script("chunk done\n");
        EncoderProcess process;
        QVERIFY(process.start(m_encoder, ""));
        QVERIFY(readToEnd(process).ended);
        // Ended but not reaped: still ours, so the signal reaches nobody else.
        process.terminate();
        QCOMPARE(process.wait(), (ProcessExit{ProcessExit::Kind::Exited, 0}));
        process.terminate();
        QVERIFY(!process.start(m_encoder, ""));
    }

    void destructorCleansUp()
    {
        // A running child is killed and reaped (no zombie left), and every descriptor the run
        // used (the output's pipe, and the pidfd that tells the exit where the system has one)
        // is closed.
        script("hang\n");
        const int descriptors = openDescriptors();
        pid_t pid = 0;
        {
            EncoderProcess process;
            QVERIFY(process.start(m_encoder, ""));
            pid = process.pid();
            QVERIFY(pid > 0);
            QCOMPARE(openDescriptors(), descriptors + (process.exitDescriptor() >= 0 ? 2 : 1));
        }
        QCOMPARE(::kill(pid, 0), -1);
        QCOMPARE(errno, ESRCH);
        QCOMPARE(openDescriptors(), descriptors);
    }

    // ---- Followed from the event loop ----

    // The output comes as it arrives, each read one signal, and the exit once the output has
    // ended: the child is reaped by then and its descriptors are closed.
    void watchReadsThenTellsTheExit_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<ProcessExit>("exit");
        QTest::newRow("exit status")
            << "chunk one\nchunk two\nexit 3\n"
            << QByteArray("onetwo") << ProcessExit{ProcessExit::Kind::Exited, 3};
        QTest::newRow("crash") << "chunk partial\nsignal 11\n"
                               << QByteArray("partial")
                               << ProcessExit{ProcessExit::Kind::Killed, 11};
        QTest::newRow("no output") << "exit 0\n"
                                   << QByteArray() << ProcessExit{ProcessExit::Kind::Exited, 0};
    }

    void watchReadsThenTellsTheExit()
    {
        QFETCH(QString, script);
        QFETCH(QByteArray, text);
        QFETCH(ProcessExit, exit);
        this->script(script);
        EncoderProcess process;
        QVERIFY(process.start(m_encoder, ""));
        ProcessWatch watch(process, 4095);
        QByteArray read;
        int reads = 0;
        std::optional<ProcessExit> ended;
        bool outputAfterEnd = false;
        connect(&watch, &ProcessWatch::output, this, [&](const QByteArray& chunk) {
            outputAfterEnd = outputAfterEnd || ended.has_value();
            read += chunk;
            ++reads;
        });
        connect(&watch, &ProcessWatch::finished, this,
                [&](const ProcessExit& how) { ended = how; });

        QVERIFY(QTest::qWaitFor([&] { return ended.has_value(); }, 30000));

        QCOMPARE(read, text);
        QCOMPARE(reads,
                 text.isEmpty() ? 0 : 2 - int(QTest::currentDataTag() == QByteArray("crash")));
        QCOMPARE(*ended, exit);
        QVERIFY(!outputAfterEnd);
        QCOMPARE(process.pid(), pid_t(0));
        QCOMPARE(process.outputDescriptor(), -1);
        QCOMPARE(process.exitDescriptor(), -1);
        QCOMPARE(process.wait(), exit);
    }

    // A listener of the output that runs an event loop of its own (a box) gets no further
    // output until it has returned, though more is there to read.
    void watchWaitsForItsListener()
    {
        script("chunk first\nchunk second\n");
        EncoderProcess process;
        QVERIFY(process.start(m_encoder, ""));
        ProcessWatch watch(process, 4095);
        QList<QByteArray> chunks;
        bool inside = false;
        bool nested = false;
        connect(&watch, &ProcessWatch::output, this, [&](const QByteArray& chunk) {
            nested = nested || inside;
            chunks << chunk;
            if (chunks.size() != 1)
                return;
            inside = true;
            // The second chunk is written once the first has been taken; a notifier left on
            // would be served by the first pass of the loop.
            QVERIFY(process.waitReadable(10000));
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
            inside = false;
        });
        bool ended = false;
        connect(&watch, &ProcessWatch::finished, this, [&] { ended = true; });

        QVERIFY(QTest::qWaitFor([&] { return ended; }, 30000));
        QVERIFY(!nested);
        QCOMPARE(chunks, (QList<QByteArray>{"first", "second"}));
    }
};

QTEST_GUILESS_MAIN(TestProcess)
#include "tst_process.moc"
