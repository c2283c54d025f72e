// Joins without re-encoding ("-ovc copy -oac copy"), through the built encoder on clips made
// by ffmpeg here: the verdict for inputs that differ in one field, and the seams, chapters and
// pictures of copy joins.

#include "EncoderClips.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>

using namespace encodertest;

namespace {

// Each clip's sound is silent but for a short burst at its very start, so that a seam shows in
// the joined sound as the onset of a burst.
QStringList clipArgs(double seconds, const QString& size, const QString& rate,
                     const QStringList& video, const QStringList& audio)
{
    QStringList args{"-f", "lavfi", "-i",
                     QStringLiteral("testsrc2=s=%1:r=%2:d=%3").arg(size, rate).arg(seconds)};
    if (!audio.isEmpty())
        args << "-f"
             << "lavfi"
             << "-i"
             << QStringLiteral("aevalsrc=if(lt(t\\,0.01)\\,0.8*sin(2*PI*1000*t)\\,0):s=48000:d=%1")
                    .arg(seconds);
    args << "-c:v"
         << "libx264"
         << "-preset"
         << "veryfast"
         << "-level"
         << "3.0"
         << "-g"
         << "15" << video;
    if (!audio.isEmpty())
        args << "-c:a"
             << "aac"
             << "-ac"
             << "2" << audio;
    return args;
}

QString probe(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), QStringList{"-v", "error"} + args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Where a stream's packets start and end on the file's timeline. Times missing from packets of
// MPEG streams and AVI are worked out as a player does.
std::pair<double, double> streamSpan(const QString& file, const QString& stream)
{
    const QStringList lines =
        probe({"-fflags", "+genpts", "-select_streams", stream, "-show_entries",
               "packet=pts_time,duration_time", "-of", "csv=p=0", file})
            .split('\n', Qt::SkipEmptyParts);
    double first = 1e9;
    double end = -1;
    for (const QString& line : lines) {
        const QStringList f = line.split(',');
        if (f.size() < 2)
            continue;
        first = std::min(first, f[0].toDouble());
        end = std::max(end, f[0].toDouble() + f[1].toDouble());
    }
    return {first, end};
}

// Seconds of pictures in a file: the end of its last picture from its first.
double pictureSeconds(const QString& file)
{
    const auto [first, end] = streamSpan(file, QStringLiteral("v:0"));
    return end - first;
}

// How far the sound is ahead of the pictures: the start of the pictures from that of the sound
// (its start as decoded, after any priming the file says to skip).
double soundLead(const QString& file)
{
    const double sound = probe({"-fflags", "+genpts", "-select_streams", "a:0", "-show_entries",
                                "stream=start_time", "-of", "csv=p=0", file})
                             .toDouble();
    return streamSpan(file, QStringLiteral("v:0")).first - sound;
}

int pictureCount(const QString& file)
{
    return probe({"-select_streams", "v:0", "-count_packets", "-show_entries",
                  "stream=nb_read_packets", "-of", "csv=p=0", file})
        .toInt();
}

// Onsets of the sound bursts in the decoded sound (seconds), as a player times the sound.
QList<double> burstOnsets(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {"-nostdin", "-v", "error", "-i", file, "-map", "0:a:0", "-af",
             "aresample=async=1:first_pts=0", "-ac", "1", "-ar", "48000", "-f", "s16le", "-"});
    p.waitForFinished(60000);
    const QByteArray pcm = p.readAllStandardOutput();
    const auto* samples = reinterpret_cast<const qint16*>(pcm.constData());
    const qsizetype n = pcm.size() / 2;
    QList<double> onsets;
    qsizetype quietSince = -100000;
    for (qsizetype i = 0; i < n; ++i) {
        if (std::abs(samples[i]) > 3000) {
            if (i - quietSince > 48000 / 5)
                onsets << double(i) / 48000.0;
            quietSince = i;
        }
    }
    return onsets;
}

