/*
 * Runs ffmpeg, ffprobe and the built encoder as child processes and turns what they print into
 * results for the encoder tests. run() is the shared way to start a tool: its input is the null
 * device, it waits up to 30 s for the start and 5 minutes for the end, and it keeps both outputs.
 * makeClip and runFfmpeg report failure as non-empty error text. inspect fills MediaFacts first
 * from ffprobe's JSON and then, if asked, from a framecrc decode. runEncoder starts the program
 * found through encoderPath and keeps the exit code and crash status rather than one ok flag.
 */
#include "EncoderClips.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>

namespace encodertest {
namespace {

// The result of one tool run; ok is set only when the tool exited normally with code 0, so a crash
// or a non-zero code both count as failure.
struct Output
{
    bool ok = false;
    QByteArray out;
    QByteArray err;
};

Output run(const QString& program, const QStringList& args)
{
    QProcess p;
    // With the null device as input, a tool that reads its standard input gets end of file at once
    // instead of waiting for input that never comes.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    Output o;
    // When the tool cannot be started, err holds QProcess's error text, out stays empty and ok
    // stays false.
    if (!p.waitForStarted(30000)) {
        o.err = p.errorString().toUtf8();
        return o;
    }
    p.waitForFinished(300000);
    o.out = p.readAllStandardOutput();
    o.err = p.readAllStandardError();
    o.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return o;
}

} // namespace

// Builds one ffmpeg command line with up to two lavfi inputs. The picture input is added only when
// size is set, and the sound input only when sampleRate is above 0. Then come the codec arguments,
// the extra arguments and the output path, because ffmpeg applies options to the file named after
// them. For example, size "320x240", rate "30" and seconds 2 give "testsrc2=s=320x240:r=30:d=2".
QString makeClip(const QString& folder, const ClipRecipe& recipe)
{
    const QString seconds = QString::number(recipe.seconds);
    QStringList args{"-nostdin", "-v", "error", "-y"};
    if (!recipe.size.isEmpty())
        args << "-f"
             << "lavfi"
             << "-i"
             << QStringLiteral("testsrc2=s=%1:r=%2:d=%3").arg(recipe.size, recipe.rate, seconds);
    if (recipe.sampleRate > 0)
        args << "-f"
             << "lavfi"
             << "-i"
             << QStringLiteral("sine=f=%1:r=%2:d=%3")
                    .arg(recipe.tone)
                    .arg(recipe.sampleRate)
                    .arg(seconds)
             << "-ac" << QString::number(recipe.channels);
    args << recipe.codecArgs << recipe.extraArgs << QDir(folder).filePath(recipe.file);
    const Output o = run(QStringLiteral("ffmpeg"), args);
    // An empty string means success; otherwise the message names the clip and carries ffmpeg's
    // standard error.
    return o.ok ? QString()
                : QStringLiteral("ffmpeg failed for %1: %2")
                      .arg(recipe.file, QString::fromUtf8(o.err));
}

// Only the first video stream that is not an attached picture, and the first audio stream, fill
// the facts; later streams of the same kind are ignored.
MediaFacts inspect(const QString& path, bool decode)
{
    MediaFacts f;
    const Output probe = run(QStringLiteral("ffprobe"),
                             {"-v", "error", "-show_format", "-show_streams", "-of", "json", path});
    if (!probe.ok) {
        f.error = QString::fromUtf8(probe.err);
        return f;
    }
    const QJsonObject root = QJsonDocument::fromJson(probe.out).object();
    const QJsonObject format = root.value("format").toObject();
    f.formatName = format.value("format_name").toString();
    f.formatDuration = format.value("duration").toString(QStringLiteral("-1")).toDouble();
    for (const QJsonValue& v : root.value("streams").toArray()) {
        const QJsonObject s = v.toObject();
        const QString type = s.value("codec_type").toString();
        if (type == "video" && f.videoCodec.isEmpty() &&
            s.value("disposition").toObject().value("attached_pic").toInt() == 0) {
            f.videoCodec = s.value("codec_name").toString();
            f.width = s.value("width").toInt();
            f.height = s.value("height").toInt();
            f.frameRate = s.value("avg_frame_rate").toString();
            if (f.frameRate == QLatin1String("0/0")) // ASF leaves the average out
                f.frameRate = s.value("r_frame_rate").toString();
            f.displayAspect = s.value("display_aspect_ratio").toString();
            f.sampleAspect = s.value("sample_aspect_ratio").toString();
        } else if (type == "audio" && f.audioCodec.isEmpty()) {
            f.audioCodec = s.value("codec_name").toString();
            // sample_rate is a string in ffprobe's JSON, unlike channels, so it is converted from
            // text.
            f.sampleRate = s.value("sample_rate").toString().toInt();
            f.channels = s.value("channels").toInt();
        }
    }
    // A sound-only file or decode == false returns the probe facts alone, with frames and the
    // seconds left at 0.
    if (f.videoCodec.isEmpty() || !decode)
        return f;

    // Decode everything: stream 0 the pictures, 1 the pictures that differ from the one
    // before, 2 the sound.
    const Output decoded = run(QStringLiteral("ffmpeg"),
                               {"-nostdin", "-v", "error", "-i", path, "-filter_complex",
                                "[0:v:0]split[all][d];[d]mpdecimate[distinct]", "-map", "[all]",
                                "-map", "[distinct]", "-map", "0:a:0?", "-f", "framecrc", "-"});
    if (!decoded.ok) {
        f.error = QString::fromUtf8(decoded.err);
        return f;
    }
    // In framecrc output, "#tb N: num/den" lines give each stream's time base and the other lines
    // are "stream, dts, pts, duration, size, crc", so field 3 is the duration in time-base ticks.
    // For example, "#tb 0: 1/30" and 60 picture lines of duration 1 give videoSeconds 2.0.
    QMap<int, double> timeBase;
    QMap<int, qint64> durations;
    QMap<int, int> counts;
    for (const QByteArray& line : decoded.out.split('\n')) {
        if (line.startsWith("#tb ")) {
            const QList<QByteArray> parts = line.mid(4).split(':');
            const QList<QByteArray> ratio = parts.value(1).trimmed().split('/');
            timeBase[parts.value(0).toInt()] =
                ratio.value(0).toDouble() / ratio.value(1).toDouble();
        } else if (!line.startsWith('#') && !line.trimmed().isEmpty()) {
            const QList<QByteArray> fields = line.split(',');
            const int stream = fields.value(0).trimmed().toInt();
            counts[stream] += 1;
            durations[stream] += fields.value(3).trimmed().toLongLong();
        }
    }
    // Stream numbers follow the -map order: 0 holds all pictures, 1 the mpdecimate survivors, 2
    // the sound. A stream that is absent yields 0 through value().
    f.frames = counts.value(0);
    f.videoSeconds = durations.value(0) * timeBase.value(0);
    f.distinctFrames = counts.value(1);
    f.audioSeconds = durations.value(2) * timeBase.value(2);
    return f;
}

QString runFfmpeg(const QStringList& args)
{
    const Output o =
        run(QStringLiteral("ffmpeg"), QStringList{"-nostdin", "-v", "error", "-y"} + args);
    return o.ok ? QString() : QString::fromUtf8(o.err);
}

// With format=gray each pixel is one byte, so a good result is exactly width*height bytes; for
// example, 320x240 gives 76800. Any other size, including a picture of different dimensions,
// returns empty.
QByteArray firstPictureGrey(const QString& path, int width, int height)
{
    const Output o =
        run(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-i", path, "-frames:v", "1",
                                       "-vf", "format=gray", "-f", "rawvideo", "-"});
    return o.ok && o.out.size() == qsizetype(width) * height ? o.out : QByteArray();
}

QString encoderPath()
{
    return QProcessEnvironment::systemEnvironment().value(QStringLiteral("PLAITWELL_PROGRAM_DIR")) +
           QStringLiteral("/asapi.dll");
}

// Each environment entry is split at its first '=': "A=b=c" sets A to "b=c". With no entries the
// child inherits the test's environment unchanged. exitCode is only meaningful when crashed is
// false.
RunResult runEncoder(const QStringList& args, const QStringList& environment)
{
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    if (!environment.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& v : environment)
            env.insert(v.section(QLatin1Char('='), 0, 0), v.section(QLatin1Char('='), 1));
        p.setProcessEnvironment(env);
    }
    p.start(encoderPath(), args);
    RunResult r;
    if (!p.waitForStarted(30000)) {
        r.err = p.errorString().toUtf8();
        return r;
    }
    p.waitForFinished(300000);
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    r.crashed = p.exitStatus() != QProcess::NormalExit;
    r.exitCode = p.exitCode();
    return r;
}

} // namespace encodertest
