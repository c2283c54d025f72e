// The encoder's reading of its inputs with MediaInfo: the fields a reading in a child process
// sends back, and files whose index keeps the library busy for minutes (an MP4 whose time-to-
// sample table or edit list claims 2^32-1 entries): a stop signal still ends the run at once,
// and without one the run ends with the file read by ffprobe or refused by name.

#include "Clips.h"
#include "EncoderClips.h"
#include "MediaInfoProbe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

using namespace encodertest;
using encoder::MediaInfoFields;

namespace {

// Children of a process, from /proc.
QList<pid_t> childrenOf(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    QList<pid_t> result;
    if (!f.open(QIODevice::ReadOnly))
        return result;
    for (const QByteArray& w : f.readAll().split(' ')) {
        if (!w.trimmed().isEmpty())
            result << pid_t(w.trimmed().toInt());
    }
    return result;
}

// Running, or at least not yet a zombie.
bool alive(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = f.readAll();
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.size() > close + 2 && stat.at(close + 2) != 'Z' &&
           stat.at(close + 2) != 'X';
}

MediaInfoFields sampleFields()
{
    MediaInfoFields f;
    f.format = "MPEG-4";
    f.duration = "2000";
    f.videoCount = 1;
    f.width = "160";
    f.height = "120";
    f.frameRateNum = "25";
    f.frameRateDen = "1";
    f.frameRate = "25.000";
    f.audioCount = 2;
    f.samplingRate = "44100";
    f.channels = "2";
    f.videoDuration = "2000";
    f.audioDuration = "2013";
    f.audioFormat = "AAC";
    f.rotation = "90.000";
    f.pixelAspect = "1.000";
    f.isTruncated = "";
    f.encodedDate = "2024-05-01 10:20:30 UTC";
    f.recordedDate = "";
    return f;
}

bool sameFields(const MediaInfoFields& a, const MediaInfoFields& b)
{
    return a.format == b.format && a.duration == b.duration && a.videoCount == b.videoCount &&
           a.width == b.width && a.height == b.height && a.frameRateNum == b.frameRateNum &&
           a.frameRateDen == b.frameRateDen && a.frameRate == b.frameRate &&
           a.audioCount == b.audioCount && a.samplingRate == b.samplingRate &&
           a.channels == b.channels && a.videoDuration == b.videoDuration &&
           a.audioDuration == b.audioDuration && a.audioFormat == b.audioFormat &&
           a.rotation == b.rotation && a.pixelAspect == b.pixelAspect &&
           a.isTruncated == b.isTruncated && a.encodedDate == b.encodedDate &&
           a.recordedDate == b.recordedDate;
}

} // namespace

class TestEncoderProbe : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fieldsRoundTrip_data();
    void fieldsRoundTrip();
    void fieldsNotWhole_data();
    void fieldsNotWhole();
    void stopWhileReading_data();
    void stopWhileReading();
    void slowReadingEnds_data();
    void slowReadingEnds();

private:
    void damageRows();

    QTemporaryDir dir_;
    QString clip_;
};

void TestEncoderProbe::initTestCase()
{
    QVERIFY(dir_.isValid());
    ClipRecipe recipe;
    recipe.file = "clip.mp4";
    recipe.size = "160x120";
    recipe.rate = "25";
    recipe.seconds = 2.0;
    recipe.sampleRate = 44100;
    recipe.codecArgs = {"-c:v", "mpeg4", "-c:a", "aac"};
    const QString error = makeClip(dir_.path(), recipe);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    clip_ = dir_.filePath(recipe.file);
}

void TestEncoderProbe::fieldsRoundTrip_data()
{
    QTest::addColumn<int>("change");
    // Each row empties or changes one kind of value; the text must bring all of them back.
    QTest::newRow("all fields") << 0;
    QTest::newRow("empty texts") << 1;
    QTest::newRow("no streams") << 2;
    QTest::newRow("texts with blanks, newlines and non-ASCII letters") << 3;
}

void TestEncoderProbe::fieldsRoundTrip()
{
    QFETCH(int, change);
    MediaInfoFields f = sampleFields();
    if (change == 1)
        f = MediaInfoFields{};
    if (change == 2) {
        f.videoCount = 0;
        f.audioCount = 0;
    }
    if (change == 3) {
        f.format = "QuickTime\nwith a second line";
        f.encodedDate = "2024-05-01 10:20:30 UTC \xc3\x84\xc3\xb6";
    }
    const std::optional<MediaInfoFields> back = encoder::decodeFields(encoder::encodeFields(f));
    QVERIFY(back);
    QVERIFY(sameFields(*back, f));
}