QByteArray pictureGrey(const QString& file, int index)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-i", file, "-vf",
                                       QStringLiteral("select=eq(n\\,%1)").arg(index), "-frames:v",
                                       "1", "-pix_fmt", "gray", "-f", "rawvideo", "-"});
    p.waitForFinished(60000);
    return p.readAllStandardOutput();
}

QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A picture-only clip whose every keyframe carries its parameter sets (as broadcast and some
// cameras' streams do).
QStringList inBandArgs(const QString& size)
{
    return {"-f",           "lavfi",
            "-i",           "testsrc2=s=" + size + ":r=30:d=1",
            "-c:v",         "libx264",
            "-preset",      "ultrafast",
            "-x264-params", "repeat-headers=1",
            "-an"};
}

// `pictures` with the header of `described`: its sample description (avcC) and the frame size
// in its sample entry and track header copied over, a few bytes in all; its pictures, with
// their own parameter sets, are left as they are. Empty when the two cannot be so matched.
QByteArray withHeaderOf(const QByteArray& described, QByteArray pictures)
{
    const auto boxAt = [](const QByteArray& d, const char* type, qsizetype from = 0) {
        return d.indexOf(type, from);
    };
    const auto sizeAt = [](const QByteArray& d, qsizetype type) {
        return qFromBigEndian<quint32>(d.constData() + type - 4);
    };
    const qsizetype a = boxAt(described, "avcC");
    const qsizetype b = boxAt(pictures, "avcC");
    if (a < 4 || b < 4 || sizeAt(described, a) != sizeAt(pictures, b))
        return {};
    pictures.replace(b, sizeAt(pictures, b) - 4, described.mid(a, sizeAt(described, a) - 4));
    // The frame size: in the sample entry 24 bytes after its type, in the track header 80.
    const qsizetype entryA = boxAt(described, "avc1", boxAt(described, "stsd"));
    const qsizetype entryB = boxAt(pictures, "avc1", boxAt(pictures, "stsd"));
    pictures.replace(entryB + 28, 4, described.mid(entryA + 28, 4));
    const qsizetype trackA = boxAt(described, "tkhd");
    const qsizetype trackB = boxAt(pictures, "tkhd");
    pictures.replace(trackB + 80, 8, described.mid(trackA + 80, 8));
    return pictures;
}

// The chapters' titles as a player reads them, whatever they hold.
QStringList chapterTitles(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            {"-v", "error", "-show_entries", "chapter_tags=title", "-of", "json", file});
    p.waitForFinished(60000);
    QStringList titles;
    const QJsonArray chapters =
        QJsonDocument::fromJson(p.readAllStandardOutput()).object().value("chapters").toArray();
    for (const QJsonValue& c : chapters)
        titles << c.toObject().value("tags").toObject().value("title").toString();
    return titles;
}

} // namespace

class TestCopyJoin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void verdict_data();
    void verdict();
    void seams_data();
    void seams();
    void reencodingJoinHasChapters();
    void oddInputs_data();
    void oddInputs();
    void longDropList();
    void manyInputs();
    void recordingTimeOnBothRoads();

private:
    QString make(const QString& name, const QStringList& args);
    QString path(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

QString TestCopyJoin::make(const QString& name, const QStringList& args)
{
    if (QFileInfo::exists(path(name)))
        return path(name);
    const QString error = runFfmpeg(args + QStringList{path(name)});
    if (!error.isEmpty())
        qWarning("%s: %s", qPrintable(name), qPrintable(error));
    return path(name);
}

void TestCopyJoin::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QFileInfo(encoderPath()).isExecutable());
}

