// The built encoder "asapi.dll" at work: conversions of every input format with the
// conversion stage's command line, joins with each shape of the join options, bad input,
// progress output, and stopping and killing it during a join.

#include "EncoderClips.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <unistd.h>

using namespace encodertest;

namespace {

// Pairs a recipe for makeClip with the picture rate the clip is made at, so that rateOf can tell
// checkFile how many distinct pictures each input can contribute to a join.
struct Clip
{
    ClipRecipe recipe;
    // The numeric form of the recipe's rate string, such as 29.97 for "30000/1001"; the two must
    // be kept in agreement by hand.
    double sourceRate; // pictures per second in the clip
};

// A copy of a.avi made in initTestCase under a name with quotes, blanks and non-ASCII letters, to
// check that such names reach the encoder and come back in its messages unchanged.
const QString kOddName = QStringLiteral("clip with 'quotes' \"and\" blanks ÄÖü.avi");

// Builds the eight clips afresh on every call, each with its own container and codecs; f.mov is
// given a sample rate and channel count of 0, which conversion_data treats as a clip without
// sound.
QList<Clip> clips()
{
    // Fills a ClipRecipe field by field; extra defaults to empty and carries container flags such
    // as "-f vob" that the codec list alone would not choose.
    auto recipe = [](QString file, QString size, QString rate, double seconds, int sampleRate,
                     int channels, int tone, QStringList codec, QStringList extra = {}) {
        ClipRecipe s;
        s.file = file;
        s.size = size;
        s.rate = rate;
        s.seconds = seconds;
        s.sampleRate = sampleRate;
        s.channels = channels;
        s.tone = tone;
        s.codecArgs = codec;
        s.extraArgs = extra;
        return s;
    };
    return {
        {recipe("a.avi", "320x240", "25", 2.0, 44100, 2, 440,
                {"-c:v", "mpeg4", "-c:a", "libmp3lame"}),
         25},
        {recipe("b.mpg", "352x288", "25", 1.5, 48000, 1, 550, {"-c:v", "mpeg1video", "-c:a", "mp2"},
                {"-f", "mpeg"}),
         25},
        {recipe("c.mpeg", "320x240", "30000/1001", 2.0, 48000, 2, 660,
                {"-c:v", "mpeg2video", "-c:a", "ac3"}, {"-f", "vob"}),
         29.97},
        {recipe("d.mp4", "240x180", "24", 2.0, 22050, 1, 770,
                {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"}, {"-vf", "setsar=4/3"}),
         24},
        {recipe("e.wmv", "176x144", "15", 1.2, 32000, 2, 880, {"-c:v", "wmv2", "-c:a", "wmav2"}),
         15},
        {recipe("f.mov", "160x120", "24", 2.0, 0, 0, 0, {"-c:v", "mpeg4"}), 24},
        {recipe("g.vob", "352x240", "30000/1001", 1.5, 48000, 2, 990,
                {"-c:v", "mpeg2video", "-c:a", "mp2"}, {"-f", "dvd"}),
         29.97},
        {recipe("h.asf", "176x144", "12", 1.0, 22050, 1, 330, {"-c:v", "msmpeg4", "-c:a", "wmav1"}),
         12},
    };
}

// Splits an option line at blanks and drops empty pieces, so a leading blank or a run of blanks
// such as "-oac pcm   " adds no empty argument; there is no quoting, so no value may contain a
// blank.
QStringList words(const QString& line)
{
    return line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Records written to standard output, in order.
QStringList records(const QByteArray& out)
{
    // Progress records are separated by carriage returns, so each piece between them is looked at
    // on its own.
    QStringList result;
    for (const QString& piece : QString::fromUtf8(out).split(QLatin1Char('\r'))) {
        // Taking the text from the last "Pos:" drops whatever came before it in the same piece,
        // such as the naming line and its newline in front of the first record.
        const qsizetype at = piece.lastIndexOf(QLatin1String("Pos:"));
        if (at >= 0)
            result << piece.mid(at);
    }
    return result;
}

double recordPosition(const QString& record)
{
    // Reads the position with one decimal, e.g. 12.3 from "Pos:  12.3s  369f ..."; a record that
    // does not match yields an empty capture, which converts to 0.
    static const QRegularExpression pos(QStringLiteral(R"(^Pos: *(\d+\.\d)s)"));
    return pos.match(record).captured(1).toDouble();
}

long recordFrames(const QString& record)
{
    // Reads the picture count after the position, e.g. 369 from "Pos:  12.3s  369f"; no match
    // gives 0, which startAndWaitForWork takes as no work done yet.
    static const QRegularExpression frames(QStringLiteral(R"(^Pos: *\d+\.\ds +(\d+)f)"));
    return frames.match(record).captured(1).toLong();
}

// Children of a process, from /proc.
QList<pid_t> childrenOf(pid_t pid)
{
    // This file lists the children of the process's main thread, separated by blanks; if it cannot
    // be opened, for instance because the process is gone, the list is empty.
    QFile f(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    QList<pid_t> result;
    if (!f.open(QIODevice::ReadOnly))
        return result;
    // Each piece is trimmed so that the trailing blank or newline yields no entry and no pid of 0.
    for (const QByteArray& w : f.readAll().split(' ')) {
        if (!w.trimmed().isEmpty())
            result << pid_t(w.trimmed().toInt());
    }
    return result;
}

QByteArray processName(pid_t pid)
{
    // The process name as the kernel keeps it; an unreadable file gives an empty name, which never
    // equals "ffmpeg".
    QFile f(QStringLiteral("/proc/%1/comm").arg(pid));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
}

// Running, or at least not yet a zombie.
bool alive(pid_t pid)
{
    // A process whose stat file cannot be opened has already been reaped and counts as not alive.
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = f.readAll();
    // The command name in parentheses may itself hold ')' or blanks, so the state letter is found
    // after the last ')': a blank, then the letter, where 'Z' is a zombie and 'X' a dead process.
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.size() > close + 2 && stat.at(close + 2) != 'Z' &&
           stat.at(close + 2) != 'X';
}

} // namespace

// Runs the built encoder through runEncoder and checks what it writes with inspect; every input
// and output lives in dir_, which lasts for the whole run, so conversions made in conversion() are
// reused by join() and progressOutput().
class TestEncoderBinary : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void conversion_data();
    void conversion();
    void join_data();
    void join();
    void progressOutput();
    void refused_data();
    void refused();
    void checkJoinWritesNothing_data();
    void checkJoinWritesNothing();
    void failureLeavesNoOutput();
    void earlyFailureKeepsExistingOutput();
    void stopSignals_data();
    void stopSignals();
    void sigkillLeavesNoFfmpeg();
    void runningPartIsKept();
    void readerGoneStops();

private:
    // Every relative name is resolved inside the temporary folder.
    QString path(const QString& name) const { return dir_.filePath(name); }
    // Runs one conversion and records its output in converted_ only on success.
    RunResult convert(const QString& clip);
    // Returns the clip's conversion, running it first when there is none yet; an empty string
    // means the conversion failed.
    QString converted(const QString& clip);
    // The container length measured in initTestCase; an unknown name gives 0.
    double lengthOf(const QString& clip) const { return lengths_.value(clip); }
    // The clip's own picture rate, or 25 for names outside clips().
    double rateOf(const QString& clip) const;
    // Builds the arguments of a join that takes long enough to be signalled in mid-run.
    QStringList slowJoin(const QString& output) const;
    // Checks one output against expected streams, and its lengths and picture counts against the
    // sum of its sources.
    void checkFile(const QString& file, const QStringList& sources, const QString& format,
                   const QString& videoCodec, const QString& audioCodec, int width, int height,
                   const QString& rate, int sampleRate, int channels, const QString& aspect);

    // Removed with its contents when the test object is destroyed.
    QTemporaryDir dir_;
    // Keyed by clip name; kOddName gets a.avi's length, since it is a copy of that file.
    QMap<QString, double> lengths_;
    // Clip name to the path of its successful conversion; a missing entry makes converted() try
    // again.
    QMap<QString, QString> converted_;
};

// Stops the whole run at once if the encoder is not executable, then makes the clips and the extra
// inputs that refused() and checkJoinWritesNothing() need.
void TestEncoderBinary::initTestCase()
{
    QVERIFY2(QFileInfo(encoderPath()).isExecutable(), qPrintable(encoderPath()));
    QVERIFY(dir_.isValid());
    for (const Clip& c : clips()) {
        const QString error = makeClip(dir_.path(), c.recipe);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Each clip must be readable and have a positive length, since that length is what
        // checkFile later expects of every join that uses it.
        const MediaFacts f = inspect(path(c.recipe.file), false);
        QVERIFY2(f.error.isEmpty() && f.formatDuration > 0, qPrintable(c.recipe.file));
        lengths_[c.recipe.file] = f.formatDuration;
    }
    // A clip with sound and no picture size, used for the rows that expect "has no picture".
    ClipRecipe sound;
    sound.file = "sound.mp3";
    sound.seconds = 1.0;
    sound.sampleRate = 44100;
    sound.codecArgs = {"-c:a", "libmp3lame"};
    QVERIFY(makeClip(dir_.path(), sound).isEmpty());
    // The odd-named copy shares a.avi's length, rate and sample rate.
    QVERIFY(QFile::copy(path("a.avi"), path(kOddName)));
    lengths_[kOddName] = lengths_.value("a.avi");
    // A zero-byte file for the "is empty" refusal.
    QFile empty(path("empty.avi"));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    // 64 KiB of pseudo-random bytes from xorshift steps on a fixed seed, so the file is the same
    // on every run; the expected messages accept either an unreadable file or one without a
    // picture.
    QFile noise(path("noise.avi"));
    QVERIFY(noise.open(QIODevice::WriteOnly));
    QByteArray bytes(64 * 1024, '\0');
    quint32 x = 2463534242u;
    for (char& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = char(x & 0xff);
    }
    noise.write(bytes);
    noise.close();
}

// Rebuilds clips() and searches it on each call; kOddName falls back to 25, which is also a.avi's
// rate.
double TestEncoderBinary::rateOf(const QString& clip) const
{
    for (const Clip& c : clips()) {
        if (c.recipe.file == clip)
            return c.sourceRate;
    }
    return 25;
}

// Converts the clip with the conversion stage's command line into a file kept for the joins.
RunResult TestEncoderBinary::convert(const QString& clip)
{
    // The odd-named clip gets an output with quotes and non-ASCII letters too; any other clip gets
    // "tmp_" plus its full name, e.g. "tmp_b.mpg.avi".
    const QString out = clip == kOddName ? path(QStringLiteral("out 'q' \"x\" ü.avi"))
                                         : path(QStringLiteral("tmp_%1.avi").arg(clip));
    // Removing the old output first means a file from an earlier run cannot pass the checks.
    QFile::remove(out);
    // The conversion stage's command line: mp3 sound, lavc video at 30 pictures per second, scaled
    // to 320x240, which conversion() then expects of the result.
    const RunResult r = runEncoder({path(clip), "-o", out, "-oac", "mp3lame", "-ovc", "lavc",
                                    "-ofps", "30", "-vf", "scale=320:240"});
    // The entry is dropped before being set again, so a failed conversion leaves none and join()
    // reports the failure instead of using a stale file.
    converted_.remove(clip);
    if (r.exitCode == 0)
        converted_[clip] = out;
    return r;
}

// A successful conversion runs at most once across all tests; a failed one is tried again on each
// call.
QString TestEncoderBinary::converted(const QString& clip)
{
    if (!converted_.contains(clip))
        convert(clip);
    return converted_.value(clip);
}

void TestEncoderBinary::checkFile(const QString& file, const QStringList& sources,
                                  const QString& format, const QString& videoCodec,
                                  const QString& audioCodec, int width, int height,
                                  const QString& rate, int sampleRate, int channels,
                                  const QString& aspect)
{
    const MediaFacts f = inspect(file);
    QVERIFY2(f.error.isEmpty(), qPrintable(f.error));
    QCOMPARE(f.formatName, format);
    QCOMPARE(f.videoCodec, videoCodec);
    QCOMPARE(f.audioCodec, audioCodec);
    QCOMPARE(f.width, width);
    QCOMPARE(f.height, height);
    QCOMPARE(f.frameRate, rate);
    QCOMPARE(f.sampleRate, sampleRate);
    QCOMPARE(f.channels, channels);
    QCOMPARE(f.displayAspect, aspect);

    // Both streams as long as the inputs together, within 0.1 s per input.
    double total = 0;
    double expectedDistinct = 0;
    const QStringList parts = rate.split(QLatin1Char('/'));
    // The expected rate is parsed as a fraction: "30000/1001" gives 29.97, and a string without
    // '/' takes 1 as its denominator.
    const double fps = parts.value(0).toDouble() / parts.value(1, QStringLiteral("1")).toDouble();
    for (const QString& s : sources) {
        total += lengthOf(s);
        // An output faster than its input repeats pictures, so each input adds its length times
        // the lower of the two rates; h.asf, 1.0 s at 12, adds 12 distinct pictures to a 30/1
        // join.
        expectedDistinct += lengthOf(s) * std::min(rateOf(s), fps);
    }
    // 0.1 s per input, e.g. 0.4 s for four inputs, which also allows 0.4 × 30 = 12 pictures either
    // way at 30/1.
    const double tolerance = 0.1 * sources.size();
    QVERIFY2(
        std::abs(f.videoSeconds - total) <= tolerance,
        qPrintable(QStringLiteral("picture %1 s, inputs %2 s").arg(f.videoSeconds).arg(total)));
    QVERIFY2(std::abs(f.audioSeconds - total) <= tolerance,
             qPrintable(QStringLiteral("sound %1 s, inputs %2 s").arg(f.audioSeconds).arg(total)));
    // A constant rate: as many pictures as the length asks for; and no frozen picture.
    QVERIFY2(std::abs(f.frames - total * fps) <= tolerance * fps,
             qPrintable(QStringLiteral("%1 frames for %2 s").arg(f.frames).arg(total)));
    // Only 80 % of the estimate is demanded, allowing for neighbouring pictures that come out
    // alike.
    QVERIFY2(f.distinctFrames >= 0.8 * expectedDistinct,
             qPrintable(QStringLiteral("%1 distinct frames, expected about %2")
                            .arg(f.distinctFrames)
                            .arg(expectedDistinct)));
}

// One row per clip and one for the odd name; the expected sample rate is the clip's own, and 44100
// for f.mov, which has no sound, and for the copy of a.avi.
void TestEncoderBinary::conversion_data()
{
    QTest::addColumn<QString>("clip");
    QTest::addColumn<int>("sampleRate"); // the input's own; 44100 for silence
    for (const Clip& c : clips())
        QTest::newRow(qPrintable(c.recipe.file))
            << c.recipe.file << (c.recipe.sampleRate > 0 ? c.recipe.sampleRate : 44100);
    QTest::newRow("odd file names") << kOddName << 44100;
}

// A conversion must end with status 0, without a crash, with nothing on standard error, and with
// an AVI of mpeg4 video and stereo mp3 sound at 320x240, 30/1 and 4:3.
void TestEncoderBinary::conversion()
{
    QFETCH(QString, clip);
    QFETCH(int, sampleRate);
    const RunResult r = convert(clip);
    QVERIFY2(r.exitCode == 0 && !r.crashed, r.err.constData());
    QVERIFY2(r.err.isEmpty(), r.err.constData());
    const QString out = converted(clip);
    // converted() here returns the path convert() has just recorded; standard output must start by
    // naming both files in double quotes.
    QVERIFY(r.out.startsWith("Converting \"" + path(clip).toUtf8() + "\" into \"" + out.toUtf8()));
    checkFile(out, {clip}, "avi", "mpeg4", "mp3", 320, 240, "30/1", sampleRate, 2, "4:3");
}

// Each row gives its options as one line, split by words() in join(); the leading blank in each
// row adds no argument.
void TestEncoderBinary::join_data()
{
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<bool>("raw"); // join the clips themselves, not their conversions
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("videoCodec");
    QTest::addColumn<QString>("audioCodec");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<int>("sampleRate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QString>("aspect");

    QTest::newRow("mp3 vbr into avi")
        << QStringList{"a.avi", "b.mpg", "c.mpeg", "d.mp4"} << false << "all.avi"
        << " -ovc lavc -lavcopts vcodec=mpeg4:vbitrate=800:mbd=2:autoaspect -oac mp3lame "
           "-lameopts vbr=2:q=6 -channels 2 -vf scale=320:240 -srate 44100"
        << "avi"
        << "mpeg4"
        << "mp3" << 320 << 240 << "30/1" << 44100 << 2 << "4:3";
    QTest::newRow("mp3 cbr into mp4, 16:9")
        << QStringList{"e.wmv", "f.mov", "g.vob", "h.asf"} << false << "all.mp4"
        << " -ovc lavc -lavcopts vcodec=mpeg4:vbitrate=600:mbd=2:aspect=16:9 -oac mp3lame "
           "-lameopts cbr:br=128 -channels 2 -vf scale=320:180 -srate 48000"
        << "mov,mp4,m4a,3gp,3g2,mj2"
        << "mpeg4"
        << "mp3" << 320 << 180 << "30/1" << 48000 << 2 << "16:9";
    QTest::newRow("pcm into mov")
        << QStringList{"a.avi", "f.mov", "e.wmv"} << false << "all.mov"
        << " -ovc lavc -lavcopts vcodec=mjpeg:vbitrate=1500:mbd=2:autoaspect -oac pcm   "
           "-channels 1 -vf scale=160:120 -srate 22050"
        << "mov,mp4,m4a,3gp,3g2,mj2"
        << "mjpeg"
        << "pcm_s16le" << 160 << 120 << "30/1" << 22050 << 1 << "4:3";
    QTest::newRow("lavc mp2 into mpg")
        << QStringList{"b.mpg", "c.mpeg", "g.vob"} << false << "all.mpg"
        << " -ovc lavc -lavcopts vcodec=mpeg2video:vbitrate=1000:mbd=2:aspect=4:3 -oac lavc "
           "-lavcopts acodec=mp2:abitrate=192 -channels 2 -vf scale=352:288 -srate 48000"
        << "mpeg"
        << "mpeg2video"
        << "mp2" << 352 << 288 << "30/1" << 48000 << 2 << "4:3";
    QTest::newRow("lavc ac3 into vob")
        << QStringList{"d.mp4", "h.asf"} << false << "all.vob"
        << " -ovc lavc -lavcopts vcodec=mpeg2video:vbitrate=2000:mbd=2:aspect=16:9 -oac lavc "
           "-lavcopts acodec=ac3:abitrate=192 -channels 2 -vf scale=352:240 -srate 48000"
        << "mpeg"
        << "mpeg2video"
        << "ac3" << 352 << 240 << "30/1" << 48000 << 2 << "16:9";
    // The options leave the bitrate, size and sample rate empty; the expected columns are the size
    // and sample rate the join must still end up with.
    QTest::newRow("no profile: empty values into wmv")
        << QStringList{"a.avi", "e.wmv"} << false << "all.wmv"
        << " -ovc lavc -lavcopts vcodec=mpeg4:vbitrate=:mbd=2:aspect=16:9 -oac lavc -lavcopts "
           "acodec=ac3:abitrate= -channels 2 -vf scale=: -srate "
        << "asf"
        << "mpeg4"
        << "ac3" << 320 << 240 << "30/1" << 44100 << 2 << "16:9";
    QTest::newRow("mp3 abr into flv")
        << QStringList{"c.mpeg", "h.asf"} << false << "all.flv"
        << " -ovc lavc -lavcopts vcodec=flv:vbitrate=400:mbd=2:autoaspect -oac mp3lame "
           "-lameopts abr:br=96 -channels 1 -vf scale=320:240 -srate 22050"
        << "flv"
        << "flv1"
        << "mp3" << 320 << 240 << "30/1" << 22050 << 1 << ""; // FLV keeps no aspect
    // The only row that joins the clips themselves, of different sizes, rates and containers; its
    // expected rate is 25/1 rather than the 30/1 of the conversions.
    QTest::newRow("every format as it is")
        << QStringList{"a.avi", "b.mpg", "c.mpeg", "d.mp4", "e.wmv", "f.mov", "g.vob", "h.asf"}
        << true << "raw.avi"
        << " -ovc lavc -lavcopts vcodec=mpeg4:vbitrate=800:mbd=2:autoaspect -oac mp3lame "
           "-lameopts vbr=2:q=6 -channels 2 -vf scale=320:240 -srate 44100"
        << "avi"
        << "mpeg4"
        << "mp3" << 320 << 240 << "25/1" << 44100 << 2 << "4:3";
    QTest::newRow("container FFmpeg guesses")
        << QStringList{"a.avi", "d.mp4"} << false << "all.mkv"
        << " -ovc lavc -lavcopts vcodec=h264:vbitrate=500:mbd=2:autoaspect -oac lavc -lavcopts "
           "acodec=aac:abitrate=96 -channels 2 -vf scale=320:240 -srate 44100"
        << "matroska,webm"
        << "h264"
        << "aac" << 320 << 240 << "30/1" << 44100 << 2 << "4:3";
    // An extension outside FFmpeg's list must still give an AVI.
    QTest::newRow("extension FFmpeg does not know: AVI")
        << QStringList{"e.wmv", "a.avi"} << false << "all.joined"
        << " -ovc lavc -lavcopts vcodec=mpeg4:vbitrate=500:mbd=2:autoaspect -oac mp3lame "
           "-lameopts vbr=2:q=6 -channels 2 -vf scale=320:240 -srate 44100"
        << "avi"
        << "mpeg4"
        << "mp3" << 320 << 240 << "30/1" << 44100 << 2 << "4:3";
}

// Builds the argument list from the row's inputs and options, runs the join, and hands the output
// to checkFile.
void TestEncoderBinary::join()
{
    QFETCH(QStringList, sources);
    QFETCH(bool, raw);
    QFETCH(QString, output);
    QFETCH(QString, options);
    QFETCH(QString, format);
    QFETCH(QString, videoCodec);
    QFETCH(QString, audioCodec);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, rate);
    QFETCH(int, sampleRate);
    QFETCH(int, channels);
    QFETCH(QString, aspect);

    QStringList args;
    for (const QString& s : sources) {
        // Each input is the clip itself when raw, else its conversion, which runs here if
        // conversion() has not made it.
        const QString input = raw ? path(s) : converted(s);
        QVERIFY2(!input.isEmpty(), qPrintable(QStringLiteral("conversion of %1 failed").arg(s)));
        args << input;
    }
    const QString out = path(output);
    // An output left by an earlier run would be overwritten or refused; removing it keeps the rows
    // independent.
    QFile::remove(out);
    args << "-o" << out << words(options);
    const RunResult r = runEncoder(args);
    QVERIFY2(r.exitCode == 0 && !r.crashed, r.err.constData());
    QVERIFY2(r.err.isEmpty(), r.err.constData());
    checkFile(out, sources, format, videoCodec, audioCodec, width, height, rate, sampleRate,
              channels, aspect);
}

// Joins three conversions and checks the shape of standard output: one naming line, then records
// separated by carriage returns, then one final line.
void TestEncoderBinary::progressOutput()
{
    const QString out = path("progress.avi");
    const RunResult r = runEncoder(
        {converted("a.avi"), converted("c.mpeg"), converted("f.mov"), "-o", out, "-ovc", "lavc",
         "-lavcopts", "vcodec=mpeg4:vbitrate=800:mbd=2:autoaspect", "-oac", "mp3lame", "-lameopts",
         "vbr=2:q=6", "-channels", "2", "-vf", "scale=320:240", "-srate", "44100"});
    QCOMPARE(r.exitCode, 0);
    const QString text = QString::fromUtf8(r.out);
    // A first line that names the run, before any record.
    QVERIFY(text.startsWith(QStringLiteral("Joining 3 files into \"%1\"").arg(out)));
    // The naming line is ended by a newline before the first record begins.
    QVERIFY(text.indexOf(QLatin1Char('\n')) < text.indexOf(QLatin1String("Pos:")));
    const QStringList recs = records(r.out);
    QVERIFY(recs.size() >= 2);
    // A record looks like "Pos:  12.3s  369f ( 45%)  87.21fps Trem:   0min   3mb", with the
    // percentage padded to three places.
    const QRegularExpression form(QStringLiteral(
        R"(^Pos: *\d+\.\ds +\d+f \( ?\d{1,3}%\) +\d+\.\d\dfps Trem: *\d+min +\d+mb$)"));
    // Starting below 0 lets the first record pass the check that positions never go back.
    double last = -1;
    for (const QString& rec : recs) {
        QVERIFY2(form.match(rec).hasMatch(), qPrintable(rec));
        QVERIFY2(recordPosition(rec) >= last, qPrintable(rec));
        last = recordPosition(rec);
    }
    // The position runs over the whole join; the final record says 100 %.
    const double total = lengthOf("a.avi") + lengthOf("c.mpeg") + lengthOf("f.mov");
    // The last position must come within 0.3 s of the three inputs' lengths together.
    QVERIFY2(std::abs(last - total) < 0.3, qPrintable(recs.last()));
    QVERIFY(recs.last().contains(QLatin1String("(100%)")));
    // The text must end with the written line and whatever follows the last " (" of the whole
    // text, so this passes only when that line is last and carries its own parenthesised tail.
    QVERIFY(text.endsWith(QStringLiteral("\nWritten to \"%1\"").arg(out) +
                          text.mid(text.lastIndexOf(QLatin1String(" ("))))); // one final line
    QVERIFY(text.endsWith(QLatin1Char('\n')));
}

// Each row names inputs under dir_, an output, the options and a regular expression for the one
// error line.
void TestEncoderBinary::refused_data()
{
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("message"); // regular expression

    // The conversion stage's options, for rows whose fault lies in the input rather than in the
    // options.
    const QString conversion = "-oac mp3lame -ovc lavc -ofps 30 -vf scale=320:240";
    QTest::newRow("missing input") << QStringList{"nothing here.avi"} << "o1.avi" << conversion
                                   << "^cannot find the input file \".*nothing here.avi\"$";
    QTest::newRow("missing input with an odd name")
        << QStringList{"gone 'x' \"y\" é.avi"} << "o2.avi" << conversion
        << "^cannot find the input file \".*gone 'x' \"y\" é.avi\"$";
    QTest::newRow("empty file") << QStringList{"empty.avi"} << "o3.avi" << conversion
                                << "^\".*empty.avi\" is empty$";
    QTest::newRow("random bytes")
        << QStringList{"noise.avi"} << "o4.avi" << conversion
        << "^(cannot read \".*noise.avi\": .+|\".*noise.avi\" has no picture)$";
    QTest::newRow("sound only") << QStringList{"sound.mp3"} << "o5.avi" << conversion
                                << "^\".*sound.mp3\" has no picture$";
    // Empty options; the bad input must be named even though a good one comes before it.
    QTest::newRow("bad input among good ones")
        << QStringList{"a.avi", "noise.avi", "e.wmv"} << "o6.avi"
        << ""
        << "^(cannot read \".*noise.avi\": .+|\".*noise.avi\" has no picture)$";
    QTest::newRow("output folder missing")
        << QStringList{"a.avi"} << "no such folder/o7.avi" << conversion
        << "^the output folder \".*no such folder\" does not exist$";
    QTest::newRow("codec the container cannot hold")
        << QStringList{"a.avi"} << "o8.mp4"
        << "-lavcopts vcodec=wmv2"
        << "^the MP4 container cannot hold wmv2 video; it holds .*$";
    QTest::newRow("value not a number") << QStringList{"a.avi"} << "o9.avi"
                                        << "-lavcopts vcodec=mpeg4:vbitrate=fast"
                                        << "^the video bitrate \\(vbitrate\\) needs a whole "
                                           "number, not \"fast\"$";
    QTest::newRow("unsupported option") << QStringList{"a.avi"} << "o10.avi"
                                        << "-ss 5"
                                        << "^unsupported option \"-ss\"$";
    QTest::newRow("frame size the codec refuses")
        << QStringList{"a.avi"} << "o11.avi"
        << "-lavcopts vcodec=h263 -vf scale=320:240"
        << "^h263 takes only the frame sizes .*, not 320x240$";
    // An absolute output, which refused() uses as it stands instead of placing it under dir_.
    QTest::newRow("output is a device") << QStringList{"a.avi"} << "/dev/null"
                                        << ""
                                        << "^\"/dev/null\" is not a regular file$";
    // The value holds a real carriage return; the expected message shows it as a backslash and
    // "r", which the regular expression matches with an escaped backslash.
    QTest::newRow("a value holding a carriage return, shown escaped")
        << QStringList{"a.avi"} << "o12.avi"
        << "-srate 44\r100"
        << "^the sample rate \\(-srate\\) needs a whole number, not \"44\\\\r100\"$";
    // The output resolves to the same path as the first input, which exists and must survive.
    QTest::newRow("output is an input") << QStringList{"a.avi", "e.wmv"} << "a.avi"
                                        << ""
                                        << "^the output file \".*a.avi\" is also an input$";
}

// A refusal must exit with 1, without a crash, with one line on standard error, no progress
// record, and no change to whether the output exists.
void TestEncoderBinary::refused()
{
    QFETCH(QStringList, inputs);
    QFETCH(QString, output);
    QFETCH(QString, options);
    QFETCH(QString, message);
    QStringList args;
    for (const QString& in : inputs)
        args << path(in);
    // Outputs starting with '/' are taken as given; all others are placed under dir_.
    const QString out = output.startsWith(QLatin1Char('/')) ? output : path(output);
    // Remembered so that an existing output such as a.avi must still exist and a missing one such
    // as o1.avi must still be missing.
    const bool existedBefore = QFileInfo::exists(out);
    args << "-o" << out << words(options);
    const RunResult r = runEncoder(args);
    QCOMPARE(r.exitCode, 1);
    QVERIFY(!r.crashed);
    // One line on standard error, after the program's name.
    const QString err = QString::fromUtf8(r.err);
    QVERIFY2(err.startsWith(QLatin1String("asapi.dll: ")) && err.endsWith(QLatin1Char('\n')) &&
                 err.count(QLatin1Char('\n')) == 1,
             qPrintable(err));
    // "asapi.dll: " is 11 characters, so mid(11) leaves the message and chopped(1) drops its
    // newline.
    const QString text = err.mid(11).chopped(1);
    QVERIFY2(QRegularExpression(message).match(text).hasMatch(), qPrintable(text));
    QVERIFY(!r.out.contains("Pos:"));
    QCOMPARE(QFileInfo::exists(out), existedBefore);
}

// Rows for the -checkjoin option, which must answer without converting, joining or leaving
// anything behind.
void TestEncoderBinary::checkJoinWritesNothing_data()
{
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("options");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("message"); // regular expression; empty: the join can be done

    // %1 is the size, placed both after -vf scale and after -checkjoin scale, and %2 the sample
    // rate; arg fills every occurrence of both.
    const QString mp4 = "-ovc lavc -lavcopts vcodec=h264:vbitrate=800:mbd=2:autoaspect -oac "
                        "mp3lame -lameopts vbr=2:q=6 -channels 2 -vf scale=%1 -srate %2 "
                        "-checkjoin scale=%1";
    const QString avi = "-ovc lavc -lavcopts vcodec=mpeg4:vbitrate=800:mbd=2:autoaspect -oac "
                        "mp3lame -lameopts vbr=2:q=6 -channels 2 -vf scale=320:240 -srate 44100 "
                        "-checkjoin scale=320:240";
    const QStringList ab{"a.avi", "e.wmv"};
    QTest::newRow("a join that works")
        << ab << "checked.mp4" << mp4.arg("320:240", "44100") << QStringList() << "";
    QTest::newRow("the sample rate the output cannot hold")
        << ab << "checked.mp4" << mp4.arg("320:240", "96000") << QStringList()
        << "^mp3 audio in MP4 cannot use the sample rate 96000 Hz; it takes .*$";
    QTest::newRow("an odd size with h264")
        << ab << "checked.mp4" << mp4.arg("321:241", "44100") << QStringList()
        << "^h264 needs an even width and height, not 321x241$";
    QTest::newRow("an input that cannot be converted")
        << QStringList{"a.avi", "sound.mp3"} << "checked.mp4" << mp4.arg("320:240", "44100")
        << QStringList() << "^\".*sound.mp3\" cannot be converted: \".*sound.mp3\" has no picture$";
    // What the join would refuse only after every conversion, refused before the first.
    QTest::newRow("an input list that names itself")
        << QStringList{"a.avi", "self.ffconcat"} << "checked.avi" << avi << QStringList()
        << "^\".*self.ffconcat\" is an FFmpeg concatenation list that names other files, not a "
           "video file$";
    for (const char* picture : {"gif", "png", "jpg"})
        QTest::newRow(qPrintable(QStringLiteral("a picture type: %1").arg(picture)))
            << ab << QStringLiteral("checked.%1").arg(picture) << avi << QStringList()
            << QStringLiteral("^cannot write \".*checked.%1\": .%1 is a picture type, which holds "
                              "no video with sound$")
                   .arg(picture);
    // 253 letters and ".avi" make 257 bytes, two over the folder's limit of 255 named in the
    // expected message.
    QTest::newRow("a name too long for the folder")
        << ab << QString(253, QLatin1Char('n')) + ".avi" << avi << QStringList()
        << "^cannot write \".*n.avi\": the file name is 257 bytes long, and the folder \".*\" "
           "takes names of at most 255 bytes$";
    // The environment entries are given to runEncoder alongside the arguments.
    QTest::newRow("a TMPDIR that is missing, for a type FFmpeg is asked about")
        << ab << "checked.nut" << avi << QStringList{"TMPDIR=/nonexistent/tmp"}
        << "^cannot create a temporary folder in \"/nonexistent/tmp\" \\(TMPDIR\\): No such file "
           "or directory$";
    QTest::newRow("no ffmpeg on PATH")
        << ab << "checked.avi" << avi << QStringList{"PATH=/nonexistent"}
        << "^FFmpeg is not installed: there is no ffmpeg on PATH$";
    // The join reads the temporary files, not the inputs: it can write over one of them.
    QTest::newRow("the output is one of the inputs")
        << QStringList{"overwritten.avi", "e.wmv"} << "overwritten.avi" << avi << QStringList()
        << "";
}

void TestEncoderBinary::checkJoinWritesNothing()
{
    // The check answers by its status and one line, and leaves no file and no progress.
    QFETCH(QStringList, inputs);
    QFETCH(QString, output);
    QFETCH(QString, options);
    QFETCH(QStringList, environment);
    QFETCH(QString, message);
    // The list that names itself is written once and reused by later rows.
    if (!QFileInfo::exists(path("self.ffconcat"))) {
        QFile list(path("self.ffconcat"));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write("ffconcat version 1.0\nfile self.ffconcat\n");
    }
    // A copy of a.avi, made once, for the row whose output is also one of its inputs.
    if (!QFileInfo::exists(path("overwritten.avi")))
        QVERIFY(QFile::copy(path("a.avi"), path("overwritten.avi")));
    QStringList args;
    for (const QString& in : inputs)
        args << path(in);
    const QString out = path(output);
    // The listing includes hidden entries, so a temporary file or folder left by the check makes
    // the later comparison fail.
    const QStringList before = QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden);
    args << "-o" << out << words(options);
    const RunResult r = runEncoder(args, environment);
    QVERIFY(!r.crashed);
    // Nothing on standard output, so no progress record either.
    QVERIFY2(r.out.isEmpty(), r.out.constData());
    QCOMPARE(QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden), before);
    // An empty message means the join can be done: status 0 and nothing on standard error.
    if (message.isEmpty()) {
        QVERIFY2(r.err.isEmpty(), r.err.constData());
        QCOMPARE(r.exitCode, 0);
        return;
    }
    QCOMPARE(r.exitCode, 1);
    const QString err = QString::fromUtf8(r.err);
    // The same prefix and single line as in refused(), then the message after the 11-character
    // prefix and the final newline.
    QVERIFY2(err.startsWith(QLatin1String("asapi.dll: ")) && err.count(QLatin1Char('\n')) == 1,
             qPrintable(err));
    QVERIFY2(QRegularExpression(message).match(err.mid(11).chopped(1)).hasMatch(), qPrintable(err));
}

// The output appears on disk before the bitrate is refused, so this checks that the failed run
// removes it; the error must name the output and mention the bitrate.
void TestEncoderBinary::failureLeavesNoOutput()
{
    // The encoder refuses the bitrate only after ffmpeg has created the output file.
    const QString out = path("late failure.wmv");
    const RunResult r = runEncoder(
        {path("a.avi"), "-o", out, "-oac", "lavc", "-lavcopts", "acodec=wmav2:abitrate=8"});
    QCOMPARE(r.exitCode, 1);
    const QString err = QString::fromUtf8(r.err);
    QVERIFY2(err.startsWith(QStringLiteral("asapi.dll: cannot write \"%1\": ").arg(out)) &&
                 err.count(QLatin1Char('\n')) == 1 && err.contains(QLatin1String("bitrate")),
             qPrintable(err));
    QVERIFY(!QFileInfo::exists(out));
}

// The input does not exist, so the run fails before writing and the older content of the output
// must be left as it was.
void TestEncoderBinary::earlyFailureKeepsExistingOutput()
{
    // A run that fails before writing leaves an existing file of the output's name alone.
    const QString out = path("existing.avi");
    QFile f(out);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("older content");
    f.close();
    const RunResult r = runEncoder({path("missing.avi"), "-o", out});
    QCOMPARE(r.exitCode, 1);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("older content"));
}