void TestEncoderProbe::fieldsNotWhole_data()
{
    QTest::addColumn<QByteArray>("text");
    const std::string whole = encoder::encodeFields(sampleFields());
    const QByteArray all(whole.data(), qsizetype(whole.size()));
    // A child that died while writing, or wrote something else, sends no reading.
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("cut in the last field") << all.left(all.size() - 3);
    QTest::newRow("last field's end missing") << all.left(all.size() - 1);
    QTest::newRow("one field too many") << all + "extra" + QByteArray(1, '\0');
    QTest::newRow("a count that is no number") << QByteArray("one") + all.mid(all.indexOf('\0'));
    QTest::newRow("a negative count") << QByteArray("-1") + all.mid(all.indexOf('\0'));
}

void TestEncoderProbe::fieldsNotWhole()
{
    QFETCH(QByteArray, text);
    QVERIFY(!encoder::decodeFields(std::string_view(text.constData(), size_t(text.size()))));
}

void TestEncoderProbe::damageRows()
{
    QTest::addColumn<QString>("input");
    // An MP4 of 2 s whose first table claims 2^32-1 entries: MediaInfo spins over the time-to-
    // sample table (a minute and more, little memory) or grows the edit list (gigabytes).
    const QString stts =
        withHugeEntryCount(clip_, "stts", dir_.filePath(QStringLiteral("huge stts.mp4")));
    const QString elst =
        withHugeEntryCount(clip_, "elst", dir_.filePath(QStringLiteral("huge elst.mp4")));
    QVERIFY(!stts.isEmpty() && !elst.isEmpty());
    QTest::newRow("stts entry count 2^32-1") << stts;
    QTest::newRow("elst entry count 2^32-1") << elst;
}

void TestEncoderProbe::stopWhileReading_data()
{
    damageRows();
}

// SIGINT while MediaInfo reads the input: the run ends within the encoder's promised 5 s, as a
// stop (status 2), having written nothing and left no process behind.
void TestEncoderProbe::stopWhileReading()
{
    QFETCH(QString, input);
    const QString folder = dir_.filePath(QStringLiteral("stop-") + QTest::currentDataTag());
    QVERIFY(QDir().mkpath(folder));
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(encoderPath(),
            {input, "-o", folder + "/out.avi", "-ovc", "lavc", "-oac", "mp3lame", "-ofps", "30"});
    QVERIFY(p.waitForStarted(30000));
    const pid_t encoder = pid_t(p.processId());
    // The reading runs in a child of the encoder; once it is there, MediaInfo is at work.
    QList<pid_t> readers;
    QDeadlineTimer started(10000);
    while (readers.isEmpty() && !started.hasExpired() && p.state() == QProcess::Running) {
        readers = childrenOf(encoder);
        QThread::msleep(5);
    }
    QVERIFY2(p.state() == QProcess::Running, p.readAllStandardError().constData());
    QElapsedTimer clock;
    clock.start();
    ::kill(encoder, SIGINT);
    const bool ended = p.waitForFinished(5000);
    const qint64 took = clock.elapsed();
    if (!ended)
        p.kill();
    QVERIFY2(ended, "the encoder was still running 5 s after SIGINT");
    QVERIFY2(took < 5000, qPrintable(QString::number(took)));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 2);
    for (const pid_t reader : readers)
        QTRY_VERIFY_WITH_TIMEOUT(!alive(reader), 5000);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

void TestEncoderProbe::slowReadingEnds_data()
{
    damageRows();
}

// Without a signal the run does not wait for MediaInfo: the input is left to ffprobe, which
// either reads it (the conversion then holds the clip's 2 s) or cannot (the run fails, naming
// the input).
void TestEncoderProbe::slowReadingEnds()
{
    QFETCH(QString, input);
#ifdef __SANITIZE_ADDRESS__
    // The reading's memory is not capped under the sanitizer (its shadow memory takes
    // terabytes of addresses): the library would take some 3 GB before its 10 s are over.
    if (input.contains("elst"))
        QSKIP("the edit list's reading takes gigabytes under the sanitizer");
#endif
    const QString output =
        dir_.filePath(QStringLiteral("converted-") + QTest::currentDataTag() + ".avi");
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(encoderPath(), {input, "-o", output, "-ovc", "lavc", "-oac", "mp3lame", "-ofps", "30"});
    QVERIFY(p.waitForStarted(30000));
    // A safety net well above the reading's own limit, far below the library's minutes.
    const bool ended = p.waitForFinished(60000);
    if (!ended)
        p.kill();
    QVERIFY2(ended, "the encoder was still reading its input after 60 s");
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    if (p.exitCode() == 0) {
        const MediaFacts f = inspect(output);
        QVERIFY2(f.error.isEmpty(), qPrintable(f.error));
        QVERIFY2(qAbs(f.videoSeconds - 2.0) < 0.1, qPrintable(QString::number(f.videoSeconds)));
    } else {
        QCOMPARE(p.exitCode(), 1);
        QVERIFY2(err.contains("\"" + input + "\""), qPrintable(err));
        QVERIFY(!QFile::exists(output));
    }
}

QTEST_GUILESS_MAIN(TestEncoderProbe)
#include "tst_encoderprobe.moc"
