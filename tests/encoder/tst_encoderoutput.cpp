// What the built encoder "asapi.dll" leaves behind: an output only when it was written whole
// (a full disk, a stop, a removed folder or an undecodable input leave what stood there
// before), no waiting on inputs that are no files, nothing left in $TMPDIR, and outputs as long
// as their inputs: conversions, joins of many parts, inputs cut short, rotated pictures.

#include "Clips.h"
#include "EncoderClips.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <unistd.h>

using namespace encodertest;

namespace {

// The conversion stage's command line, and a join with a profile's options.
const QStringList kConversion = {"-oac",  "mp3lame", "-ovc", "lavc",
                                 "-ofps", "30",      "-vf",  "scale=320:240"};
// The options a job's join passes: MPEG-4 video at 800 kbit/s, VBR MP3 sound, two channels at
// 44100 Hz, scaled to 320x240. joinOfConversionsAddsNoLength sends ten conversions through them.
const QStringList kJoin = {
    "-ovc",      "lavc",    "-lavcopts", "vcodec=mpeg4:vbitrate=800:mbd=2:autoaspect",
    "-oac",      "mp3lame", "-lameopts", "vbr=2:q=6",
    "-channels", "2",       "-vf",       "scale=320:240",
    "-srate",    "44100"};

// Everything in a folder, hidden files included.
QStringList entriesOf(const QString& folder)
{
    // QDir's default sort is by name, ignoring case, so tests can compare against a fixed list.
    // For example, ".mine.avi.part-ABCDEF.avi" comes before ".mine.avi.part-notes1.avi", which
    // comes before "mine.avi", and "joined (incomplete).avi" comes before "joined.avi" because a
    // space sorts before a dot.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

QByteArray contentOf(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so a later comparison against the expected
    // content fails instead of the test stopping.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    // Succeeds only when the file opened and every byte was written. A short write counts as
    // failure.
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// Average grey of a rectangle of a grey picture.
double meanGrey(const QByteArray& picture, int width, int x0, int y0, int x1, int y1)
{
    double sum = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x)
            sum += quint8(picture.at(qsizetype(y) * width + x));
    }
    // The width is the row stride of the whole picture, not of the rectangle. The rectangle is
    // half-open: x0..x1-1 and y0..y1-1. An empty rectangle divides by zero.
    return sum / double((x1 - x0) * (y1 - y0));
}

// The encoder's progress shows pictures encoded.
bool waitForWork(QProcess& p)
{
    // Matches a progress line with a non-zero picture count, such as "Pos:   0.4s     12f". A
    // count of 0 does not match, so the caller knows the encoder is really encoding and the output
    // is being written.
    static const QRegularExpression frames(QStringLiteral(R"(Pos: *\d+\.\ds +([1-9]\d*)f)"));
    // Output builds up across reads because a progress line can arrive in pieces over two reads.
    QByteArray out;
    QDeadlineTimer deadline(60000);
    // Gives up after 60 s, or as soon as the process has ended without showing progress. Either
    // way it returns false.
    while (!deadline.hasExpired() && p.state() == QProcess::Running) {
        p.waitForReadyRead(200);
        out += p.readAllStandardOutput();
        if (frames.match(QString::fromUtf8(out)).hasMatch())
            return true;
    }
    return false;
}

// A tmpfs mounted for one test, so the disk can be filled without harm.
class SmallDisk
{
public:
    // The mount is attempted only as root. Otherwise error_ explains why and mounted() stays
    // false, so the caller can skip the test instead of failing it.
    explicit SmallDisk(const QString& folder, qint64 bytes) : folder_(folder)
    {
        if (::geteuid() != 0) {
            error_ = QStringLiteral("mounting a small file system needs root");
            return;
        }
        QDir().mkpath(folder);
        QProcess mount;
        mount.start(QStringLiteral("mount"),
                    {"-t", "tmpfs", "-o", QStringLiteral("size=%1").arg(bytes), "tmpfs", folder});
        // A mount that times out, crashes or exits non-zero leaves mounted_ false, so the
        // destructor never unmounts a folder this object did not mount.
        if (!mount.waitForFinished(30000) || mount.exitStatus() != QProcess::NormalExit ||
            mount.exitCode() != 0) {
            error_ = QStringLiteral("cannot mount a tmpfs here: ") +
                     QString::fromUtf8(mount.readAllStandardError()).trimmed();
            return;
        }
        mounted_ = true;
    }
    // Unmounting drops everything written on the small disk, including the fill file and any
    // output.
    ~SmallDisk()
    {
        if (mounted_)
            QProcess::execute(QStringLiteral("umount"), {folder_});
    }
    // Copying is refused because each copy's destructor would unmount the same folder.
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const QString& error() const { return error_; }
    // Bytes free to an unprivileged writer: available blocks times the fragment size. Returns -1
    // when statvfs fails.
    qint64 available() const
    {
        struct statvfs s;
        return ::statvfs(QFile::encodeName(folder_).constData(), &s) == 0
                   ? qint64(s.f_bavail) * qint64(s.f_frsize)
                   : -1;
    }

private:
    QString folder_;
    QString error_;
    bool mounted_ = false;
};

} // namespace

class TestEncoderOutput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fullDisk_data();
    void fullDisk();
    void notFilesRefused_data();
    void notFilesRefused();
    void nothingLeftInTmpdir_data();
    void nothingLeftInTmpdir();
    void trialFolderCannotBeMade();
    void stopKeepsExistingFile_data();
    void stopKeepsExistingFile();
    void stoppedJoinSaysWhatItHolds();
    void renamedFolderKeepsNoHiddenFile_data();
    void renamedFolderKeepsNoHiddenFile();
    void fileAppearingIsNotReplaced();
    void userLookAlikeSurvives();
    void readBackRefused_data();
    void readBackRefused();
    void inputsMeasuredOnTheirPackets_data();
    void inputsMeasuredOnTheirPackets();
    void inputShrinkingDuringTheRun();
    void measuringFailsWhileFfmpegStarts();
    void ffmpegWithoutGraphPipe();
    void fileSizeLimitInWords();
    void outputThroughLink();
    void outputFolderRemoved_data();
    void outputFolderRemoved();
    void undecodableInput();
    void joinOfConversionsAddsNoLength();
    void truncatedInput_data();
    void truncatedInput();
    void rotatedInput_data();
    void rotatedInput();