// A join slow enough to be caught while ffmpeg works on it.
QStringList TestEncoderBinary::slowJoin(const QString& output) const
{
    // Three of the original clips scaled to 1920x1080 at a high bitrate and the best mp3 quality,
    // so that ffmpeg is still encoding when a signal arrives.
    QStringList args{path("a.avi"), path("c.mpeg"), path("d.mp4")};
    args << "-o" << output << "-ovc"
         << "lavc"
         << "-lavcopts"
         << "vcodec=mpeg4:vbitrate=8000:mbd=2:autoaspect"
         << "-oac"
         << "mp3lame"
         << "-lameopts"
         << "vbr=2:q=0"
         << "-channels"
         << "2"
         << "-vf"
         << "scale=1920:1080"
         << "-srate"
         << "48000";
    return args;
}

namespace {

// The encoder's ffmpeg child, or -1 while it has none.
pid_t ffmpegChildOf(const QProcess& p)
{
    // Only direct children of the encoder are looked at, matched by the name the kernel keeps for
    // each.
    for (pid_t child : childrenOf(pid_t(p.processId()))) {
        if (processName(child) == "ffmpeg")
            return child;
    }
    return -1;
}

// Starts the encoder and waits until ffmpeg has encoded some pictures; returns ffmpeg's pid.
pid_t startAndWaitForWork(QProcess& p, const QStringList& args, QByteArray& out)
{
    // Standard input comes from the null device, so nothing the test does is read as input by the
    // encoder or ffmpeg.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(encoderPath(), args);
    // -1 when the encoder does not start within 30 s, which callers check with ffmpeg > 0.
    if (!p.waitForStarted(30000))
        return -1;
    // Waits at most 60 s, reading output every 200 ms, and stops once the latest record reports
    // more than 0 pictures.
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired() && p.state() == QProcess::Running) {
        p.waitForReadyRead(200);
        out += p.readAllStandardOutput();
        const QStringList recs = records(out);
        if (!recs.isEmpty() && recordFrames(recs.last()) > 0)
            break;
    }
    // If the encoder exits or the time runs out first, this may be -1, and the caller's check
    // fails with the output read so far.
    return ffmpegChildOf(p);
}

} // namespace

