// The lengths read from a container's own index agree with ffprobe's list of the packets, and
// files whose index cannot be trusted are left to ffprobe; so do the inputs of a copy join read
// from their tables.

#include "ContainerIndex.h"
#include "CopyJoin.h"
#include "EncoderClips.h"
#include "FfmpegArguments.h"
#include "InputInfo.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace encodertest;

namespace {

// The first string from packetArguments is the program to start and the rest are its arguments.
// Whatever it prints within a minute is handed to parsePacketStreams.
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

// Built the same way as probedEnds, with copyProbeArguments instead. Its output is parsed against
// the file's path, giving the CopySource that the index reading is compared with.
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

// True only when the file opens and every byte is written.
bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// MP4 box sizes and table entries are big-endian 32-bit values; the caller must keep at+4 inside
// d.
quint32 be32(const QByteArray& d, qsizetype at)
{
    return qFromBigEndian<quint32>(d.constData() + at);
}

void putBe32(QByteArray& d, qsizetype at, quint32 v)
{
    qToBigEndian(v, d.data() + at);
}

void putLe32(QByteArray& d, qsizetype at, quint32 v)
{
    qToLittleEndian(v, d.data() + at);
}

// Where a box of an MP4 file lies, found by the types on its path from the top ("trak" is the
// track numbered `track`), and the places of the size fields of the boxes on that path.
struct BoxPlace
{
    qsizetype body = -1;
    qsizetype end = -1;
    QList<qsizetype> sizeFields;
};

// Walks the path one type at a time, searching only within the box found for the previous type.
// Each box starts with its size and then its four-byte type; for "trak" the track-th match is
// taken, counting from 0. Any failure returns a place with body and end at -1.
BoxPlace findBox(const QByteArray& d, const QList<QByteArray>& path, int track = 0)
{
    BoxPlace place;
    qsizetype begin = 0;
    qsizetype end = d.size();
    for (const QByteArray& type : path) {
        int tracks = 0;
        qsizetype pos = begin;
        for (; pos + 8 <= end; pos += be32(d, pos)) {
            // A size below 8 or past the parent's end stops the search. This also rejects the
            // special sizes 0 and 1, so the walk never loops on a zero step or reads past the box.
            if (be32(d, pos) < 8 || be32(d, pos) > end - pos)
                return {};
            // tracks++ counts each "trak" seen, so with track 1 the first one is skipped and the
            // second one taken.
            if (d.mid(pos + 4, 4) == type && (type != "trak" || tracks++ == track))
                break;
        }
        if (pos + 8 > end)
            return {};
        // The size field of each box on the path is recorded so that a table that grows can grow
        // each enclosing box by the same number of bytes.
        place.sizeFields << pos;
        end = pos + be32(d, pos);
        begin = pos + 8;
    }
    place.body = begin;
    place.end = end;
    return place;
}

// The damage done to a small clip, by changing a few bytes of its headers.
enum class Damage
{
    // Each damage changes header fields in place: only the sample time table of one MP4 track, or
    // one AVI header field.
    SampleDuration, // MP4: one sample of a track (`sample`, -1: the last) lasts `value` ticks
    AviRate,        // AVI: the picture stream's time scale is `value` ticks of 1 s
    AviFramePeriod, // AVI: the main header's frame period is `value` microseconds
};

// The clip with the damage done; empty when its boxes are not where they should be.
QByteArray damaged(QByteArray d, Damage damage, int track, int sample, quint32 value)
{
    // Takes the clip by value and returns the changed copy; an empty array tells the caller that
    // the expected box or chunk was not found.
    switch (damage) {
    case Damage::SampleDuration: {
        // The time table is written out again with that sample in a run of its own. The
        // movie box comes after the media data, so no chunk offset moves.
        const BoxPlace stts = findBox(d, {"moov", "trak", "mdia", "minf", "stbl", "stts"}, track);
        // If mdat came after the table, growing the table would move the media data and the chunk
        // offsets would no longer point at it, so such a layout is refused. When no mdat is found
        // its body is -1 and the check passes.
        if (stts.body < 0 || findBox(d, {"mdat"}).body > stts.body)
            return {};
        QList<quint32> deltas;
        // The runs are expanded into one duration per sample so that a single sample can be
        // changed by its index.
        for (quint32 i = 0; i < be32(d, stts.body + 4); ++i)
            deltas.append(
                QList<quint32>(be32(d, stts.body + 8 + 8 * i), be32(d, stts.body + 12 + 8 * i)));
        // A sample of -1 changes the last sample; any other index must lie inside the table.
        deltas[sample < 0 ? deltas.size() - 1 : sample] = value;
        QByteArray table(8, '\0');
        quint32 runs = 0;
        // Equal neighbouring durations are packed back into runs. For example, one run (60, d)
        // whose last sample becomes value gives the runs (59, d) and (1, value): the body grows
        // from 16 to 24 bytes, so grown is 8.
        for (qsizetype i = 0; i < deltas.size(); ++runs) {
            qsizetype j = i;
            while (j < deltas.size() && deltas[j] == deltas[i])
                ++j;
            table.append(QByteArray(8, '\0'));
            putBe32(table, table.size() - 8, quint32(j - i));
            putBe32(table, table.size() - 4, deltas[i]);
            i = j;
        }
        // The run count is written only after the loop, once the number of runs is known.
        putBe32(table, 4, runs);
        const qsizetype grown = table.size() - (stts.end - stts.body);
        d.replace(stts.body, stts.end - stts.body, table);
        // Every box from moov down to stts holds the table, so each of their sizes is increased by
        // grown.
        for (qsizetype field : stts.sizeFields)
            putBe32(d, field, quint32(be32(d, field) + grown));
        return d;
    }
    case Damage::AviRate: {
        // Only the first "strh" in the file is used, and the check stops unless its stream type is
        // "vids". The stream header fields start 8 bytes after the fourcc, past the chunk size.
        const qsizetype strh = d.indexOf("strh");
        if (strh < 0 || d.mid(strh + 8, 4) != "vids")
            return {};
        // In an AVI stream header the scale is at byte 20 and the rate at byte 24, and the rate
        // divided by the scale gives pictures per second. Scale value with rate 1 therefore makes
        // each picture last value seconds.
        putLe32(d, strh + 8 + 20, value);
        putLe32(d, strh + 8 + 24, 1);
        return d;
    }
    case Damage::AviFramePeriod: {
        const qsizetype avih = d.indexOf("avih");
        if (avih < 0)
            return {};
        // The first field of the main AVI header is the time between pictures in microseconds;
        // 1000000 claims one picture per second.
        putLe32(d, avih + 8, value);
        return d;
    }
    }
    return {};
}

// A run of the encoder that never outlasts a minute: one still running then is stopped.
struct BoundedRun
{
    bool ended = false;
    int exitCode = -1;
    QString err;
};

// The encoder gets a minute to finish. After that it is asked to terminate and given 10 more
// seconds, and only then killed, so a hung run fails the test without blocking it.
BoundedRun runBounded(const QStringList& args)
{
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(encoderPath(), args);
    BoundedRun r;
    r.ended = p.waitForFinished(60000);
    if (!r.ended) {
        p.terminate(); // the encoder stops its ffmpeg and removes what it wrote
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished();
        }
    }
    // A run that crashed or had to be killed reports -1, which a test cannot mistake for the
    // encoder's own codes 0 or 1.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

Q_DECLARE_METATYPE(Damage)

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
    void spanOfRuns_data();
    void spanOfRuns();
    void damagedIndex_data();
    void damagedIndex();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

// Makes every clip the tests read, in the temporary folder, before any test runs. Later steps
// derive files from earlier ones, so the order matters: the extra ffmpeg runs read silent.mp4 and
// bframes.mp4, and the cuts and the damaged header read the clips made first.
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
    // A clip that ffmpeg cannot make stops the whole test case, with the clip's name and ffmpeg's
    // error.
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
    // Keeping only the first half of each file leaves an index that points past the end: for the
    // faststart MP4 the movie box survives but the media it names does not, and the AVI loses its
    // tail.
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
    // An AVI starts with "RIFF", its size and "AVI ", so the first list's fourcc is at byte 12 and
    // its size at byte 16. Zeroing that size gives a header list that claims no room for its own
    // type.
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

// For each clip the index must give the same stream ends as the packet list, within 0.1 ms.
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
    // The clips last 2 s, so a picture end above 1.5 s shows that the packet list was actually
    // read before the two are compared.
    QVERIFY2(probed.video > 1.5, qPrintable(figures));
    QVERIFY2(std::abs(indexed->video - probed.video) < 1e-4, qPrintable(figures));
    // When the packets show no sound, the index must report a negative sound end rather than 0.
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

// Each of these files must get no value from the index reading, so its lengths come from the probe
// instead.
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

// The CopySource read from the index must match the probed one field by field: stream indices,
// packet counts, times within 1e-5 s, each sound packet, the codec parameters and the sound
// packets a join would drop.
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
    // More than 20 picture packets guards against two readings that agree only because both read
    // nothing.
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
    // Sound parameters are compared only for clips that have sound; silent-h264.mp4 has none, so
    // at() is never called on an empty map.
    for (const char* key : {"codec_name", "sample_rate", "channels", "channel_layout"}) {
        if (mine.hasAudio)
            QCOMPARE(mine.audio.at(key), probed.audio.at(key));
    }
    QCOMPARE(encoder::droppedAudioPackets({mine}), encoder::droppedAudioPackets({probed}));
    QVERIFY2(near(mine.lastPicture, probed.lastPicture),
             qPrintable(QStringLiteral("%1 %2").arg(mine.lastPicture).arg(probed.lastPicture)));
    // Only one source is read, so there are no other sources whose parameter sets could differ.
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

// Sources come from the index only when all of them can be read that way and they match one
// another; otherwise the result is empty.
void TestContainerIndex::onlyMatchingSourcesFromTheIndex()
{
    const std::string a = path("bframes.mp4").toStdString();
    const std::string b = path("indexed-first.mp4").toStdString();
    const std::string late = path("late.mp4").toStdString();
    // The same file three times matches itself, so all three sources come from the index.
    const auto same = encoder::matchingSourcesFromIndex({a, a, a});
    QVERIFY(same.has_value());
    QCOMPARE(same->size(), size_t(3));
    // Another frame rate and sound rate, or an input read only by ffprobe: ffprobe reads all.
    QVERIFY(!encoder::matchingSourcesFromIndex({a, b}).has_value());
    QVERIFY(!encoder::matchingSourcesFromIndex({a, late}).has_value());
}

// Each row gives flat lists of (count, value) pairs that spanOfRuns turns into Mp4Track runs. The
// start and end are presentation times in ticks: decode time plus offset, minus mediaTime.
void TestContainerIndex::spanOfRuns_data()
{
    // Time tables as runs (count, duration), composition offsets as runs (count, offset): the
    // earliest start, the latest end and the count, worked out run by run, agree with the
    // samples walked one by one; tables that do not cover the samples give nothing.
    QTest::addColumn<QList<qint64>>("stts");
    QTest::addColumn<QList<qint64>>("ctts");
    QTest::addColumn<qint64>("samples");
    QTest::addColumn<qint64>("mediaTime");
    QTest::addColumn<qint64>("lastDuration"); // -1: as the table says
    QTest::addColumn<bool>("covered");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");

    using L = QList<qint64>;
    QTest::newRow("one run") << L{3, 10} << L{} << 3ll << 0ll << -1ll << true << 0ll << 30ll;
    // Decode times are 0, 10, 20 and 40 with durations 10, 10, 20 and 20. Only the first sample
    // has offset 20, so the times shown are 20, 10, 20 and 40, and the ends are 30, 20, 40 and 60:
    // the span is 10 to 60.
    QTest::newRow("offsets crossing the runs")
        << L{2, 10, 2, 20} << L{1, 20, 3, 0} << 4ll << 0ll << -1ll << true << 10ll << 60ll;
    // The offsets are 10, 30, 0 and 0, and the run of count 0 adds no sample. The times shown are
    // 10, 40, 20 and 30; minus mediaTime 10 they become 0, 30, 10 and 20, so the span is 0 to 40.
    QTest::newRow("reordered pictures, edit at the first shown")
        << L{4, 10} << L{1, 10, 1, 30, 0, 99, 2, 0} << 4ll << 10ll << -1ll << true << 0ll << 40ll;
    // The last sample would last 1000000 ticks by the table, but the given duration 10 replaces
    // it: it starts at 20 and ends at 30.
    QTest::newRow("last sample given another duration")
        << L{2, 10, 1, 1000000} << L{} << 3ll << 0ll << 10ll << true << 0ll << 30ll;
    // The override applies inside a run too: the third sample starts at 20 and lasts 1 tick, so
    // the end is 21.
    QTest::newRow("last of a long run given another duration")
        << L{3, 10} << L{3, 0} << 3ll << 0ll << 1ll << true << 0ll << 21ll;
    // The runs cover 2 samples while the track has 3; the ctts row does the same with its offsets.
    QTest::newRow("times short of the samples")
        << L{2, 10} << L{} << 3ll << 0ll << -1ll << false << 0ll << 0ll;
    QTest::newRow("offsets short of the samples")
        << L{3, 10} << L{1, 0} << 3ll << 0ll << -1ll << false << 0ll << 0ll;
    QTest::newRow("no samples") << L{} << L{} << 0ll << 0ll << -1ll << false << 0ll << 0ll;
    // Each run spans 0xffffffff times 0xffffffff ticks, just under 2^64, so the two runs together
    // exceed what 64 bits hold and no span may be given.
    QTest::newRow("times past what 64 bits hold")
        << L{0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff} << L{} << 0x1fffffffell << 0ll << -1ll
        << false << 0ll << 0ll;
}

// First checks presentationSpan against the expected row, then, when the table's own durations
// stand, walks the samples one by one with forEachSample and requires the same start, end and
// count.
void TestContainerIndex::spanOfRuns()
{
    QFETCH(QList<qint64>, stts);
    QFETCH(QList<qint64>, ctts);
    QFETCH(qint64, samples);
    QFETCH(qint64, mediaTime);
    QFETCH(qint64, lastDuration);
    QFETCH(bool, covered);
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    encoder::Mp4Track t;
    // The pairs are read two at a time; a trailing odd value would be ignored.
    for (qsizetype i = 0; i + 1 < stts.size(); i += 2)
        t.stts.emplace_back(uint64_t(stts[i]), uint64_t(stts[i + 1]));
    for (qsizetype i = 0; i + 1 < ctts.size(); i += 2)
        t.ctts.emplace_back(uint64_t(ctts[i]), ctts[i + 1]);
    t.sampleCount = uint64_t(samples);
    t.mediaTime = mediaTime;
    const std::optional<encoder::Mp4Span> span = encoder::presentationSpan(
        t, lastDuration < 0 ? std::nullopt : std::optional<uint64_t>(lastDuration));
    QCOMPARE(span.has_value(), covered);
    if (!covered)
        return;
    QCOMPARE(span->start, start);
    QCOMPARE(span->end, end);
    QCOMPARE(span->samples, uint64_t(samples));
    // The walk is given the track alone, without the override, so its figures agree only when no
    // last duration was given.
    if (lastDuration >= 0)
        return;
    int64_t first = INT64_MAX, last = INT64_MIN;
    uint64_t walked = 0;
    QVERIFY(encoder::forEachSample(t, [&](const encoder::Mp4Sample& s) {
        first = std::min(first, s.pts);
        last = std::max(last, s.pts + s.duration);
        ++walked;
    }));
    QCOMPARE(first, start);
    QCOMPARE(last, end);
    QCOMPARE(walked, uint64_t(samples));
}

void TestContainerIndex::damagedIndex_data()
{
    // Each clip (2 s, 30 fps) is damaged in its index or headers; the result is either a
    // refusal that names the file and says it is damaged, or a check, a conversion and a copy
    // join that give the length its packets support.
    QTest::addColumn<QString>("clip");
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<int>("track");
    QTest::addColumn<int>("sample");
    QTest::addColumn<quint32>("value");
    QTest::addColumn<double>("seconds"); // 0: refused

    const QString mp4 = QStringLiteral("damage-source.mp4");
    const QString avi = QStringLiteral("damage-source.avi");
    QTest::newRow("MP4, last picture said to last 2^31 ticks")
        << mp4 << Damage::SampleDuration << 0 << -1 << 0x80000000u << 2.0;
    QTest::newRow("MP4, last sound packet said to last 2^31 ticks")
        << mp4 << Damage::SampleDuration << 1 << -1 << 0x80000000u << 2.0;
    QTest::newRow("MP4, a picture in the middle said to last 2^30 ticks")
        << mp4 << Damage::SampleDuration << 0 << 30 << 0x40000000u << 0.0;
    QTest::newRow("AVI, picture time scale of 2^31-1 s per 1")
        << avi << Damage::AviRate << 0 << 0 << 0x7fffffffu << 0.0;
    QTest::newRow("AVI, main header's frame period of 1 s, the sound bears out the rate")
        << avi << Damage::AviFramePeriod << 0 << 0 << 1000000u << 2.0;
}

// Each row makes a damaged copy of a shared clip and checks the index reading and then three
// encoder runs: a join check, a conversion and a copy join. A refused clip must fail all three
// with exit code 1 and leave no output, while an accepted one must yield the expected length.
void TestContainerIndex::damagedIndex()
{
    QFETCH(QString, clip);
    QFETCH(Damage, damage);
    QFETCH(int, track);
    QFETCH(int, sample);
    QFETCH(quint32, value);
    QFETCH(double, seconds);
    // Rows give 0 seconds to mean the damaged file must be refused.
    const bool refused = seconds == 0;

    // The source clip is made by the first row that needs it and reused by the later rows of the
    // same container.
    if (!QFile::exists(path(clip))) {
        const QStringList codecs =
            clip.endsWith(".mp4")
                ? QStringList{"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"}
                : QStringList{"-c:v", "mpeg4", "-c:a", "libmp3lame"};
        const QString error =
            makeClip(m_dir.path(), {clip, "96x64", "30", 2.0, 44100, 1, 440, codecs, {}});
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    // The file name carries every damage parameter, so no two rows write to the same file.
    const QString file = path(QStringLiteral("damaged-%1-%2-%3-%4.%5")
                                  .arg(int(damage))
                                  .arg(track)
                                  .arg(sample)
                                  .arg(value)
                                  .arg(QFileInfo(clip).suffix()));
    const QByteArray bytes = damaged(readFile(path(clip)), damage, track, sample, value);
    QVERIFY(!bytes.isEmpty());
    QVERIFY(writeFile(file, bytes));

    // The index.
    const encoder::IndexReading read = encoder::readIndex(file.toStdString());
    if (refused) {
        // A refusal must both name damage and give no stream ends; either one alone fails the row.
        QVERIFY2(!read.damage.empty() && !read.ends, "the index took it as it stands");
    } else {
        QVERIFY2(read.damage.empty(), read.damage.c_str());
        QVERIFY(read.ends.has_value());
        // The longer of the picture and sound ends must be within 0.05 s of the expected length.
        // When a last sample is said to last 2^31 ticks, that means the damaged duration was not
        // taken as it stands.
        QVERIFY2(std::abs(std::max(read.ends->video, read.ends->audio) - seconds) < 0.05,
                 qPrintable(QStringLiteral("picture %1 s, sound %2 s")
                                .arg(read.ends->video)
                                .arg(read.ends->audio)));
    }

    // The check of a join, the conversion and the copy join, with the program's lines.
    const QString converted = path("damaged-converted.avi");
    const QString copied = path("damaged-copied.mkv");
    // Outputs from an earlier row are removed first, so the checks below for a refused file cannot
    // see stale files.
    QFile::remove(converted);
    QFile::remove(copied);
    const QList<QStringList> runs = {
        {file, "-o", path("joined.avi"), "-checkjoin", "scale=96:64"},
        {file, "-o", converted, "-oac", "mp3lame", "-ovc", "lavc", "-ofps", "30", "-vf",
         "scale=96:64"},
        {file, "-o", copied, "-ovc", "copy", "-oac", "copy"},
    };
    for (const QStringList& args : runs) {
        const BoundedRun r = runBounded(args);
        const QString what = args.join(' ') + ": " + r.err;
        QVERIFY2(r.ended, qPrintable("still running after a minute: " + what));
        if (refused) {
            QVERIFY2(r.exitCode == 1 && r.err.contains(QFileInfo(file).fileName()) &&
                         r.err.contains("damaged"),
                     qPrintable(what));
        } else {
            QVERIFY2(r.exitCode == 0, qPrintable(what));
        }
    }
    if (refused) {
        QVERIFY(!QFile::exists(converted));
        QVERIFY(!QFile::exists(copied));
        return;
    }
    const MediaFacts conversion = inspect(converted);
    const QString figures = QStringLiteral("converted: %1 pictures, picture %2 s, sound %3 s")
                                .arg(conversion.frames)
                                .arg(conversion.videoSeconds)
                                .arg(conversion.audioSeconds);
    // At 30 pictures a second, 2.0 s expects 60 pictures; 58 to 62 are accepted.
    QVERIFY2(std::abs(conversion.frames - seconds * 30) <= 2, qPrintable(figures));
    QVERIFY2(std::abs(conversion.videoSeconds - seconds) <= 0.07, qPrintable(figures));
    QVERIFY2(std::abs(conversion.audioSeconds - seconds) <= 0.1, qPrintable(figures));
    // The copy is only probed, not decoded, so its format duration is the measure, within 0.1 s.
    const MediaFacts copy = inspect(copied, false);
    QVERIFY2(std::abs(copy.formatDuration - seconds) <= 0.1,
             qPrintable(QStringLiteral("copied: %1 s").arg(copy.formatDuration)));
}

QTEST_GUILESS_MAIN(TestContainerIndex)
#include "tst_containerindex.moc"