void TestCopyJoin::verdict_data()
{
    QTest::addColumn<QStringList>("args"); // the odd clip's recipe
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("words"); // what the verdict names

    const QStringList aac{"-b:a", "128k"};
    QTest::newRow("matching") << clipArgs(1, "320x240", "30", {}, aac) << 0
                              << "without re-encoding";
    QTest::newRow("codec") << QStringList{"-f",   "lavfi", "-i", "testsrc2=s=320x240:r=30:d=1",
                                          "-c:v", "mpeg4", "-an"}
                           << 1 << "is mpeg4 video";
    QTest::newRow("size") << clipArgs(1, "352x288", "30", {}, aac) << 1
                          << "is 352x288; the video before it is 320x240";
    QTest::newRow("profile") << clipArgs(1, "320x240", "30", {"-profile:v", "main"}, aac) << 1
                             << "profile Main";
    QTest::newRow("sample aspect")
        << clipArgs(1, "320x240", "30", {"-vf", "setsar=4/3"}, aac) << 1 << "sample aspect 4:3";
    QTest::newRow("pixel format") << clipArgs(1, "320x240", "30", {"-pix_fmt", "yuvj420p"}, aac)
                                  << 1 << "pixel format yuvj420p";
    QTest::newRow("frame rate") << clipArgs(1, "320x240", "25", {}, aac) << 1 << "frame rate 25/1";
    QTest::newRow("parameter sets")
        << clipArgs(1, "320x240", "30", {"-crf", "40"}, aac) << 1 << "parameter sets";
    QTest::newRow("sound rate") << clipArgs(1, "320x240", "30", {}, {"-ar", "44100"}) << 0
                                << "sample rate 44100 Hz";
    QTest::newRow("channels") << clipArgs(1, "320x240", "30", {}, {"-ac", "1"}) << 0
                              << "channel layout mono";
    QTest::newRow("no sound") << clipArgs(1, "320x240", "30", {}, {}) << 0 << "has no sound";
}

void TestCopyJoin::verdict()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, words);
    const QString first = make("first.mp4", clipArgs(1, "320x240", "30", {}, {"-b:a", "128k"}));
    const QString odd =
        make(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_') + ".mp4", args);
    const QString output = path("verdict.mp4");
    const RunResult r = runEncoder(
        {first, odd, "-o", output, "-ovc", "copy", "-oac", "copy", "-checkjoin", "scale=320:240"});
    const QString said = QString::fromUtf8(status == 0 ? r.out : r.err);
    QCOMPARE(r.exitCode, status);
    QVERIFY2(said.contains(words), qPrintable(said));
    if (status != 0)
        QVERIFY2(said.contains(QFileInfo(odd).fileName()), qPrintable(said));
    QVERIFY(!QFileInfo::exists(output));
}

void TestCopyJoin::seams_data()
{
    QTest::addColumn<QString>("kind");      // the clips' codecs and container
    QTest::addColumn<QStringList>("extra"); // added to every clip's recipe
    QTest::addColumn<QString>("extension");

    QTest::newRow("matching mp4") << "mp4" << QStringList{"-bf", "2"} << "mp4";
    QTest::newRow("matching mkv") << "mp4" << QStringList{"-bf", "2"} << "mkv";
    QTest::newRow("variable rate")
        << "mp4" << QStringList{"-vf", "setpts=(N/30+0.01*mod(N\\,3))/TB", "-fps_mode", "vfr"}
        << "mp4";
    QTest::newRow("late start") << "mp4" << QStringList{"-output_ts_offset", "10"} << "mp4";
    // Older cameras' files: MPEG-4 Part 2 with B-frames and MP3 sound in AVI, MPEG-2
    // with MPEG audio in a program stream.
    QTest::newRow("avi into mkv") << "avi" << QStringList() << "mkv";
    QTest::newRow("mpeg-ps into mkv") << "mpg" << QStringList() << "mkv";
}

