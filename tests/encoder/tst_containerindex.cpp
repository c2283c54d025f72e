// The lengths read from a container's own index agree with ffprobe's list of the packets, and
// files whose index cannot be trusted are left to ffprobe.

#include "ContainerIndex.h"
#include "EncoderClips.h"
#include "FfmpegArguments.h"
#include "InputInfo.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace encodertest;

namespace {

encoder::PacketEnds probedEnds(const QString& path)
{
    QStringList args;
    for (const std::string& a : encoder::packetArguments(path.toStdString()))
        args << QString::fromStdString(a);
    QProcess p;
    p.start(args.takeFirst(), args);
    p.waitForFinished(60000);
    return encoder::parsePacketStreams(p.readAllStandardOutput().toStdString());
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

} // namespace

class TestContainerIndex : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void agreesWithThePackets_data();
    void agreesWithThePackets();
    void leftToTheProbe_data();
    void leftToTheProbe();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

void TestContainerIndex::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QStringList mp3 = {"-c:v", "mpeg4", "-c:a", "libmp3lame"};
    const QList<ClipRecipe> clips = {
        {"mpeg4-mp3.avi", "320x240", "30", 2.0, 44100, 2, 440, mp3, {}},
        {"mpeg4-pcm.avi",
         "320x240",
         "25",
         2.0,
         48000,
         2,
         440,
         {"-c:v", "mpeg4", "-c:a", "pcm_s16le"},
         {}},
        {"mpeg4-ac3.avi",
         "320x240",
         "25",
         2.0,
         48000,
         2,
         440,
         {"-c:v", "mpeg4", "-c:a", "ac3"},
         {}},
        {"silent.avi", "320x240", "15", 2.0, 0, 2, 440, {"-c:v", "mpeg4"}, {}},
        {"bframes.mp4",
         "320x240",
         "25",
         2.0,
         44100,
         2,
         440,
         {"-c:v", "libx264", "-bf", "3", "-c:a", "aac"},
         {}},
        {"indexed-first.mp4",
         "320x240",
         "30000/1001",
         2.0,
         48000,
         2,
         440,
         {"-c:v", "libx264", "-c:a", "aac"},
         {"-movflags", "+faststart"}},
        {"pcm.mov",
         "320x240",
         "30",
         2.0,
         22050,
         1,
         440,
         {"-c:v", "mpeg4", "-c:a", "pcm_s16le"},
         {}},
        {"silent.mp4", "320x240", "30", 2.0, 0, 2, 440, {"-c:v", "mpeg4"}, {}},
        {"clip.mkv", "320x240", "30", 2.0, 44100, 2, 440, {"-c:v", "mpeg4", "-c:a", "aac"}, {}},
        {"clip.mpg",
         "320x240",
         "25",
         2.0,
         44100,
         2,
         440,
         {"-c:v", "mpeg1video", "-c:a", "mp2"},
         {}},
    };
    for (const ClipRecipe& clip : clips) {
        const QString error = makeClip(m_dir.path(), clip);
        QVERIFY2(error.isEmpty(), qPrintable(clip.file + ": " + error));
    }
    // Sound that lasts longer than the picture.
    QVERIFY(runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=30:duration=2", "-f",
                       "lavfi", "-i", "sine=sample_rate=48000:duration=2.5", "-c:v", "mpeg4",
                       "-c:a", "aac", path("long-sound.mov")})
                .isEmpty());
    // Two picture tracks.
    QVERIFY(runFfmpeg({"-i", path("silent.mp4"), "-i", path("silent.mp4"), "-map", "0:v", "-map",
                       "1:v", "-c", "copy", path("two-pictures.mp4")})
                .isEmpty());
    // Fragments.
    QVERIFY(runFfmpeg({"-i", path("bframes.mp4"), "-c", "copy", "-movflags",
                       "+frag_keyframe+empty_moov", path("fragmented.mp4")})
                .isEmpty());
    for (const QString& name :
         {QStringLiteral("indexed-first.mp4"), QStringLiteral("mpeg4-mp3.avi")}) {
        QFile f(path(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray whole = f.readAll();
        QVERIFY(writeFile(path("cut-" + name), whole.left(whole.size() / 2)));
    }
}

void TestContainerIndex::agreesWithThePackets_data()
{
    QTest::addColumn<QString>("file");
    for (const char* file :
         {"mpeg4-mp3.avi", "mpeg4-pcm.avi", "mpeg4-ac3.avi", "silent.avi", "bframes.mp4",
          "indexed-first.mp4", "pcm.mov", "silent.mp4", "long-sound.mov"})
        QTest::newRow(file) << QString::fromLatin1(file);
}

void TestContainerIndex::agreesWithThePackets()
{
    QFETCH(QString, file);
    const std::optional<encoder::PacketEnds> indexed =
        encoder::indexedStreamEnds(path(file).toStdString());
    QVERIFY(indexed.has_value());
    const encoder::PacketEnds probed = probedEnds(path(file));
    const QString figures = QStringLiteral("index: picture %1 s, sound %2 s; packets: %3 s, %4 s")
                                .arg(indexed->video)
                                .arg(indexed->audio)
                                .arg(probed.video)
                                .arg(probed.audio);
    QVERIFY2(probed.video > 1.5, qPrintable(figures));
    QVERIFY2(std::abs(indexed->video - probed.video) < 1e-4, qPrintable(figures));
    if (probed.audio > 0)
        QVERIFY2(std::abs(indexed->audio - probed.audio) < 1e-4, qPrintable(figures));
    else
        QVERIFY2(indexed->audio < 0, qPrintable(figures));
}

void TestContainerIndex::leftToTheProbe_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("MP4 cut in half") << "cut-indexed-first.mp4";
    QTest::newRow("AVI cut in half") << "cut-mpeg4-mp3.avi";
    QTest::newRow("fragmented MP4") << "fragmented.mp4";
    QTest::newRow("two picture tracks") << "two-pictures.mp4";
    QTest::newRow("Matroska") << "clip.mkv";
    QTest::newRow("MPEG program stream") << "clip.mpg";
    QTest::newRow("missing") << "missing.mp4";
}

void TestContainerIndex::leftToTheProbe()
{
    QFETCH(QString, file);
    QVERIFY(!encoder::indexedStreamEnds(path(file).toStdString()).has_value());
}

QTEST_GUILESS_MAIN(TestContainerIndex)
#include "tst_containerindex.moc"
