// Footage as people have it, through the built encoder: recordings of minutes (tiny frames keep
// them cheap), phone clips with a variable frame rate, and DVD-style MPEG-2 program streams
// with B-frames, on the conversion road and the copy road. Each output is checked against its
// inputs by ffprobe and ffmpeg alone: its pictures counted, its length, its sound against its
// pictures at the end, and its first and last pictures.

#include "EncoderClips.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace encodertest;

namespace {

QByteArray runTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForStarted(30000) || !p.waitForFinished(300000) ||
        p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput();
}

// What the packets of a file hold, read by ffprobe with the times it works out for packets
// that carry none.
struct Streams
{
    long pictures = 0;
    double videoStart = 0;
    double videoEnd = -1; // the end of the last picture
    double audioEnd = -1;
    double length() const { return videoEnd - videoStart; }
};

Streams streamsOf(const QString& path)
{
    const QByteArray csv = runTool(QStringLiteral("ffprobe"),
                                   {"-v", "error", "-fflags", "+genpts", "-show_entries",
                                    "packet=codec_type,pts_time,duration_time:format=start_time",
                                    "-of", "csv=p=0", path});
    Streams s;
    double videoStart = INFINITY;
    double origin = 0;
    for (const QByteArray& line : csv.split('\n')) {
        const QList<QByteArray> f = line.split(',');
        if (f.size() == 1 && !f[0].trimmed().isEmpty()) {
            // The file's start time, after the packets: where a player's timeline begins.
            origin = f[0].toDouble();
            continue;
        }
        if (f.size() < 3)
            continue;
        bool ok = false;
        const double pts = f[1].toDouble(&ok);
        if (!ok)
            continue;
        const double end = pts + std::max(0.0, f[2].toDouble());
        if (f[0] == "video") {
            ++s.pictures;
            videoStart = std::min(videoStart, pts);
            s.videoEnd = std::max(s.videoEnd, end);
        } else if (f[0] == "audio") {
            s.audioEnd = std::max(s.audioEnd, end);
        }
    }
    s.videoStart = std::isfinite(videoStart) ? videoStart : 0;
    s.videoEnd -= origin;
    if (s.audioEnd > 0)
        s.audioEnd -= origin;
    s.videoStart -= origin;
    return s;
}

// The first or the last picture of a file as 8-bit grey, scaled to a small common size so
// that the pictures of a converted file compare with its input's.
QByteArray pictureOf(const QString& path, bool last)
{
    QStringList args{"-nostdin", "-v", "error"};
    if (last)
        args << "-sseof"
             << "-1.5";
    args << "-i" << path;
    if (!last)
        args << "-frames:v"
             << "1";
    args << "-vf"
         << "scale=32:32,format=gray"
         << "-f"
         << "rawvideo"
         << "-";
    const QByteArray all = runTool(QStringLiteral("ffmpeg"), args);
    return all.size() >= 32 * 32 ? all.right(32 * 32) : QByteArray();
}

double meanDifference(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size() || a.isEmpty())
        return 255;
    double sum = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        sum += std::abs(int(uchar(a[i])) - int(uchar(b[i])));
    return sum / double(a.size());
}

// An H.264 clip with AAC sound from FFmpeg's test pictures.
QStringList h264Clip(double seconds, const QString& size, int rate, int gop, int sampleRate)
{
    return {"-f",      "lavfi",
            "-i",      QStringLiteral("testsrc2=s=%1:r=%2:d=%3").arg(size).arg(rate).arg(seconds),
            "-f",      "lavfi",
            "-i",      QStringLiteral("sine=f=440:r=%1:d=%2").arg(sampleRate).arg(seconds),
            "-ac",     "1",
            "-c:v",    "libx264",
            "-preset", "ultrafast",
            "-g",      QString::number(gop),
            "-c:a",    "aac",
            "-b:a",    "24k"};
}

} // namespace

class TestLongFootage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void copyJoin_data();
    void copyJoin();
    void conversion_data();
    void conversion();