private:
    QString path(const QString& name) const { return dir_.filePath(name); }
    QStringList slowJoin(const QString& output) const;

    QTemporaryDir dir_;
};

// Builds the inputs every test shares in dir_. clip.avi is 1 s. long.avi, indexed.mp4 and
// unindexed.mpg are 2 s each, 320x240 at 25 fps, because each recipe reuses the fields left by the
// one before it.
void TestEncoderOutput::initTestCase()
{
    QVERIFY2(QFileInfo(encoderPath()).isExecutable(), qPrintable(encoderPath()));
    QVERIFY(dir_.isValid());
    ClipRecipe clip;
    clip.file = "clip.avi";
    clip.size = "320x240";
    clip.rate = "25";
    clip.seconds = 1.0;
    clip.sampleRate = 44100;
    clip.codecArgs = {"-c:v", "mpeg4", "-c:a", "libmp3lame"};
    // makeClip reports failure through a non-empty message. An empty string means the clip was
    // made.
    QString error = makeClip(dir_.path(), clip);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    clip.file = "long.avi";
    clip.seconds = 2.0;
    error = makeClip(dir_.path(), clip);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    clip.file = "indexed.mp4";
    clip.codecArgs = {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"};
    // +faststart puts the MP4's index before its packets. undecodableInput relies on this: it
    // garbles only the middle of the file, so the index survives.
    clip.extraArgs = {"-movflags", "+faststart"};
    error = makeClip(dir_.path(), clip);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // No index of its packets: measured by ffprobe while ffmpeg starts.
    clip.file = "unindexed.mpg";
    clip.codecArgs = {"-c:v", "mpeg1video", "-c:a", "mp2"};
    // The extra arguments are cleared so the MP4-only +faststart option is not passed to the
    // MPEG-1 program stream.
    clip.extraArgs = {};
    error = makeClip(dir_.path(), clip);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestEncoderOutput::fullDisk_data()
{
    QTest::addColumn<QString>("extension");
    // A room of 0.5 leaves free space for half the finished file's bytes, so the encoder runs out
    // partway through writing.
    QTest::addColumn<double>("room"); // share of the finished file that fits
    QTest::addColumn<bool>("existing");

    QTest::newRow("avi, half fits") << "avi" << 0.5 << false;
    // These rows put an older file at the output's name first. It must come through the failed run
    // unchanged.
    QTest::newRow("avi, 90 % fits, a file there") << "avi" << 0.9 << true;
    QTest::newRow("avi, 98 % fits") << "avi" << 0.98 << false;
    QTest::newRow("mp4, 85 % fits") << "mp4" << 0.85 << false;
    QTest::newRow("mp4, 95 % fits, a file there") << "mp4" << 0.95 << true;
}

void TestEncoderOutput::fullDisk()
{
    QFETCH(QString, extension);
    QFETCH(double, room);
    QFETCH(bool, existing);
    const QStringList options = {"-ovc", "lavc", "-lavcopts", "vcodec=mpeg4:vbitrate=3000"};

    // The size of the finished file, on a disk with room.
    const QString reference = path("reference." + extension);
    // The reference output is made once per extension and reused by later rows, because it stays
    // in dir_.
    if (!QFileInfo::exists(reference)) {
        const RunResult r = runEncoder(QStringList{path("long.avi"), "-o", reference} + options);
        QVERIFY2(r.exitCode == 0, r.err.constData());
    }
    const qint64 size = QFileInfo(reference).size();
    // Below about 100 kB the free space left for the output would be too small to measure the
    // cases apart.
    QVERIFY(size > 100000);

    // Each row mounts its disk on a fresh folder: disk1, disk2, and so on.
    static int disks = 0;
    const QString disk = path(QStringLiteral("disk%1").arg(++disks));
    // The disk holds four finished outputs plus 1 MiB, so the older file and the encoder's own
    // working space fit before the fill takes the rest.
    SmallDisk small(disk, 4 * size + (1 << 20));
    if (!small.mounted())
        QSKIP(qPrintable(small.error()));
    const QString out = disk + "/out." + extension;
    if (existing)
        QVERIFY(writeFile(out, "older content"));
    // The fill is free space minus the room for the output, rounded down to whole 4096-byte
    // blocks. For example, with 9,000,000 bytes free, a 2,000,000-byte output and a room of 0.5,
    // the fill is (9,000,000 − 1,000,000) / 4096 × 4096 = 7,999,488. That leaves slightly more
    // than the stated room.
    const qint64 fill = (small.available() - qint64(room * double(size))) / 4096 * 4096;
    QVERIFY(fill > 0);
    QVERIFY(writeFile(disk + "/fill", QByteArray(fill, 'x')));

    const RunResult r = runEncoder(QStringList{path("long.avi"), "-o", out} + options);
    // Exit code 1 marks a failed run. The message must be exactly one line naming the output and
    // the disk's folder.
    QCOMPARE(r.exitCode, 1);
    const QString err = QString::fromUtf8(r.err);
    QVERIFY2(err == QStringLiteral("asapi.dll: cannot write \"%1\": no space left on the device "
                                   "of \"%2\"\n")
                        .arg(out, disk),
             qPrintable(err));
    QVERIFY(!r.out.contains("Written to"));
    if (existing)
        QCOMPARE(contentOf(out), QByteArray("older content"));
    // Only the fill and, where one existed, the older file may remain. No partial output or hidden
    // work file may be left on the disk.
    QCOMPARE(entriesOf(disk),
             existing ? QStringList({"fill", "out." + extension}) : QStringList{"fill"});
}

void TestEncoderOutput::notFilesRefused_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("message");

    // The FIFO and the socket are created by the test itself. /dev/zero is a character device
    // every system has.
    QTest::newRow("named pipe") << path("pipe.avi") << "is a named pipe, not a video file";
    QTest::newRow("socket") << path("socket.avi") << "is a socket, not a video file";
    QTest::newRow("device") << "/dev/zero"
                            << "is a device, not a video file";
    QTest::newRow("folder") << path("folder.avi") << "is a folder, not a video file";
}

void TestEncoderOutput::notFilesRefused()
{
    QFETCH(QString, input);
    QFETCH(QString, message);
    // mkfifo and bind fail on an existing path, so these are created only when absent.
    if (input == path("pipe.avi") && !QFileInfo::exists(input))
        QCOMPARE(::mkfifo(QFile::encodeName(input).constData(), 0600), 0);
    if (input == path("folder.avi"))
        QVERIFY(QDir().mkpath(input));
    if (input == path("socket.avi") && !QFileInfo::exists(input)) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(input);
        // sun_path is fixed in size and needs room for a terminating zero. A longer temporary path
        // cannot be bound, so that row is skipped.
        if (fd < 0 || size_t(name.size()) >= sizeof address.sun_path)
            QSKIP("no socket with a path this long");
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        // Binding creates the socket file at the path. It stays on disk after close, and that file
        // is the input.
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    // Refused at once: a run that waited on the input would not end by itself.
    QProcess p;
    // With standard input on the null device, the encoder cannot be held up waiting on a terminal.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(encoderPath(), QStringList{input, "-o", path("never.avi")} + kConversion);
    QVERIFY(p.waitForStarted(30000));
    // The run must end within 20 s. If it does not, the encoder is killed so it does not outlive
    // the test, and the check below fails.
    const bool ended = p.waitForFinished(20000);
    if (!ended)
        p.kill();
    QVERIFY2(ended, "the encoder waits on the input");
    QCOMPARE(p.exitCode(), 1);
    // The whole of stderr is a single line naming the input and its kind, and no output file was
    // created.
    QCOMPARE(QString::fromUtf8(p.readAllStandardError()),
             QStringLiteral("asapi.dll: \"%1\" %2\n").arg(input, message));
    QVERIFY(!QFileInfo::exists(path("never.avi")));
}

void TestEncoderOutput::nothingLeftInTmpdir_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("options");
    QTest::addColumn<int>("status");
    // The options column is empty in every row, so no arguments are added after the output.
    QTest::addColumn<QString>("message"); // regular expression; empty on success

    QTest::newRow("avi") << "avi"
                         << "" << 0 << "";
    QTest::newRow("mkv, tried first") << "mkv"
                                      << "" << 0 << "";
    QTest::newRow("unknown to FFmpeg: AVI") << "joined"
                                            << "" << 0 << "";
    QTest::newRow("webm, codec refused in the trial")
        << "webm"
        << "" << 1 << "^cannot write \".*out.webm\": .*VP8.*$";
    QTest::newRow("HLS playlist")
        << "m3u8"
        << "" << 1
        << "^cannot write \".*out.m3u8\": .m3u8 is a playlist that needs many files beside it, "
           "not one video file$";
    QTest::newRow("DASH manifest")
        << "mpd"
        << "" << 1
        << "^cannot write \".*out.mpd\": .mpd is a playlist that needs many files beside it, not "
           "one video file$";
    QTest::newRow("picture sequence") << "png"
                                      << "" << 1 << "^cannot write \".*out.png\": .+$";
}

