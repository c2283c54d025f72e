/*
 * Makes short test clips with the ffmpeg tool and reads clips back through ffmpeg and ffprobe.
 * makeClip turns a ClipSpec into one ffmpeg command: generated picture and tone inputs, codec
 * arguments picked from the path's extension, then an optional in-place turn of the written file.
 * The two byte editors find a box by its four-letter type in the raw file and overwrite fixed
 * offsets after it. On the reading side, frameColours averages decoded frames, nearestColour names
 * each average, and colourRuns collapses the names into runs.
 */
#include "Clips.h"

#include <QFile>
#include <QProcess>

namespace {

// Only the text after the last dot counts, lowercased, so "a.MP4" and "a.mov" both get mpeg4 with
// AAC; any unlisted extension, such as "avi", falls through to mpeg4 with MP3.
QStringList codecArgs(const QString& path)
{
    const QString ext = path.section(QLatin1Char('.'), -1).toLower();
    if (ext == QLatin1String("wmv") || ext == QLatin1String("asf"))
        return {QStringLiteral("-c:v"), QStringLiteral("wmv2"), QStringLiteral("-c:a"),
                QStringLiteral("wmav2")};
    if (ext == QLatin1String("mpg") || ext == QLatin1String("mpeg"))
        return {QStringLiteral("-c:v"), QStringLiteral("mpeg1video"), QStringLiteral("-c:a"),
                QStringLiteral("mp2"),  QStringLiteral("-f"),         QStringLiteral("mpeg")};
    if (ext == QLatin1String("vob"))
        return {QStringLiteral("-c:v"), QStringLiteral("mpeg2video"), QStringLiteral("-c:a"),
                QStringLiteral("ac3"),  QStringLiteral("-f"),         QStringLiteral("vob")};
    if (ext == QLatin1String("mov") || ext == QLatin1String("mp4"))
        return {QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-c:a"),
                QStringLiteral("aac")};
    // The containers of cameras, phones and the web, with codecs they ordinarily hold.
    if (ext == QLatin1String("mkv"))
        return {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"};
    if (ext == QLatin1String("webm"))
        return {"-c:v", "libvpx", "-deadline", "realtime", "-cpu-used",
                "8",    "-b:v",   "200k",      "-c:a",     "libvorbis"};
    if (ext == QLatin1String("m4v"))
        return {"-c:v",    "libx264", "-preset", "ultrafast", "-pix_fmt",
                "yuv420p", "-c:a",    "aac",     "-f",        "mp4"};
    if (ext == QLatin1String("mts") || ext == QLatin1String("m2ts"))
        return {"-c:v",    "libx264", "-preset", "ultrafast", "-pix_fmt",
                "yuv420p", "-c:a",    "ac3",     "-f",        "mpegts"};
    if (ext == QLatin1String("ts"))
        return {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts"};
    if (ext == QLatin1String("3gp") || ext == QLatin1String("3g2"))
        return {"-c:v", "mpeg4", "-c:a", "aac", "-ar", "22050", "-ac", "1"};
    if (ext == QLatin1String("ogv"))
        return {"-c:v", "libtheora", "-c:a", "libvorbis", "-f", "ogg"};
    // DV takes only fixed frames, so the picture is scaled to 720x576 at 25 frames a second
    // whatever the spec's size and rate, and the sound is forced to 48 kHz stereo PCM.
    if (ext == QLatin1String("dv"))
        return {"-vf",      "scale=720:576,setsar=16/15",
                "-r",       "25",
                "-pix_fmt", "yuv420p",
                "-c:v",     "dvvideo",
                "-c:a",     "pcm_s16le",
                "-ar",      "48000",
                "-ac",      "2",
                "-f",       "dv"};
    if (ext == QLatin1String("flv"))
        return {QStringLiteral("-c:v"), QStringLiteral("flv1"), QStringLiteral("-c:a"),
                QStringLiteral("libmp3lame")};
    return {QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-c:a"),
            QStringLiteral("libmp3lame")};
}

} // namespace

bool makeClip(const QString& path, const ClipSpec& clip, QString* error)
{
    QStringList args{QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-v"),
                     QStringLiteral("error")};
    const QString seconds = QString::number(clip.seconds);
    if (clip.video) {
        // The placeholders are filled in order width, height, fps, seconds: the default spec gives
        // "testsrc2=size=160x120:rate=25:duration=1".
        const QString source = clip.colour.isEmpty()
                                   ? QStringLiteral("testsrc2=size=%1x%2:rate=%3:duration=%4")
                                   : QStringLiteral("color=c=") + clip.colour +
                                         QStringLiteral(":size=%1x%2:rate=%3:duration=%4");
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << source.arg(clip.width).arg(clip.height).arg(clip.fps).arg(seconds);
    }
    // The picture input comes first and the tone second, so with both present the output's video
    // and audio come from inputs 0 and 1 without explicit mapping.
    if (clip.audio) {
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=440:sample_rate=%1:duration=%2")
                    .arg(clip.sampleRate)
                    .arg(seconds);
    }
    QStringList codecs = codecArgs(path);
    if (!clip.video) {
        // Sound only: keep the audio codec, drop the video one.
        const qsizetype v = codecs.indexOf(QStringLiteral("-c:v"));
        if (v >= 0)
            codecs.remove(v, 2);
    }
    // Each removal takes the option and the codec name after it, which keeps the remaining
    // arguments in pairs.
    if (!clip.audio) {
        const qsizetype a = codecs.indexOf(QStringLiteral("-c:a"));
        if (a >= 0)
            codecs.remove(a, 2);
    }
    args << codecs;
    if (!clip.creationTime.isEmpty())
        args << QStringLiteral("-metadata") << QStringLiteral("creation_time=") + clip.creationTime;
    // Quality scale 5 applies only when a video encoder is present; the "-t" after it cuts the
    // output to the spec's length even if a source runs longer.
    if (clip.video)
        args << QStringLiteral("-q:v") << QStringLiteral("5");
    if (clip.video && !clip.sampleAspect.isEmpty())
        args << QStringLiteral("-vf") << QStringLiteral("setsar=") + clip.sampleAspect;
    args << QStringLiteral("-t") << seconds << path;

    // Removing the old file first means the final exists check can only pass for a file this run
    // wrote.
    QFile::remove(path);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitStatus() != QProcess::NormalExit ||
        ffmpeg.exitCode() != 0) {
        if (error)
            *error = QString::fromLocal8Bit(ffmpeg.readAllStandardError()).trimmed();
        return false;
    }
    // The turn edits the file after ffmpeg has finished writing it.
    if (clip.turned && !turnMp4(path)) {
        if (error)
            *error = QStringLiteral("no track header to turn in ") + path;
        return false;
    }
    return QFile::exists(path);
}

QString withHugeEntryCount(const QString& clip, const QByteArray& box, const QString& copy)
{
    QFile in(clip);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = in.readAll();
    const qsizetype at = bytes.indexOf(box);
    // The match must leave 4 bytes before it for the box size, and 12 bytes from it for the type,
    // version and flags, and the count. Example: a match at 100 replaces bytes 108 to 111.
    if (at < 4 || at + 12 > bytes.size())
        return {};
    bytes.replace(at + 8, 4, QByteArray(4, '\xff'));
    QFile out(copy);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size())
        return {};
    return copy;
}