// Each row gives the signal, a folder of its own, whether the first name for a kept part is
// already taken, and the name the part must be kept under.
void TestEncoderBinary::stopSignals_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("folder");       // the output's folder, inside the test's own
    QTest::addColumn<bool>("incompleteThere"); // a file "stopped (incomplete).avi" stood there
    QTest::addColumn<QString>("kept");         // the name the part is kept under; empty: none

    // SIGINT keeps what was encoded so far beside the output, under a name that says what it
    // is and never over a file; SIGTERM and SIGHUP discard it. Nothing is ever left at the
    // output's name, and no hidden file.
    QTest::newRow("SIGINT keeps the part")
        << int(SIGINT) << "int" << false << "stopped (incomplete).avi";
    QTest::newRow("SIGINT, the first incomplete name taken")
        << int(SIGINT) << "int2" << true << "stopped (incomplete 2).avi";
    QTest::newRow("SIGINT in a job's folder discards")
        << int(SIGINT) << "plaitwell-job-test" << false << "";
    QTest::newRow("SIGTERM discards") << int(SIGTERM) << "term" << false << "";
    QTest::newRow("SIGHUP discards") << int(SIGHUP) << "hup" << false << "";
}

void TestEncoderBinary::stopSignals()
{
    QFETCH(int, signal);
    QFETCH(QString, folder);
    QFETCH(bool, incompleteThere);
    QFETCH(QString, kept);
    // A folder per row under "stops/", so each row's listing holds only its own files.
    const QString dir = path("stops/" + folder);
    QVERIFY(QDir().mkpath(dir));
    const QString out = dir + "/stopped.avi";
    QStringList before;
    // A file under the first kept name makes the encoder pick the next one, "stopped (incomplete
    // 2).avi", and must not be touched.
    if (incompleteThere) {
        QFile f(dir + "/stopped (incomplete).avi");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("older content");
        f.close();
        before << "stopped (incomplete).avi";
    }
    QProcess p;
    QByteArray stdoutText;
    const pid_t ffmpeg = startAndWaitForWork(p, slowJoin(out), stdoutText);
    QVERIFY2(ffmpeg > 0, stdoutText.constData());
    // ffmpeg must share the encoder's process group, the group the program kills after its grace.
    QCOMPARE(::getpgid(ffmpeg), ::getpgid(pid_t(p.processId())));
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(p.processId()), signal);
    QVERIFY(p.waitForFinished(30000));
    // Within the encoder's own grace: the program kills the group only after it.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    // Status 2 is what every stop expects here, whether the part is kept or not.
    QCOMPARE(p.exitCode(), 2);
    QVERIFY(!alive(ffmpeg));
    stdoutText += p.readAllStandardOutput();
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // The expected listing: any file that stood there before, plus the kept part when there is
    // one.
    QStringList after = before;
    if (kept.isEmpty()) {
        QCOMPARE(err, QStringLiteral("asapi.dll: stopped; what was encoded so far was discarded "
                                     "and nothing was left at the output's name\n"));
        QVERIFY(!stdoutText.contains("Kept the incomplete output"));
    } else {
        QVERIFY2(err.isEmpty(), qPrintable(err));
        // The last line names the kept file, for the program to tell the user.
        QVERIFY2(stdoutText.endsWith("\nKept the incomplete output as \"" +
                                     (dir + "/" + kept).toUtf8() + "\".\n"),
                 stdoutText.right(300).constData());
        // ffmpeg closed the file properly: it plays, with what was encoded so far.
        const MediaFacts f = inspect(dir + "/" + kept);
        QVERIFY2(f.error.isEmpty(), qPrintable(f.error));
        QCOMPARE(f.videoCodec, QStringLiteral("mpeg4"));
        QVERIFY(f.frames > 0);
        after << kept;
    }
    after.sort();
    // Hidden and system entries are listed too, so a leftover temporary file or anything at the
    // output's name fails the comparison.
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System), after);
    if (incompleteThere) {
        QFile f(dir + "/stopped (incomplete).avi");
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("older content"));
    }
}