void TestEncoderOutput::nothingLeftInTmpdir()
{
    QFETCH(QString, extension);
    QFETCH(QString, options);
    QFETCH(int, status);
    QFETCH(QString, message);
    // The status is part of both folder names, so rows never share a TMPDIR or an output folder.
    const QString tmp = path("tmp-" + extension + QString::number(status));
    const QString folder = path("out-" + extension + QString::number(status));
    QVERIFY(QDir().mkpath(tmp));
    QVERIFY(QDir().mkpath(folder));
    const QString out = folder + "/out." + extension;
    const RunResult r = runEncoder(QStringList{path("clip.avi"), "-o", out} +
                                       options.split(QLatin1Char(' '), Qt::SkipEmptyParts),
                                   {"TMPDIR=" + tmp});
    QVERIFY2(r.exitCode == status, r.err.constData());
    if (status == 0) {
        QCOMPARE(entriesOf(folder), QStringList{"out." + extension});
    } else {
        const QString err = QString::fromUtf8(r.err);
        // A failure is reported on exactly one line, starting with the program's name and a colon.
        QVERIFY2(err.startsWith("asapi.dll: ") && err.count(QLatin1Char('\n')) == 1,
                 qPrintable(err));
        // mid(11) drops that 11-character prefix and chopped(1) drops the newline, leaving the
        // part the row's expression describes.
        QVERIFY2(QRegularExpression(message).match(err.mid(11).chopped(1)).hasMatch(),
                 qPrintable(err));
        QCOMPARE(entriesOf(folder), QStringList{});
    }
    // Whatever the outcome, the private TMPDIR must be empty: nothing the encoder created there
    // may outlive the run.
    QCOMPARE(entriesOf(tmp), QStringList{});
}

// An extension FFmpeg is asked about needs a trial folder; where none can be made, the message
// names the folder the encoder was given.
void TestEncoderOutput::trialFolderCannotBeMade()
{
    // This TMPDIR path does not exist, so no trial folder can be created under it.
    const QString tmp = path("no such tmp");
    const QString folder = path("out-notmp");
    QVERIFY(QDir().mkpath(folder));
    const RunResult r =
        runEncoder({path("clip.avi"), "-o", folder + "/out.nut"}, {"TMPDIR=" + tmp});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(QString::fromUtf8(r.err),
             QStringLiteral("asapi.dll: cannot create a temporary folder in \"%1\" (TMPDIR): No "
                            "such file or directory\n")
                 .arg(tmp));
    // The failure happens before anything is written, so the output folder stays empty.
    QCOMPARE(entriesOf(folder), QStringList{});
}

// A join slow enough to be caught while ffmpeg works on it.
QStringList TestEncoderOutput::slowJoin(const QString& output) const
{
    // Three 2 s inputs scaled up to 1920x1080 at 8000 kbit/s give a run that lasts long enough to
    // be interrupted. The first three entries are inputs: callers replace entry 2, or drop entries
    // 0 to 2 with mid(3).
    return QStringList{path("long.avi"),
                       path("long.avi"),
                       path("long.avi"),
                       "-o",
                       output,
                       "-ovc",
                       "lavc",
                       "-lavcopts",
                       "vcodec=mpeg4:vbitrate=8000:mbd=2",
                       "-vf",
                       "scale=1920:1080"};
}