void TestCopyJoin::seams()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, extra);
    QFETCH(QString, extension);
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
    QStringList inputs;
    const double lengths[] = {1.0, 1.3, 0.9};
    for (int i = 0; i < 3; ++i) {
        QStringList args = clipArgs(lengths[i], "320x240", "30", {}, {"-b:a", "128k"});
        // The same pictures and sound, encoded as those cameras did.
        const QStringList sources = args.mid(0, args.indexOf("-c:v"));
        if (kind == "avi")
            args = sources + QStringList{"-r",   "25",   "-c:v", "mpeg4", "-vtag",
                                         "XVID", "-bf",  "2",    "-c:a",  "libmp3lame",
                                         "-b:a", "128k", "-ar",  "48000"};
        else if (kind == "mpg")
            args = sources + QStringList{"-r", "25",   "-c:v", "mpeg2video", "-bf",  "2",  "-g",
                                         "12", "-c:a", "mp2",  "-b:a",       "192k", "-f", "vob"};
        args << extra;
        inputs << make(QStringLiteral("%1-%2.%3").arg(tag).arg(i).arg(kind), args);
    }
    const QString output = path(tag + "-joined." + extension);
    const RunResult r =
        runEncoder(inputs + QStringList{"-o", output, "-ovc", "copy", "-oac", "copy"});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QVERIFY(r.out.contains("Pos:"));

    // Every picture is there, and the whole file decodes without a word of error.
    int frames = 0;
    QList<double> seams{0.0};
    for (const QString& input : inputs) {
        frames += pictureCount(input);
        seams << seams.last() + pictureSeconds(input);
    }
    QCOMPARE(pictureCount(output), frames);
    QCOMPARE(runFfmpeg({"-i", output, "-f", "null", "-"}), QString());

    // The sound of each input starts at its seam as it starts against the input's own
    // pictures, within a sound frame, without drifting.
    const double soundFrame = 1024.0 / 48000.0;
    const QList<double> onsets = burstOnsets(output);
    QCOMPARE(onsets.size(), 3);
    const double lead = soundLead(output);
    double least = 1e9;
    double most = -1e9;
    for (int i = 0; i < 3; ++i) {
        const double own = burstOnsets(inputs[i]).value(0) - soundLead(inputs[i]);
        const double offset = onsets[i] - lead - seams[i] - own;
        QVERIFY2(std::abs(offset) <= soundFrame, qPrintable(QString::number(offset)));
        least = std::min(least, offset);
        most = std::max(most, offset);
    }
    QVERIFY2(most - least <= 0.005, qPrintable(QString::number(most - least)));

    // A chapter per input, named after it, at its seam.
    const QStringList chapters =
        probe({"-show_entries", "chapter=start_time:chapter_tags=title", "-of", "csv=p=0", output})
            .split('\n', Qt::SkipEmptyParts);
    QCOMPARE(chapters.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QStringList f = chapters[i].split(',');
        QCOMPARE(f.value(1), QFileInfo(inputs[i]).completeBaseName());
        QVERIFY(std::abs(f.value(0).toDouble() - seams[i]) <= 1.0 / 30);
    }

    // The pictures are the inputs' own: the first one after a seam is the next input's first.
    const int afterSeam = pictureCount(inputs[0]);
    const QByteArray joined = pictureGrey(output, afterSeam);
    QVERIFY(!joined.isEmpty());
    QCOMPARE(joined, pictureGrey(inputs[1], 0));
}

void TestCopyJoin::reencodingJoinHasChapters()
{
    const QString a = make("re-a.mp4", clipArgs(1, "320x240", "30", {}, {"-b:a", "128k"}));
    const QString b = make("re-b.mp4", clipArgs(1.5, "320x240", "30", {}, {"-b:a", "128k"}));
    const QString output = path("reencoded.mp4");
    const RunResult r =
        runEncoder({a, b, "-o", output, "-ovc", "lavc", "-lavcopts", "vcodec=h264:acodec=aac",
                    "-oac", "lavc", "-chapters", "/Beach; day=1/Dinner"});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const QString chapters =
        probe({"-show_entries", "chapter=start_time:chapter_tags=title", "-of", "csv=p=0", output});
    QCOMPARE(chapters, QStringLiteral("0.000000,Beach; day=1\n1.000000,Dinner"));
}

