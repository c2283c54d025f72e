// The MediaInfo reader beside the program ("plaitwell-probe"): what the program and the reader
// say to each other, readings of real clips, a reader that cannot be started, and files whose
// index keeps the library busy for minutes (an MP4 whose time-to-sample table or edit list
// claims 2^32-1 entries): while one is read the window goes on serving its events, and past
// the time limit the file is refused as unreadable, named like any other, and its reader
// killed. Clips are made by FFmpeg at test time.
#include "Clips.h"
#include "Deadline.h"
#include "ScriptedPlatform.h"
#include "TestProgramDir.h"
#include "app/Main.h"
#include "app/StartUp.h"
#include "tasklist/InputRules.h"
#include "tasklist/MediaProbeProtocol.h"
#include "tasklist/MediaProber.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

QStringList rowPaths(const TMainForm& w)
{
    QStringList paths;
    for (int i = 0; i < w.rowCount(); ++i) {
        ltvItemData row;
        w.GetTaskRow(i, rfInputFile, row);
        paths << row.InputFile;
    }
    return paths;
}

// This process's children that run the reader, each with its state letter from /proc
// ('S' waiting, 'R' running, ...).
QList<char> readerStates()
{
    QList<char> states;
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(::getpid()));
    if (!children.open(QIODevice::ReadOnly))
        return states;
    for (const QByteArray& word : children.readAll().split(' ')) {
        if (word.trimmed().isEmpty())
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(word.trimmed())));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const qsizetype open = text.indexOf('(');
        const qsizetype close = text.lastIndexOf(')');
        if (open < 0 || close < 0 || text.size() < close + 3)
            continue;
        if (text.mid(open + 1, close - open - 1) == "plaitwell-probe")
            states << text.at(close + 2);
    }
    return states;
}

QString readerPath()
{
    return TestProgramDir::buildProgramDir() + mediaProbeReaderName();
}

} // namespace