void TestEncoderOutput::stopKeepsExistingFile_data()
{
    // A file at the output's name before the run, or one that appeared there during it.
    QTest::addColumn<bool>("beforeRun");
    // In the "during the run" row, the file is written only after pictures are being encoded,
    // while the encoder already holds its own output.
    QTest::newRow("before the run") << true;
    QTest::newRow("during the run") << false;
}

void TestEncoderOutput::stopKeepsExistingFile()
{
    QFETCH(bool, beforeRun);
    const QString folder = path(beforeRun ? "stop" : "stop-appeared");
    QVERIFY(QDir().mkpath(folder));
    const QString out = folder + "/joined.avi";
    if (beforeRun)
        QVERIFY(writeFile(out, "older content"));
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(encoderPath(), slowJoin(out));
    QVERIFY(p.waitForStarted(30000));
    // The interrupt is sent only after encoding has begun, so there is an incomplete result to
    // keep.
    QVERIFY(waitForWork(p));
    if (!beforeRun)
        QVERIFY(writeFile(out, "older content"));
    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(30000));
    // SIGINT must be caught: a normal exit with code 2, not a death by signal.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 2);
    // The part goes beside the file, under a name of its own; the file stays as it was.
    const QString kept = folder + "/joined (incomplete).avi";
    QVERIFY(p.readAllStandardOutput().endsWith("Kept the incomplete output as \"" + kept.toUtf8() +
                                               "\".\n"));
    QCOMPARE(contentOf(out), QByteArray("older content"));
    // Exactly these two files remain: the older content under the output's name, and the
    // incomplete part.
    QCOMPARE(entriesOf(folder), QStringList({"joined (incomplete).avi", "joined.avi"}));
}

// A join of many inputs stopped early keeps a part that says what it holds: a chapter for
// each input it reached, the last one ending where its pictures end, and a length no longer
// than its pictures, however long the whole join was to be.
void TestEncoderOutput::stoppedJoinSaysWhatItHolds()
{
    const QString folder = path("stop-chapters");
    QVERIFY(QDir().mkpath(folder));
    const QString out = folder + "/joined.mp4";
    QStringList args;
    // Twenty 2 s inputs mean the join is interrupted long before it reaches the end.
    for (int i = 0; i < 20; ++i)
        args << path("long.avi");
    // mid(3) drops slowJoin's three inputs and keeps "-o", the output and the encoding options.
    args << slowJoin(out).mid(3);
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(encoderPath(), args);
    QVERIFY(p.waitForStarted(30000));
    QVERIFY(waitForWork(p));
    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 2);
    const QString kept = folder + "/joined (incomplete).mp4";
    QVERIFY2(p.readAllStandardOutput().endsWith("Kept the incomplete output as \"" + kept.toUtf8() +
                                                "\".\n"),
             p.readAllStandardError().constData());
    // An interrupted run to a new name leaves only the incomplete file, with no hidden work file
    // beside it.
    QCOMPARE(entriesOf(folder), QStringList({"joined (incomplete).mp4"}));

    QProcess probe;
    // In compact output, each line is the section name followed by key=value fields separated by
    // "|". For example: "packet|pts_time=1.200000|duration_time=0.033333". Only the first video
    // stream's packets are listed.
    probe.start(QStringLiteral("ffprobe"),
                {"-v", "error", "-select_streams", "v:0", "-show_entries",
                 "packet=pts_time,duration_time:chapter=end_time:format=duration", "-of", "compact",
                 kept});
    QVERIFY(probe.waitForFinished(30000));
    double pictures = 0;
    double length = -1;
    QList<double> chapterEnds;
    for (const QString& line :
         QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        QMap<QString, double> f;
        // mid(1) skips the section name. A value ffprobe cannot give, such as "N/A", becomes 0.
        for (const QString& item : line.split('|').mid(1))
            f[item.section('=', 0, 0)] = item.section('=', 1).toDouble();
        if (line.startsWith("packet|"))
            pictures = std::max(pictures, f["pts_time"] + f["duration_time"]);
        else if (line.startsWith("chapter|"))
            chapterEnds << f["end_time"];
        else if (line.startsWith("format|"))
            length = f["duration"];
    }
    QVERIFY(pictures > 0);
    // Stopped early, the part has at least one chapter but fewer than one per input.
    QVERIFY2(!chapterEnds.isEmpty() && chapterEnds.size() < 20,
             qPrintable(QString::number(chapterEnds.size())));
    for (double end : chapterEnds)
        QVERIFY2(end <= pictures + 0.05,
                 qPrintable(QStringLiteral("%1 %2").arg(end).arg(pictures)));
    // With 0.05 s of slack, the last chapter must reach the end of the pictures and no chapter may
    // go past it.
    QVERIFY2(chapterEnds.last() >= pictures - 0.05,
             qPrintable(QStringLiteral("%1 %2").arg(chapterEnds.last()).arg(pictures)));
    // The file's stated length may exceed its pictures by at most 0.1 s. The 40 s planned for the
    // whole join must not appear.
    QVERIFY2(length <= pictures + 0.1,
             qPrintable(QStringLiteral("%1 %2").arg(length).arg(pictures)));
}

// Where the output's folder is renamed during the run, the hidden file is removed from where
// the folder went, whether the run is hung up on or ends by itself.
void TestEncoderOutput::renamedFolderKeepsNoHiddenFile_data()
{
    QTest::addColumn<bool>("hangUp");
    QTest::newRow("SIGHUP") << true;
    QTest::newRow("the run ends") << false;
}