private:
    QString clip(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

void TestLongFootage::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Each clip is joined with a copy of itself: the first picture of a join is the first
    // input's first, the last the second input's last.
    const QList<std::pair<QString, QStringList>> clips = {
        // Five minutes, every picture a keyframe, and with a keyframe every two seconds.
        {"key1.mkv", h264Clip(300, "96x64", 30, 1, 48000)},
        {"gop1.mkv", h264Clip(300, "96x64", 30, 60, 48000)},
        // Twenty minutes, smaller still.
        {"long1.mkv", h264Clip(1200, "32x32", 10, 50, 16000)},
        // A phone's variable frame rate: nominally 30 fps, every fifth picture left out and
        // the others a little early or late.
        {"vfr1.mp4",
         {"-f",
          "lavfi",
          "-i",
          "testsrc2=s=96x64:r=30:d=8",
          "-f",
          "lavfi",
          "-i",
          "sine=f=440:r=48000:d=8",
          "-ac",
          "1",
          "-vf",
          "select='not(eq(mod(n\\,5)\\,4))',settb=1/90000,"
          "setpts='(N+floor(N/4))/30/TB+mod(N\\,3)*0.004/TB'",
          "-vsync",
          "vfr",
          "-c:v",
          "libx264",
          "-preset",
          "ultrafast",
          "-bf",
          "2",
          "-c:a",
          "aac",
          "-b:a",
          "24k",
          "-video_track_timescale",
          "90000"}},
    };
    for (const auto& [name, args] : clips) {
        QVERIFY2(runFfmpeg(args + QStringList{clip(name)}).isEmpty(), qPrintable(name));
        QString copy = name;
        QVERIFY(QFile::copy(clip(name), clip(copy.replace('1', '2'))));
    }

    // DVD-style MPEG-2 with B-frames; pictures this small share the packets of the file, so
    // most carry no time of their own.
    QVERIFY(runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=96x64:r=30000/1001:d=10", "-f", "lavfi",
                       "-i", "sine=f=440:r=48000:d=10", "-c:v", "mpeg2video", "-g", "15", "-bf",
                       "2", "-c:a", "mp2", "-f", "vob", clip("ntsc.vob")})
                .isEmpty());
    QVERIFY(runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=96x64:r=25:d=10", "-f", "lavfi", "-i",
                       "sine=f=440:r=48000:d=10", "-c:v", "mpeg2video", "-g", "12", "-bf", "2",
                       "-c:a", "mp2", "-f", "mpeg", clip("pal.mpg")})
                .isEmpty());
}

void TestLongFootage::copyJoin_data()
{
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QString>("output");

    const QStringList extensions{"mkv", "mp4"};
    for (const QString& ext : extensions) {
        QTest::addRow("5 min, all keyframes, into %s", qPrintable(ext))
            << QStringList{"key1.mkv", "key2.mkv"} << ext;
        QTest::addRow("5 min, keyframe every 2 s, into %s", qPrintable(ext))
            << QStringList{"gop1.mkv", "gop2.mkv"} << ext;
        QTest::addRow("variable rate into %s", qPrintable(ext))
            << QStringList{"vfr1.mp4", "vfr2.mp4"} << ext;
    }
    QTest::addRow("20 min into mkv") << QStringList{"long1.mkv", "long2.mkv"} << "mkv";
    QTest::addRow("variable rate alone into mkv") << QStringList{"vfr1.mp4"} << "mkv";
}