// The output is dated as the earliest input, whichever road it takes: copied, encoded in one
// run, or converted part by part to AVI first and joined from the parts.
void TestCopyJoin::recordingTimeOnBothRoads()
{
    const QStringList later{"-b:a", "128k", "-metadata", "creation_time=2022-08-01T10:00:00Z"};
    const QStringList earlier{"-b:a", "128k", "-metadata", "creation_time=2022-07-31T09:30:00Z"};
    const QString a = make("dated-a.mp4", clipArgs(1, "320x240", "30", {}, later));
    const QString b = make("dated-b.mp4", clipArgs(1, "320x240", "30", {}, earlier));
    const QString expected = QStringLiteral("2022-07-31T09:30:00.000000Z");
    const auto dateOf = [](const QString& file) {
        return probe({"-show_entries", "format_tags=creation_time", "-of", "csv=p=0", file});
    };

    const QString copied = path("dated-copy.mkv");
    RunResult r = runEncoder({a, b, "-o", copied, "-ovc", "copy", "-oac", "copy"});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QCOMPARE(dateOf(copied), expected);

    const QStringList encode{"-ovc", "lavc", "-lavcopts", "vcodec=h264:acodec=aac", "-oac", "lavc"};
    const QString encoded = path("dated-encoded.mp4");
    r = runEncoder(QStringList{a, b, "-o", encoded} + encode);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QCOMPARE(dateOf(encoded), expected);

    QStringList parts;
    for (const QString& input : {a, b}) {
        parts << path(QStringLiteral("dated-part%1.avi").arg(parts.size()));
        r = runEncoder({input, "-o", parts.last(), "-ovc", "lavc", "-oac", "mp3lame"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
    }
    const QString joined = path("dated-joined.mp4");
    r = runEncoder(parts + QStringList{"-o", joined} + encode);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QCOMPARE(dateOf(joined), expected);
}

// Inputs a copy join must not take for what they say, and names it must take as they are: a
// file whose pictures carry other parameter sets than its header (made from a clip of another
// size by copying the first clip's header over a few bytes of its own) is refused by name,
// wherever it stands; a name with a line break, a quote, a backslash or a carriage return
// joins as any other, and its chapter keeps the name whole.
void TestCopyJoin::oddInputs_data()
{
    // "plain" and "crafted" (the other clip's pictures under the plain clip's header) have no
    // sound; "clip" has, and so has a copy of it under an odd name.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("words"); // what the refusal says
    QTest::addColumn<QString>("sound"); // -oac: copied, or encoded (the graph reads the inputs)

    QTest::newRow("parameter sets in the pictures") << "plain"
                                                    << "crafted" << 1 << "codec settings"
                                                    << "copy";
    QTest::newRow("parameter sets in the first input's pictures")
        << "crafted"
        << "plain" << 1 << "codec settings"
        << "copy";
    QTest::newRow("line break in a name") << "clip"
                                          << "new\nline.mp4" << 0 << ""
                                          << "copy";
    QTest::newRow("quote, backslash and carriage return in a name")
        << "clip"
        << "it's a \\ back\rslash; #1=2.mp4" << 0 << ""
        << "copy";
    QTest::newRow("graph syntax and a line break in a name, sound encoded")
        << "clip"
        << "it's [a], b; c\\d:e\n.mp4" << 0 << ""
        << "mp3lame";
}

void TestCopyJoin::oddInputs()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, status);
    QFETCH(QString, words);
    QFETCH(QString, sound);
    const QString plain = make("inband-96x64.mp4", inBandArgs("96x64"));
    const QString other = make("inband-64x64.mp4", inBandArgs("64x64"));
    const QString crafted = path("inband-crafted.mp4");
    if (!QFileInfo::exists(crafted)) {
        const QByteArray bytes = withHeaderOf(contentOf(plain), contentOf(other));
        QVERIFY2(!bytes.isEmpty(), "the clips' descriptions differ in length");
        QFile f(crafted);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    }
    const QString clip = make("named.mp4", clipArgs(1, "96x64", "30", {}, {"-b:a", "64k"}));
    const auto input = [&](const QString& kind) {
        if (kind == "plain")
            return plain;
        if (kind == "crafted")
            return crafted;
        if (kind == "clip")
            return clip;
        const QString named = path(kind);
        QFile::remove(named);
        QFile::copy(clip, named);
        return named;
    };
    const QStringList inputs{input(first), input(second)};
    const QString output = path("odd.mp4");
    QFile::remove(output);
    const RunResult r =
        runEncoder(inputs + QStringList{"-o", output, "-ovc", "copy", "-oac", sound});
    QVERIFY2(r.exitCode == status, r.err.constData());
    if (status != 0) {
        const QString said = QString::fromUtf8(r.err);
        QVERIFY2(said.contains(words) && said.contains(QFileInfo(crafted).fileName()),
                 qPrintable(said));
        QVERIFY(!QFileInfo::exists(output));
        return;
    }
    QVERIFY2(r.err.isEmpty(), r.err.constData());
    QCOMPARE(pictureCount(output), pictureCount(inputs[0]) + pictureCount(inputs[1]));
    QCOMPARE(chapterTitles(output), QStringList({QFileInfo(inputs[0]).completeBaseName(),
                                                 QFileInfo(inputs[1]).completeBaseName()}));
}