void TestEncoderOutput::renamedFolderKeepsNoHiddenFile()
{
    QFETCH(bool, hangUp);
    const QString folder = path(hangUp ? "renamed-hup" : "renamed-end");
    const QString moved = folder + "-moved";
    QVERIFY(QDir().mkpath(folder));
    const QString out = folder + "/joined.avi";
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(encoderPath(), slowJoin(out));
    QVERIFY(p.waitForStarted(30000));
    QVERIFY(waitForWork(p));
    // The folder is renamed while the encoder is writing inside it, so its hidden work file moves
    // along with the folder.
    QVERIFY(QDir().rename(folder, moved));
    if (hangUp)
        ::kill(pid_t(p.processId()), SIGHUP);
    QVERIFY(p.waitForFinished(120000));
    // A hang-up ends the run with 2, like an interrupt. A run left to finish fails with 1 because
    // its output folder is gone.
    QCOMPARE(p.exitCode(), hangUp ? 2 : 1);
    // Neither the hidden work file nor any output may be left in the folder under its new name. No
    // folder may be created again at the old name.
    QCOMPARE(entriesOf(moved), QStringList{});
    QVERIFY(!QFileInfo::exists(folder));
}

// A file that appears at the output's name during a run that succeeds is not replaced.
void TestEncoderOutput::fileAppearingIsNotReplaced()
{
    const QString folder = path("appearing");
    QVERIFY(QDir().mkpath(folder));
    const QString out = folder + "/joined.avi";
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(encoderPath(), slowJoin(out));
    QVERIFY(p.waitForStarted(30000));
    QVERIFY(waitForWork(p));
    // The file appears after encoding has started and before the run finishes.
    QVERIFY(writeFile(out, "another program's output"));
    QVERIFY(p.waitForFinished(120000));
    QCOMPARE(p.exitCode(), 1);
    QCOMPARE(QString::fromUtf8(p.readAllStandardError()),
             QStringLiteral("asapi.dll: cannot write \"%1\": another file appeared at its name "
                            "during the run; it was left as it was and what was written "
                            "discarded\n")
                 .arg(out));
    // The newcomer must survive untouched, and nothing of the encoder's may remain beside it.
    QCOMPARE(contentOf(out), QByteArray("another program's output"));
    QCOMPARE(entriesOf(folder), QStringList{"joined.avi"});
}

// Hidden files of the output's shape that are not the encoder's own stay where they are.
void TestEncoderOutput::userLookAlikeSurvives()
{
    const QString folder = path("lookalike");
    QVERIFY(QDir().mkpath(folder));
    // The names look like hidden work files made from "mine.avi", but the encoder did not create
    // them.
    const QStringList mine{".mine.avi.part-notes1.avi", ".mine.avi.part-ABCDEF.avi"};
    for (const QString& name : mine)
        QVERIFY(writeFile(folder + "/" + name, "the user's notes"));
    const RunResult r =
        runEncoder(QStringList{path("clip.avi"), "-o", folder + "/mine.avi"} + kConversion);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    for (const QString& name : mine)
        QCOMPARE(contentOf(folder + "/" + name), QByteArray("the user's notes"));
    // Both look-alikes must remain with their content, next to the finished output.
    QCOMPARE(entriesOf(folder), QStringList({mine[1], mine[0], "mine.avi"}));
}

void TestEncoderOutput::readBackRefused_data()
{
    // A stand-in "ffmpeg" first on PATH runs the real one and then spoils its work while
    // exiting cleanly: the encoder's check of the written file is all that stands between it
    // and the output's name.
    QTest::addColumn<QString>("script"); // after REAL="..." and LAST= the output argument
    // Each script line runs after REAL holds the path of the real ffmpeg and LAST holds the last
    // argument, which is the output.
    QTest::addColumn<QString>("message");
    QTest::newRow("ends early but cleanly")
        << "exec \"$REAL\" \"${@:1:$#-1}\" -t 0.5 \"$LAST\""
        << "^the written file holds 15 pictures \\(0.50 s\\) where the inputs give 3\\d "
           "\\(1.\\d\\d s\\)$";
    // The real ffmpeg writes a complete file and, only if it succeeded, the file is overwritten
    // with 50,000 random bytes. ${LAST#file:} removes a "file:" prefix so the shell writes to the
    // real path.
    QTest::newRow("unreadable") << "\"$REAL\" \"$@\" || exit; head -c 50000 /dev/urandom > "
                                   "\"${LAST#file:}\""
                                << "^the written file does not read back whole$";
}