// SIGKILL cannot be caught, so the encoder ends with a crash exit; ffmpeg must still die, which
// the test polls for up to 10 s.
void TestEncoderBinary::sigkillLeavesNoFfmpeg()
{
    const QString out = path("killed.avi");
    QProcess p;
    QByteArray stdoutText;
    const pid_t ffmpeg = startAndWaitForWork(p, slowJoin(out), stdoutText);
    QVERIFY2(ffmpeg > 0, stdoutText.constData());
    QVERIFY(alive(ffmpeg));
    ::kill(pid_t(p.processId()), SIGKILL);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::CrashExit);
    QTRY_VERIFY_WITH_TIMEOUT(!alive(ffmpeg), 10000);

    // The killed run could not remove its hidden file; the next run to that output does.
    const QStringList hidden{".killed*"};
    // Exactly one hidden file whose name starts with ".killed" is left by the killed run.
    QCOMPARE(QDir(dir_.path()).entryList(hidden, QDir::Hidden | QDir::Files).size(), 1);
    // A short run to the same output must succeed and remove that leftover file.
    const RunResult again = runEncoder(QStringList{path("a.avi"), "-o", out, "-ovc", "lavc"});
    QVERIFY2(again.exitCode == 0, again.err.constData());
    QCOMPARE(QDir(dir_.path()).entryList(hidden, QDir::Hidden | QDir::Files), QStringList());
}