class TestMediaReader : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_clips;
    QString m_video; // 2 s, 160x120, with sound
    QString m_sound; // 1 s, sound only

    // A copy of the video clip under a new name in the clip folder.
    QString place(const QString& name)
    {
        const QString path = m_clips.filePath(name);
        QFile::remove(path);
        if (!QFile::copy(m_video, path))
            qWarning("could not copy to %s", qPrintable(path));
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_clips.isValid());
        m_video = m_clips.filePath("video.mp4");
        m_sound = m_clips.filePath("sound.mp4");
        QString error;
        QVERIFY2(makeClip(m_video, {2, 160, 120, 25, true, true}, &error), qPrintable(error));
        QVERIFY2(makeClip(m_sound, {1, 160, 120, 25, false, true}, &error), qPrintable(error));
    }

    void requests_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << QStringLiteral("/videos/clip.mp4");
        QTest::newRow("blanks and quotes") << QStringLiteral("/v/a \"b\" 'c'.avi");
        QTest::newRow("letters outside ASCII") << QStringLiteral("/v/Äpfel/ß 日本.mkv");
        QTest::newRow("a newline") << QStringLiteral("/v/first\nsecond.avi");
    }

    // A path goes over whole, whatever it holds, and two requests in one read come apart.
    void requests()
    {
        QFETCH(QString, path);
        QByteArray received = mediaProbeRequest(path) + mediaProbeRequest(QStringLiteral("/b"));
        QCOMPARE(takeMediaProbeRequest(received).value_or(QString()), path);
        QCOMPARE(takeMediaProbeRequest(received).value_or(QString()), QStringLiteral("/b"));
        QVERIFY(!takeMediaProbeRequest(received));
        QVERIFY(received.isEmpty());
    }

    void requestsNeverSent_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("empty") << QString();
        QTest::newRow("a NUL character") << QStringLiteral("/v/a") + QChar(u'\0') + "b.avi";
    }

    // No file has such a name; sent, it would read as another path.
    void requestsNeverSent()
    {
        QFETCH(QString, path);
        QCOMPARE(mediaProbeRequest(path), QByteArray());
    }

    void answers_data()
    {
        QTest::addColumn<QString>("duration");
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        QTest::newRow("video") << "60000"
                               << "640"
                               << "480";
        QTest::newRow("sound only") << "1000" << QString() << QString();
        QTest::newRow("nothing read") << QString() << QString() << QString();
        QTest::newRow("texts as the library gives them") << "12.5 s"
                                                         << "1 920"
                                                         << "Ä";
    }

    // An answer comes back whole only when all of it has arrived, however the pipe splits it.
    void answers()
    {
        QFETCH(QString, duration);
        QFETCH(QString, width);
        QFETCH(QString, height);
        const MediaFacts facts{duration, width, height};
        const QByteArray answer = mediaProbeAnswer(facts);
        for (qsizetype cut = 0; cut < answer.size(); ++cut) {
            QByteArray part = answer.left(cut);
            QVERIFY(!takeMediaProbeAnswer(part));
            QCOMPARE(part, answer.left(cut));
        }
        QByteArray received = answer + mediaProbeAnswer({"1", "2", "3"});
        const std::optional<MediaFacts> first = takeMediaProbeAnswer(received);
        QVERIFY(first);
        QCOMPARE(first->durationMs, duration);
        QCOMPARE(first->width, width);
        QCOMPARE(first->height, height);
        const std::optional<MediaFacts> second = takeMediaProbeAnswer(received);
        QVERIFY(second);
        QCOMPARE(second->durationMs, QStringLiteral("1"));
        QCOMPARE(second->height, QStringLiteral("3"));
        QVERIFY(received.isEmpty());
    }

    void readings_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<double>("seconds"); // negative: no duration
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        QTest::newRow("video") << m_video << 2.0 << "160"
                               << "120";
        QTest::newRow("sound only") << m_sound << 1.0 << QString() << QString();
        // Not handed to the library at all.
        QTest::newRow("missing") << m_clips.filePath("missing.mp4") << -1.0 << QString()
                                 << QString();
        QTest::newRow("a folder") << m_clips.path() << -1.0 << QString() << QString();
    }

    // The reader gives the library's own answers, one file after the other in one process.
    void readings()
    {
        QFETCH(QString, file);
        QFETCH(double, seconds);
        QFETCH(QString, width);
        QFETCH(QString, height);
        MediaProber prober(readerPath());
        for (int round = 0; round < 2; ++round) {
            const MediaProber::Result read = prober.probe(file, 30s);
            QCOMPARE(read.outcome, MediaProber::Outcome::Read);
            if (seconds < 0) {
                QCOMPARE(read.facts.durationMs, QString());
            } else {
                const double ms = read.facts.durationMs.toDouble();
                QVERIFY2(qAbs(ms / 1000 - seconds) < 0.1, qPrintable(read.facts.durationMs));
            }
            QCOMPARE(read.facts.width, width);
            QCOMPARE(read.facts.height, height);
        }
        QCOMPARE(readerStates().size(), 1);
    }

    // Without its reader the program cannot read a video: adding says so, naming the reader,
    // and adds nothing.
    void readerMissing()
    {
        MediaProber prober(m_clips.filePath("no-reader"));
        const MediaProber::Result read = prober.probe(m_video, 30s);
        QCOMPARE(read.outcome, MediaProber::Outcome::NoReader);
        QVERIFY(!read.error.isEmpty());

        ScriptedPlatform platform;
        TestProgramDir dir;
        QVERIFY(QFile::remove(dir.file(mediaProbeReaderName())));
        const QString file = place("a.mp4");
        Program program(dir.path(), {file}, platform);
        program.show();
        TMainForm& w = *program.MainForm;
        QCOMPARE(w.rowCount(), 0);
        platform.openAnswers = {{file}};
        QTest::mouseClick(w.tbtnAddFile, Qt::LeftButton);
        QCOMPARE(w.rowCount(), 0);
        const QList<PlatformCall> boxes = platform.messageBoxes();
        QCOMPARE(boxes.size(), 2); // at start-up and for Add Video Files
        for (const PlatformCall& box : boxes) {
            QCOMPARE(box.icon, MsgIcon::Error);
            QVERIFY2(box.text.contains("\"" + dir.file(mediaProbeReaderName()) + "\""),
                     qPrintable(box.text));
            QVERIFY2(box.text.contains("cannot be started"), qPrintable(box.text));
        }
    }

    void damagedFileWhileWindowServes_data()
    {
        QTest::addColumn<QByteArray>("box");
        // The library spins over the time-to-sample table for a minute and more; over the edit
        // list it also takes gigabytes.
        QTest::newRow("stts entry count 2^32-1") << QByteArray("stts");
        QTest::newRow("elst entry count 2^32-1") << QByteArray("elst");
    }

    // A drop of a good clip, the damaged one and another good clip: the good ones become rows
    // in their order, the damaged one is named in the notice as unreadable once its reading
    // passes the limit, and a timer of the window goes on ticking while it is read.
    void damagedFileWhileWindowServes()
    {
        QFETCH(QByteArray, box);
        const QString damaged =
            withHugeEntryCount(m_video, box, m_clips.filePath("damaged " + box + ".mp4"));
        QVERIFY(!damaged.isEmpty());
        const QString first = place("first.mp4");
        const QString last = place("last.mp4");

        ScriptedPlatform platform;
        TestProgramDir dir;
        Program program(dir.path(), {}, platform);
        program.globals.MediaProbeLimitMs = 1500;
        program.show();
        TMainForm& w = *program.MainForm;

        bool adding = false;
        int ticksWhileAdding = 0;
        QTimer ticker;
        ticker.setInterval(20);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (adding)
                ++ticksWhileAdding;
        });
        ticker.start();
        {
            // The library alone takes minutes over this file.
            const Deadline deadline(60000, "adding the damaged file");
            adding = true;
            w.WMDropFiles({first, damaged, last});
            adding = false;
        }
        QCOMPARE(rowPaths(w), QStringList({first, last}));
        QCOMPARE(platform.messages(), QStringList({unsupportedFilesNotice(damaged, 1)}));
        QCOMPARE(platform.messageBoxes().first().caption, QStringLiteral("Unsupported File"));
        QVERIFY2(ticksWhileAdding >= 3, qPrintable(QString::number(ticksWhileAdding)));
        // The reader that was stuck on the file is gone; the one that read the last clip waits.
        QTRY_COMPARE(readerStates(), QList<char>({'S'}));
    }
};

QTEST_MAIN(TestMediaReader)
#include "tst_mediareader.moc"
