// The lengths read from a container's own index agree with ffprobe's list of the packets, and
// files whose index cannot be trusted are left to ffprobe; so do the inputs of a copy join read
// from their tables.

#include "ContainerIndex.h"
#include "CopyJoin.h"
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

encoder::CopySource probedSource(const QString& path)
{
    QStringList args;
    for (const std::string& a : encoder::copyProbeArguments(path.toStdString()))
        args << QString::fromStdString(a);
    QProcess p;
    p.start(args.takeFirst(), args);
    p.waitForFinished(60000);
    return encoder::parseCopyProbe(p.readAllStandardOutput().toStdString(), path.toStdString());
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
    void copySourceAgreesWithTheProbe_data();
    void copySourceAgreesWithTheProbe();
    void copySourceLeftToTheProbe_data();
    void copySourceLeftToTheProbe();
    void onlyMatchingSourcesFromTheIndex();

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
        {"silent-h264.mp4", "320x240", "25", 1.0, 0, 2, 440, {"-c:v", "libx264"}, {}},
        {"dated-mono.mp4",
         "320x240",
         "30",
         1.0,
         22050,
         1,
         440,
         {"-c:v", "libx264", "-bf", "2", "-c:a", "aac"},
         {"-metadata", "creation_time=2023-05-06T07:08:09Z"}},
        {"late.mp4",
         "320x240",
         "30",
         1.0,
         48000,
         2,
         440,
         {"-c:v", "libx264", "-c:a", "aac"},
         {"-output_ts_offset", "10"}},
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
    // Damaged headers: an AVI whose header list claims no room for its own kind.
    QFile avi(path("mpeg4-mp3.avi"));
    QVERIFY(avi.open(QIODevice::ReadOnly));
    QByteArray damaged = avi.readAll();
    QCOMPARE(damaged.mid(12, 4), QByteArray("LIST"));
    damaged.replace(16, 4, QByteArray(4, '\0'));
    QVERIFY(writeFile(path("empty-header.avi"), damaged));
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
    QTest::newRow("AVI header list of no size") << "empty-header.avi";
}

void TestContainerIndex::leftToTheProbe()
{
    QFETCH(QString, file);
    QVERIFY(!encoder::indexedStreamEnds(path(file).toStdString()).has_value());
}

void TestContainerIndex::copySourceAgreesWithTheProbe_data()
{
    QTest::addColumn<QString>("file");
    for (const char* file :
         {"bframes.mp4", "indexed-first.mp4", "silent-h264.mp4", "dated-mono.mp4"})
        QTest::newRow(file) << QString::fromLatin1(file);
}

void TestContainerIndex::copySourceAgreesWithTheProbe()
{
    QFETCH(QString, file);
    const std::optional<encoder::IndexedCopySource> indexed =
        encoder::copySourceFromIndex(path(file).toStdString());
    QVERIFY(indexed.has_value());
    const encoder::CopySource& mine = indexed->source;
    const encoder::CopySource probed = probedSource(path(file));
    QCOMPARE(mine.hasVideo, probed.hasVideo);
    QCOMPARE(mine.hasAudio, probed.hasAudio);
    QCOMPARE(mine.videoIndex, probed.videoIndex);
    QCOMPARE(mine.audioIndex, probed.audioIndex);
    QCOMPARE(mine.videoPackets, probed.videoPackets);
    QVERIFY(mine.videoPackets > 20);
    QCOMPARE(mine.creationTime, probed.creationTime);
    const auto near = [](double a, double b) { return std::abs(a - b) < 1e-5; };
    QVERIFY2(near(mine.start, probed.start) && near(mine.origin, probed.origin) &&
                 near(mine.videoEnd, probed.videoEnd) && near(mine.audioStart, probed.audioStart),
             qPrintable(QStringLiteral("start %1/%2, origin %3/%4, end %5/%6, sound %7/%8")
                            .arg(mine.start)
                            .arg(probed.start)
                            .arg(mine.origin)
                            .arg(probed.origin)
                            .arg(mine.videoEnd)
                            .arg(probed.videoEnd)
                            .arg(mine.audioStart)
                            .arg(probed.audioStart)));
    QCOMPARE(mine.audioPackets.size(), probed.audioPackets.size());
    for (size_t i = 0; i < mine.audioPackets.size(); ++i) {
        QVERIFY2(near(mine.audioPackets[i].pts, probed.audioPackets[i].pts) &&
                     near(mine.audioPackets[i].duration, probed.audioPackets[i].duration),
                 qPrintable(QStringLiteral("sound packet %1").arg(i)));
    }
    for (const char* key : {"codec_name", "width", "height", "r_frame_rate", "time_base"})
        QCOMPARE(mine.video.at(key), probed.video.at(key));
    for (const char* key : {"codec_name", "sample_rate", "channels", "channel_layout"}) {
        if (mine.hasAudio)
            QCOMPARE(mine.audio.at(key), probed.audio.at(key));
    }
    QCOMPARE(encoder::droppedAudioPackets({mine}), encoder::droppedAudioPackets({probed}));
    QVERIFY2(near(mine.lastPicture, probed.lastPicture),
             qPrintable(QStringLiteral("%1 %2").arg(mine.lastPicture).arg(probed.lastPicture)));
    QVERIFY(!mine.parameterSetsDiffer);
}

void TestContainerIndex::copySourceLeftToTheProbe_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("MPEG-4 Part 2 picture") << "silent.mp4";
    QTest::newRow("PCM sound in QuickTime") << "pcm.mov";
    QTest::newRow("timestamps start late") << "late.mp4";
    QTest::newRow("fragmented MP4") << "fragmented.mp4";
    QTest::newRow("MP4 cut in half") << "cut-indexed-first.mp4";
    QTest::newRow("two picture tracks") << "two-pictures.mp4";
    QTest::newRow("Matroska") << "clip.mkv";
}

void TestContainerIndex::copySourceLeftToTheProbe()
{
    QFETCH(QString, file);
    QVERIFY(!encoder::copySourceFromIndex(path(file).toStdString()).has_value());
}

void TestContainerIndex::onlyMatchingSourcesFromTheIndex()
{
    const std::string a = path("bframes.mp4").toStdString();
    const std::string b = path("indexed-first.mp4").toStdString();
    const std::string late = path("late.mp4").toStdString();
    const auto same = encoder::matchingSourcesFromIndex({a, a, a});
    QVERIFY(same.has_value());
    QCOMPARE(same->size(), size_t(3));
    // Another frame rate and sound rate, or an input read only by ffprobe: ffprobe reads all.
    QVERIFY(!encoder::matchingSourcesFromIndex({a, b}).has_value());
    QVERIFY(!encoder::matchingSourcesFromIndex({a, late}).has_value());
}

QTEST_GUILESS_MAIN(TestContainerIndex)
#include "tst_containerindex.moc"