// A second run to the same output leaves alone the hidden file of a run still writing it.
void TestEncoderBinary::runningPartIsKept()
{
    // While the slow join writes shared.avi, a second run to the same output must succeed and
    // leave exactly one hidden ".shared" file, the one the first run is still writing.
    const QString out = path("shared.avi");
    QProcess p;
    QByteArray stdoutText;
    const pid_t ffmpeg = startAndWaitForWork(p, slowJoin(out), stdoutText);
    QVERIFY2(ffmpeg > 0, stdoutText.constData());
    const RunResult second = runEncoder(QStringList{path("a.avi"), "-o", out, "-ovc", "lavc"});
    QVERIFY2(second.exitCode == 0, second.err.constData());
    const QStringList hidden{".shared*"};
    QCOMPARE(QDir(dir_.path()).entryList(hidden, QDir::Hidden | QDir::Files).size(), 1);
    ::kill(pid_t(p.processId()), SIGTERM);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 2);
}

// The program reading the progress dies (crash, kill): its end of the pipe closes, and the run
// must not go on encoding for nobody, nor leave a part of the join under the output's name,
// where it would pass for the whole. The reader here takes a few records, then exits.
void TestEncoderBinary::readerGoneStops()
{
    const QString out = path("orphaned.avi");
    QProcess reader;
    QProcess p;
    // The encoder's standard output is piped into head, which exits after 2000 bytes and so closes
    // the pipe's reading end in mid-run.
    p.setStandardOutputProcess(&reader);
    p.setStandardInputFile(QProcess::nullDevice());
    // head's own output is thrown away.
    reader.setStandardOutputFile(QProcess::nullDevice());
    reader.start(QStringLiteral("head"), {QStringLiteral("-c"), QStringLiteral("2000")});
    p.start(encoderPath(), slowJoin(out));
    QVERIFY(p.waitForStarted(30000));
    pid_t ffmpeg = -1;
    QDeadlineTimer deadline(30000);
    // Polls every 10 ms, for up to 30 s, until the encoder's ffmpeg child appears.
    while (ffmpeg < 0 && !deadline.hasExpired() && p.state() == QProcess::Running) {
        ffmpeg = ffmpegChildOf(p);
        QThread::msleep(10);
    }
    QVERIFY(ffmpeg > 0);
    // head must have finished, which closes the pipe, before the encoder is awaited.
    QVERIFY(reader.waitForFinished(60000));
    QVERIFY(p.waitForFinished(30000));
    // The encoder must notice the closed pipe and exit normally with 2, with ffmpeg dead, nothing
    // at the output's name and no hidden ".orphaned" file.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 2);
    QVERIFY(!alive(ffmpeg));
    QVERIFY(!QFileInfo::exists(out));
    QVERIFY(QDir(dir_.path()).entryList({".orphaned*"}, QDir::Hidden | QDir::Files).isEmpty());
}

// Runs the slots in order, so initTestCase comes first, without a GUI application object.
QTEST_GUILESS_MAIN(TestEncoderBinary)
#include "tst_encoderbinary.moc"