// A clip whose sound runs on for minutes past its pictures, copied after another: its sound
// past the pictures is left out however many packets that is, and the join is whole.
void TestCopyJoin::longDropList()
{
    // MPEG audio: quick to make, and more packets a second than AAC; 10.2 s is a whole number
    // of its frames, so that the sound copied stays with the pictures.
    const auto clip = [&](const QString& name, double soundSeconds) {
        return make(name, {"-f", "lavfi", "-i", "testsrc2=s=32x32:r=30:d=10.2", "-f", "lavfi", "-i",
                           QStringLiteral("sine=r=48000:d=%1").arg(soundSeconds), "-c:v", "libx264",
                           "-preset", "ultrafast", "-c:a", "mp2", "-b:a", "64k"});
    };
    const QString ten = clip("ten.mp4", 10.2);
    const QString longSound = clip("long-sound.mp4", 250);
    const QString output = path("long-sound-joined.mkv");
    const RunResult r = runEncoder({ten, longSound, "-o", output, "-ovc", "copy", "-oac", "copy"});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QVERIFY2(r.out.contains("sound copied"), r.out.constData());
    QCOMPARE(pictureCount(output), 612);
    const auto [soundStart, soundEnd] = streamSpan(output, QStringLiteral("a:0"));
    QVERIFY2(std::abs(soundEnd - soundStart - 20.4) <= 0.05,
             qPrintable(QString::number(soundEnd - soundStart)));
}

// More inputs than any command line could name one by one: the lists of the pictures and of
// the sound are files, so the join is whole.
void TestCopyJoin::manyInputs()
{
    const QString clip = make("tiny.mp4", {"-f", "lavfi", "-i", "testsrc2=s=32x32:r=30:d=0.1", "-f",
                                           "lavfi", "-i", "sine=r=48000:d=0.1", "-c:v", "libx264",
                                           "-preset", "ultrafast", "-c:a", "aac", "-b:a", "16k"});
    constexpr int kInputs = 880;
    QStringList args;
    for (int i = 0; i < kInputs; ++i)
        args << clip;
    const QString output = path("many.mp4");
    const RunResult r =
        runEncoder(args + QStringList{"-o", output, "-ovc", "copy", "-oac", "copy"});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QVERIFY2(r.out.contains("sound copied"), r.out.constData());
    QCOMPARE(pictureCount(output), kInputs * pictureCount(clip));
}

QTEST_GUILESS_MAIN(TestCopyJoin)
#include "tst_copyjoin.moc"