bool turnMp4(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray data = file.readAll();
    // Only the first "tkhd" byte sequence in the file is changed.
    const qsizetype at = data.indexOf("tkhd");
    if (at < 0)
        return false;
    // The version byte directly follows the four type letters; version 1 widens the two times and
    // the duration to 64 bits.
    const bool version1 = data.at(at + 4) == 1;
    // version and flags, times, track id, reserved, duration, reserved, layer, group, volume,
    // reserved: then the matrix of nine 32-bit numbers.
    const qsizetype matrix =
        at + 4 + 4 + (version1 ? 8 + 8 + 4 + 4 + 8 : 4 + 4 + 4 + 4 + 4) + 8 + 8;
    const quint32 values[9] = {0, 0x10000, 0, 0xffff0000u, 0, 0, 0, 0, 0x40000000};
    for (int i = 0; i < 9; ++i) {
        // Each value is written most significant byte first, big-endian.
        for (int b = 0; b < 4; ++b)
            data[matrix + 4 * i + b] = char((values[i] >> (24 - 8 * b)) & 0xff);
    }
    // The file length never changes, so writing everything back from offset 0 replaces the file's
    // contents exactly.
    return file.seek(0) && file.write(data) == data.size();
}

QStringList probe(const QString& path, const QString& entries)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                   entries, QStringLiteral("-of"), QStringLiteral("default=noprint_wrappers=1"),
                   path});
    // The wait's result is ignored: on a timeout or failure the caller gets whatever output was
    // read, often an empty list.
    ffprobe.waitForFinished(60000);
    return QString::fromUtf8(ffprobe.readAllStandardOutput())
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