void TestLongFootage::copyJoin()
{
    QFETCH(QStringList, inputs);
    QFETCH(QString, output);
    QStringList args;
    long pictures = 0;
    double length = 0;
    for (const QString& name : inputs) {
        args << clip(name);
        const Streams in = streamsOf(clip(name));
        pictures += in.pictures;
        length += in.length();
    }
    const QString out = m_dir.filePath(QStringLiteral("copied.") + output);
    QFile::remove(out);
    const RunResult run = runEncoder(args + QStringList{"-ovc", "copy", "-oac", "copy", "-o", out});
    QVERIFY2(run.exitCode == 0 && !run.crashed, run.err.constData());

    const Streams written = streamsOf(out);
    QCOMPARE(written.pictures, pictures);
    QVERIFY2(
        std::abs(written.length() - length) < 0.04,
        qPrintable(
            QStringLiteral("%1 s where the inputs hold %2 s").arg(written.length()).arg(length)));
    QVERIFY2(std::abs(written.audioEnd - written.videoEnd) < 0.05,
             qPrintable(QStringLiteral("sound ends at %1 s, pictures at %2 s")
                            .arg(written.audioEnd)
                            .arg(written.videoEnd)));
    // The pictures are copied: the first and the last are the inputs' own.
    QCOMPARE(pictureOf(out, false), pictureOf(clip(inputs.first()), false));
    QCOMPARE(pictureOf(out, true), pictureOf(clip(inputs.last()), true));
}

void TestLongFootage::conversion_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");

    QTest::newRow("5 min, keyframe every 2 s") << "gop2.mkv"
                                               << "avi";
    QTest::newRow("20 min") << "long1.mkv"
                            << "avi";
    QTest::newRow("variable rate into avi") << "vfr1.mp4"
                                            << "avi";
    QTest::newRow("variable rate into mp4") << "vfr2.mp4"
                                            << "mp4";
    QTest::newRow("variable rate into mkv") << "vfr1.mp4"
                                            << "mkv";
    QTest::newRow("DVD program stream (vob)") << "ntsc.vob"
                                              << "avi";
    QTest::newRow("MPEG program stream (mpeg)") << "pal.mpg"
                                                << "avi";
}

void TestLongFootage::conversion()
{
    QFETCH(QString, input);
    QFETCH(QString, output);
    const Streams in = streamsOf(clip(input));
    const QString out = m_dir.filePath(QStringLiteral("converted.") + output);
    QFile::remove(out);
    // The program's conversion line; the output's frame is the input's.
    const RunResult run =
        runEncoder({clip(input), "-o", out, "-oac", "mp3lame", "-ovc", "lavc", "-ofps", "30"});
    QVERIFY2(run.exitCode == 0 && !run.crashed, run.err.constData());

    const Streams written = streamsOf(out);
    // A conversion lasts from the input's start to the end of its pictures.
    const long planned = std::lround(in.videoEnd * 30);
    QVERIFY2(std::labs(written.pictures - planned) <= 1,
             qPrintable(QStringLiteral("%1 pictures where %2 s of input give %3")
                            .arg(written.pictures)
                            .arg(in.videoEnd)
                            .arg(planned)));
    // The pictures last the input's length to the nearest output frame (a container may
    // start them a little late, after its sound's priming).
    QVERIFY2(std::abs(written.length() - in.videoEnd) < 0.5 / 30 + 0.002,
             qPrintable(QStringLiteral("%1 s where the input holds %2 s")
                            .arg(written.length())
                            .arg(in.videoEnd)));
    // MP3 in AVI carries its encoder's priming, up to two of its frames, as sound.
    const MediaFacts facts = inspect(out, false);
    const double priming = facts.audioCodec == "mp3" && facts.sampleRate > 0
                               ? 2.0 * (facts.sampleRate >= 32000 ? 1152 : 576) / facts.sampleRate
                               : 0.0;
    QVERIFY2(std::abs(written.audioEnd - written.videoEnd) < 0.05 + priming,
             qPrintable(QStringLiteral("sound ends at %1 s, pictures at %2 s")
                            .arg(written.audioEnd)
                            .arg(written.videoEnd)));
    // Encoded again: the first and last pictures are near the input's.
    QVERIFY(meanDifference(pictureOf(out, false), pictureOf(clip(input), false)) < 10);
    QVERIFY(meanDifference(pictureOf(out, true), pictureOf(clip(input), true)) < 10);
}

QTEST_GUILESS_MAIN(TestLongFootage)
#include "tst_longfootage.moc"