void TestEncoderOutput::readBackRefused()
{
    QFETCH(QString, script);
    QFETCH(QString, message);
    const QString real = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    QVERIFY(!real.isEmpty());
    // Each row gets its own folder named after its data tag, so the two scripts do not overwrite
    // each other.
    const QString bin = path(QStringLiteral("standin-%1").arg(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(writeFile(
        bin + "/ffmpeg",
        ("#!/bin/bash\nREAL='" + real + "'\nLAST=\"${@: -1}\"\n" + script + "\n").toUtf8()));
    // Only the owner's read, write and execute bits are set, which is enough for the encoder,
    // running as the same user, to execute the script.
    QVERIFY(QFile::setPermissions(bin + "/ffmpeg",
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString folder = bin + "/out";
    QVERIFY(QDir().mkpath(folder));
    const QString out = folder + "/spoiled.avi";
    const RunResult r = runEncoder(QStringList{path("clip.avi"), "-o", out} + kConversion,
                                   {"PATH=" + bin + ":" + QString::fromLocal8Bit(qgetenv("PATH"))});
    QCOMPARE(r.exitCode, 1);
    const QString err = QString::fromUtf8(r.err);
    const QString prefix = QStringLiteral("asapi.dll: cannot write \"%1\": ").arg(out);
    QVERIFY2(err.startsWith(prefix) && err.count(QLatin1Char('\n')) == 1, qPrintable(err));
    QVERIFY2(QRegularExpression(message).match(err.mid(prefix.size()).chopped(1)).hasMatch(),
             qPrintable(err));
    // A written file that fails the check must not take the output's name, and must not be left in
    // the folder under any other name.
    QCOMPARE(entriesOf(folder), QStringList{});
}

// Sets the length an MP4 file's headers claim (movie, tracks, media) to `seconds`.
static bool setMp4Length(const QString& path, double seconds)
{
    QByteArray data = contentOf(path);
    // The four bytes at the given position as a big-endian 32-bit value, the byte order MP4 uses.
    const auto get = [&](qsizetype at) {
        return quint32(quint8(data[at])) << 24 | quint32(quint8(data[at + 1])) << 16 |
               quint32(quint8(data[at + 2])) << 8 | quint32(quint8(data[at + 3]));
    };
    const auto put = [&](qsizetype at, quint32 v) {
        for (int b = 0; b < 4; ++b)
            data[at + b] = char((v >> (24 - 8 * b)) & 0xff);
    };
    const qsizetype mvhd = data.indexOf("mvhd");
    // The position found is the box type. Version 0 is checked at the next byte, because only
    // version 0 has the 32-bit fields written here.
    if (mvhd < 0 || data.at(mvhd + 4) != 0)
        return false;
    // In a version 0 movie header, the time scale follows the type by 16 bytes and the duration by
    // 20. The new duration is the number of seconds times that scale.
    const quint32 movieScale = get(mvhd + 16);
    put(mvhd + 20, quint32(seconds * movieScale));
    for (qsizetype at = 0; (at = data.indexOf("tkhd", at)) >= 0; at += 4)
        put(at + 24, quint32(seconds * movieScale));
    for (qsizetype at = 0; (at = data.indexOf("mdhd", at)) >= 0; at += 4)
        put(at + 20, quint32(seconds * get(at + 16)));
    return writeFile(path, data);
}

void TestEncoderOutput::inputsMeasuredOnTheirPackets_data()
{
    // An MP4 of 2 s whose headers claim another length: the output holds what the packets
    // hold, without frozen pictures or lost ones.
    QTest::addColumn<double>("claimed");
    QTest::newRow("header claims 10 hours") << 36000.0;
    QTest::newRow("header claims 1 second") << 1.0;
}

void TestEncoderOutput::inputsMeasuredOnTheirPackets()
{
    QFETCH(double, claimed);
    const QString lying = path(QStringLiteral("lying-%1.mp4").arg(claimed));
    // QFile::copy does not overwrite, so any copy left by an earlier run is removed first.
    QFile::remove(lying);
    QVERIFY(QFile::copy(path("indexed.mp4"), lying));
    QVERIFY(setMp4Length(lying, claimed));
    const QString out = path(QStringLiteral("from-lying-%1.avi").arg(claimed));
    const RunResult r = runEncoder(QStringList{lying, "-o", out} + kConversion);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const MediaFacts f = inspect(out);
    const QString figures = QStringLiteral("picture %1 s, sound %2 s, %3 distinct pictures")
                                .arg(f.videoSeconds)
                                .arg(f.audioSeconds)
                                .arg(f.distinctFrames);
    // indexed.mp4 is 2 s long. Both streams must come out at 2 s within 0.1 s, whichever length
    // the headers claim.
    QVERIFY2(std::abs(f.videoSeconds - 2.0) <= 0.1, qPrintable(figures));
    QVERIFY2(std::abs(f.audioSeconds - 2.0) <= 0.1, qPrintable(figures));
    // 25 fps over 2 s gives 50 source pictures. At least 40 distinct pictures means the output was
    // not padded with repeats of a frozen picture.
    QVERIFY2(f.distinctFrames >= 40, qPrintable(figures));
}

// An input cut short while the run reads it: no frozen padding in place of what went, and
// no success; the message names the input.
void TestEncoderOutput::inputShrinkingDuringTheRun()
{
    const QString shrinking = path("shrinking.avi");
    QFile::remove(shrinking);
    QVERIFY(QFile::copy(path("long.avi"), shrinking));
    const QString folder = path("shrunk");
    QVERIFY(QDir().mkpath(folder));
    QStringList args = slowJoin(folder + "/joined.avi");
    // The third input is the one shrunk, so the encoder has not yet read the part that gets cut.
    args[2] = shrinking; // the last of the three parts
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(encoderPath(), args);
    QVERIFY(p.waitForStarted(30000));
    QVERIFY(waitForWork(p));
    // Cutting the file to a third of its size while the run goes on removes the part the encoder
    // has yet to read.
    QVERIFY(QFile::resize(shrinking, QFileInfo(shrinking).size() / 3));
    QVERIFY(p.waitForFinished(120000));
    QCOMPARE(p.exitCode(), 1);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(
        err.startsWith(QStringLiteral("asapi.dll: cannot write \"%1/joined.avi\": ").arg(folder)) &&
            err.contains(QStringLiteral("\"%1\"").arg(shrinking)),
        qPrintable(err));
    QCOMPARE(entriesOf(folder), QStringList{});
}

// An input whose packets cannot be read, found while ffmpeg is already starting: the run
// fails naming it, and neither ffmpeg's hidden file nor anything else stays in the folder.
void TestEncoderOutput::measuringFailsWhileFfmpegStarts()
{
    const QString bin = path("standin-ffprobe");
    QVERIFY(QDir().mkpath(bin));
    // This ffprobe exits successfully and prints nothing, so the measurement of the unindexed
    // input finds no readable packets.
    QVERIFY(writeFile(bin + "/ffprobe", "#!/bin/sh\nexit 0\n"));
    QVERIFY(QFile::setPermissions(bin + "/ffprobe",
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString folder = bin + "/out";
    QVERIFY(QDir().mkpath(folder));
    const QString input = path("unindexed.mpg");
    const RunResult r = runEncoder(QStringList{input, "-o", folder + "/never.avi"} + kConversion,
                                   {"PATH=" + bin + ":" + QString::fromLocal8Bit(qgetenv("PATH"))});
    QCOMPARE(r.exitCode, 1);
    // The message reports a read failure of the input, not a write failure of the output.
    QCOMPARE(QString::fromUtf8(r.err),
             QStringLiteral("asapi.dll: cannot read \"%1\": the file is damaged and holds no "
                            "readable picture\n")
                 .arg(input));
    // The ffmpeg process started early must not leave its hidden file behind.
    QCOMPARE(entriesOf(folder), QStringList{});
}

// An ffmpeg that does not read its filter graph from a pipe (newer FFmpeg has no
// "-filter_complex_script") fails at once when started early, while an unindexed input is
// measured: the run starts it again with the graph on its command line, and succeeds.
void TestEncoderOutput::ffmpegWithoutGraphPipe()
{
    const QString bin = path("standin-nopipe");
    QVERIFY(QDir().mkpath(bin));
    const QString real = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    QVERIFY(!real.isEmpty());
    // The script fails with exit code 8 and FFmpeg's own message whenever -filter_complex_script
    // appears among its arguments. Otherwise it hands every argument to the real ffmpeg unchanged.
    QVERIFY(writeFile(bin + "/ffmpeg",
                      ("#!/bin/bash\nfor a in \"$@\"; do [ \"$a\" = -filter_complex_script ] && "
                       "{ echo \"Unrecognized option 'filter_complex_script'.\" >&2; exit 8; }; "
                       "done\nexec '" +
                       real + "' \"$@\"\n")
                          .toUtf8()));
    QVERIFY(QFile::setPermissions(bin + "/ffmpeg",
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString folder = bin + "/out";
    QVERIFY(QDir().mkpath(folder));
    const RunResult r =
        runEncoder(QStringList{path("unindexed.mpg"), "-o", folder + "/made.avi"} + kConversion,
                   {"PATH=" + bin + ":" + QString::fromLocal8Bit(qgetenv("PATH"))});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    // The retry must leave exactly the finished output, with nothing from the refused first start.
    QCOMPARE(entriesOf(folder), QStringList{QStringLiteral("made.avi")});
}

// A file size limit (ulimit -f) ends ffmpeg with SIGXFSZ: said in words.
void TestEncoderOutput::fileSizeLimitInWords()
{
    const QString folder = path("limited");
    QVERIFY(QDir().mkpath(folder));
    const QString out = folder + "/big.avi";
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QStringLiteral("/bin/sh"),
            QStringList{"-c", "ulimit -f 64; exec \"$0\" \"$@\"", encoderPath()} + slowJoin(out));
    QVERIFY(p.waitForFinished(120000));
    QCOMPARE(p.exitCode(), 1);
    QCOMPARE(QString::fromUtf8(p.readAllStandardError()),
             QStringLiteral("asapi.dll: cannot write \"%1\": the file size limit (ulimit -f) was "
                            "reached\n")
                 .arg(out));
    // The folder must be empty afterwards, with nothing kept of the file that hit the limit.
    QCOMPARE(entriesOf(folder), QStringList{});
}

void TestEncoderOutput::outputThroughLink()
{
    // The output's name is a link to a file elsewhere: that file is replaced, the link stays.
    const QString folder = path("linked");
    QVERIFY(QDir().mkpath(folder + "/elsewhere"));
    const QString real = folder + "/elsewhere/real.avi";
    const QString link = folder + "/link.avi";
    QVERIFY(writeFile(real, "older content"));
    QVERIFY(QFile::link(real, link));
    const RunResult r = runEncoder(QStringList{path("clip.avi"), "-o", link} + kConversion);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    // The link must still point at the same file and still be a link. Only the target's content is
    // replaced with the converted video.
    QCOMPARE(QFileInfo(link).symLinkTarget(), real);
    QCOMPARE(inspect(real, false).videoCodec, QStringLiteral("mpeg4"));
    // Nothing else may appear next to the link's target, such as a hidden work file.
    QCOMPARE(entriesOf(folder + "/elsewhere"), QStringList{"real.avi"});
}

void TestEncoderOutput::outputFolderRemoved_data()
{
    QTest::addColumn<bool>("madeAgain");
    QTest::newRow("removed") << false;
    // Made again at once, empty: the file being written went with the old one.
    QTest::newRow("removed and made again") << true;
}

void TestEncoderOutput::outputFolderRemoved()
{
    QFETCH(bool, madeAgain);
    const QString folder = path(madeAgain ? "remade" : "going");
    QVERIFY(QDir().mkpath(folder));
    const QString out = folder + "/joined.avi";
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(encoderPath(), slowJoin(out));
    QVERIFY(p.waitForStarted(30000));
    QVERIFY(waitForWork(p));
    // The folder is deleted together with the encoder's partly written file inside it.
    QVERIFY(QDir(folder).removeRecursively());
    if (madeAgain)
        QVERIFY(QDir().mkpath(folder));
    QVERIFY(p.waitForFinished(120000));
    QCOMPARE(p.exitCode(), 1);
    QCOMPARE(QString::fromUtf8(p.readAllStandardError()),
             QStringLiteral("asapi.dll: cannot write \"%1\": the output folder \"%2\" was removed "
                            "during the run\n")
                 .arg(out, folder));
    // When the folder is created again at once, it must remain there, but the output must not
    // appear in it.
    QCOMPARE(QFileInfo::exists(folder), madeAgain);
    QVERIFY(!QFileInfo::exists(out));
}

void TestEncoderOutput::undecodableInput()
{
    // The container is intact, the pictures and sound inside are noise.
    QByteArray data = contentOf(path("indexed.mp4"));
    // A fixed xorshift sequence, so every run garbles the same bytes.
    quint32 x = 2463534242u;
    // Only the middle 80 % of bytes are overwritten. The first tenth, which holds the index put
    // first by +faststart, stays intact, so the file still opens as MP4.
    for (qsizetype i = data.size() / 10; i < data.size() * 9 / 10; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data[i] = char(x & 0xff);
    }
    const QString garbled = path("garbled.mp4");
    QVERIFY(writeFile(garbled, data));
    const QString out = path("garbled.avi");
    const RunResult r = runEncoder(QStringList{garbled, "-o", out} + kConversion);
    QCOMPARE(r.exitCode, 1);
    const QString err = QString::fromUtf8(r.err);
    // The message names both the output and the input that cannot be decoded, followed by the
    // decoder's reason, all on a single line.
    QVERIFY2(err.startsWith(QStringLiteral("asapi.dll: cannot write \"%1\": cannot decode \"%2\": ")
                                .arg(out, garbled)) &&
                 err.count(QLatin1Char('\n')) == 1,
             qPrintable(err));
    QVERIFY(!QFileInfo::exists(out));
}

void TestEncoderOutput::joinOfConversionsAddsNoLength()
{
    // Ten conversions of one clip, as a job makes them, joined: each part as long as the clip,
    // the join ten times as long, to a frame per part; sound as long as the picture.
    const double clip = inspect(path("clip.avi"), false).formatDuration;
    QVERIFY(clip > 0.9);
    // One picture at the 30 fps that kConversion sets. Each part may differ from the clip by this
    // much, and the join by ten times this much.
    const double frame = 1.0 / 30.0;
    QStringList parts;
    for (int i = 0; i < 10; ++i) {
        const QString part = path(QStringLiteral("part%1.avi").arg(i));
        const RunResult r = runEncoder(QStringList{path("clip.avi"), "-o", part} + kConversion);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        parts << part;
    }
    const MediaFacts part = inspect(parts.first());
    QVERIFY2(std::abs(part.videoSeconds - clip) <= frame,
             qPrintable(QStringLiteral("part %1 s, clip %2 s").arg(part.videoSeconds).arg(clip)));

    const QString joined = path("ten.avi");
    const RunResult r = runEncoder(parts + QStringList{"-o", joined} + kJoin);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const MediaFacts f = inspect(joined);
    QVERIFY2(f.error.isEmpty(), qPrintable(f.error));
    const QString figures = QStringLiteral("join %1 s (picture %2 s, sound %3 s), clip %4 s")
                                .arg(f.formatDuration)
                                .arg(f.videoSeconds)
                                .arg(f.audioSeconds)
                                .arg(clip);
    // For example, with a clip of 1.00 s, the join must last between 9.67 s and 10.33 s. Each join
    // must not add lengths such as padding or gaps between parts.
    QVERIFY2(std::abs(f.formatDuration - 10 * clip) <= 10 * frame, qPrintable(figures));
    QVERIFY2(std::abs(f.videoSeconds - 10 * clip) <= 10 * frame, qPrintable(figures));
    QVERIFY2(std::abs(f.audioSeconds - f.videoSeconds) <= 0.1, qPrintable(figures));
}

void TestEncoderOutput::truncatedInput_data()
{
    QTest::addColumn<QString>("clip");
    QTest::newRow("avi cut in half") << "long.avi";
    QTest::newRow("mp4 with its index first, cut in half") << "indexed.mp4";
}

void TestEncoderOutput::truncatedInput()
{
    QFETCH(QString, clip);
    const QByteArray whole = contentOf(path(clip));
    const QString cut = path("cut-" + clip);
    // Only the first half of the bytes is kept. This cuts off the MP4 packets after its index, and
    // the AVI's own index at the end.
    QVERIFY(writeFile(cut, whole.left(whole.size() / 2)));
    // What the cut file still holds, decoded.
    const MediaFacts there = inspect(cut);
    const double decodable = std::max(there.videoSeconds, there.audioSeconds);
    // long.avi and indexed.mp4 are 2 s long, so half of each should decode to roughly 1 s. The
    // range 0.3 to 1.6 s catches a cut that failed.
    QVERIFY2(decodable > 0.3 && decodable < 1.6, qPrintable(QString::number(decodable)));

    const QString out = path("from-cut-" + clip + ".avi");
    const RunResult r = runEncoder(QStringList{cut, "-o", out} + kConversion);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const MediaFacts f = inspect(out);
    const QString figures = QStringLiteral("output picture %1 s, sound %2 s; input holds %3 s")
                                .arg(f.videoSeconds)
                                .arg(f.audioSeconds)
                                .arg(decodable);
    // The output must match what the cut input still decodes, within 0.1 s for each stream, with
    // no padding or loss.
    QVERIFY2(std::abs(f.videoSeconds - decodable) <= 0.1, qPrintable(figures));
    QVERIFY2(std::abs(f.audioSeconds - decodable) <= 0.1, qPrintable(figures));
}

void TestEncoderOutput::rotatedInput_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");

    // Without options the output takes the upright size, 240x320. With a scale, the scale applies
    // after turning, so 120:160 gives that exact size.
    QTest::newRow("upright size by default") << QStringList{} << 240 << 320;
    QTest::newRow("scaled after turning") << QStringList{"-vf", "scale=120:160"} << 120 << 160;
}

void TestEncoderOutput::rotatedInput()
{
    QFETCH(QStringList, options);
    QFETCH(int, width);
    QFETCH(int, height);
    // Stored 320x240, white above and black below, shown turned by 90 degrees: upright it is
    // 240x320, white on one side and black on the other.
    const QString rotated = path("rotated.mp4");
    // The rotated file is made once and reused by the second row.
    if (!QFileInfo::exists(rotated)) {
        const QString error =
            runFfmpeg({"-f", "lavfi", "-i", "color=c=white:s=320x120:r=25:d=1", "-f", "lavfi", "-i",
                       "color=c=black:s=320x120:r=25:d=1", "-filter_complex", "[0][1]vstack",
                       "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", rotated});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // turnMp4 marks the file to be shown turned. Without this the output would keep the stored
        // 320x240 layout.
        QVERIFY(turnMp4(rotated));
    }
    const QString out = path(QStringLiteral("upright-%1.avi").arg(width));
    const RunResult r = runEncoder(QStringList{rotated, "-o", out} + options);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const MediaFacts f = inspect(out, false);
    QCOMPARE(f.width, width);
    QCOMPARE(f.height, height);
    const QByteArray picture = firstPictureGrey(out, width, height);
    QVERIFY(!picture.isEmpty());
    // Four columns on each side of the centre are left out, so the blended edge between white and
    // black does not pull the averages together.
    const double left = meanGrey(picture, width, 0, 0, width / 2 - 4, height);
    const double right = meanGrey(picture, width, width / 2 + 4, 0, width, height);
    const double top = meanGrey(picture, width, 0, 0, width, height / 2);
    const double bottom = meanGrey(picture, width, 0, height / 2, width, height);
    const QString figures = QStringLiteral("left %1, right %2, top %3, bottom %4")
                                .arg(left)
                                .arg(right)
                                .arg(top)
                                .arg(bottom);
    // Turned upright, the white and black halves lie side by side. Left and right must differ
    // greatly, and top and bottom must nearly match.
    QVERIFY2(std::abs(left - right) > 150, qPrintable(figures));
    QVERIFY2(std::abs(top - bottom) < 20, qPrintable(figures));
}

QTEST_GUILESS_MAIN(TestEncoderOutput)
#include "tst_encoderoutput.moc"