double probeDuration(const QString& path)
{
    for (const QString& line : probe(path, QStringLiteral("format=duration"))) {
        if (line.startsWith(QLatin1String("duration="))) {
            bool ok = false;
            // mid(9) skips the nine characters of "duration="; a value that is not a number, such
            // as "N/A", gives -1.
            const double d = line.mid(9).toDouble(&ok);
            return ok ? d : -1;
        }
    }
    return -1;
}

QList<QColor> frameColours(const QString& path, int perSecond)
{
    // Each frame shrunk to 4x4 pixels of RGB, one frame after the other.
    constexpr int kSide = 4;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                  QStringLiteral("-i"), path, QStringLiteral("-an"), QStringLiteral("-vf"),
                  QStringLiteral("fps=%1,scale=%2:%2").arg(perSecond).arg(kSide),
                  QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                  QStringLiteral("rgb24"), QStringLiteral("-")});
    // The fps filter samples perSecond frames each second, so a 2-second clip at the default 4
    // yields about 8 colours.
    ffmpeg.waitForFinished(60000);
    const QByteArray data = ffmpeg.readAllStandardOutput();
    // One frame is 4 x 4 pixels x 3 bytes = 48 bytes; a short trailing piece is dropped by the
    // loop bound.
    const qsizetype frameBytes = kSide * kSide * 3;
    QList<QColor> colours;
    for (qsizetype at = 0; at + frameBytes <= data.size(); at += frameBytes) {
        long sum[3] = {0, 0, 0};
        for (qsizetype i = 0; i < frameBytes; ++i)
            sum[i % 3] += quint8(data[at + i]);
        const long pixels = kSide * kSide;
        // Integer division by the 16 pixels truncates each channel average.
        colours << QColor(int(sum[0] / pixels), int(sum[1] / pixels), int(sum[2] / pixels));
    }
    return colours;
}

QString nearestColour(const QColor& colour, const QStringList& names)
{
    QString best;
    long bestDistance = -1;
    for (const QString& name : names) {
        const QColor known = QColor::fromString(name);
        const long dr = colour.red() - known.red();
        const long dg = colour.green() - known.green();
        const long db = colour.blue() - known.blue();
        // Squared RGB distance: (250,10,10) against red (255,0,0) gives 25 + 100 + 100 = 225. On a
        // tie the earlier name wins because only a strictly smaller distance replaces it; an empty
        // list gives an empty string.
        const long distance = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = name;
        }
    }
    return best;
}

QStringList colourRuns(const QString& path, const QStringList& names)
{
    QStringList runs;
    for (const QColor& colour : frameColours(path)) {
        const QString name = nearestColour(colour, names);
        // Only adjacent repeats merge, so red, blue, red frames give three runs rather than two.
        if (runs.isEmpty() || runs.constLast() != name)
            runs << name;
    }
    return runs;
}
