// From settings and probed inputs to the concrete run: containers and codecs, defaults,
// refusals, segment lengths, and the ffmpeg and ffprobe argument lists.

#include "CheckJoin.h"
#include "CommandLine.h"
#include "EncodePlan.h"
#include "FfmpegArguments.h"
#include "InputInfo.h"
#include "MediaInfoProbe.h"

#include <QtTest>

using namespace encoder;

namespace {

// Builds one probed input. A width above zero turns the picture on with its size and rate, and a
// sample rate above zero turns the sound on with its channel count. With a zero, the other values
// of that stream are ignored, so sound.mp3's {0, 1} rate never reaches the plan. The duration is
// stored as given, and known() passes -1.0 for the input whose length cannot be told.
InputInfo info(std::string format, double duration, int w, int h, Rational rate, int sampleRate,
               int channels)
{
    InputInfo i;
    i.formatName = std::move(format);
    i.duration = duration;
    if (w > 0) {
        i.hasVideo = true;
        i.width = w;
        i.height = h;
        i.frameRate = rate;
    }
    if (sampleRate > 0) {
        i.hasAudio = true;
        i.sampleRate = sampleRate;
        i.channels = channels;
    }
    return i;
}

// Inputs known to these tests by name.
InputInfo known(const std::string& name)
{
    if (name == "std.avi")
        return info("avi", 2.0, 320, 240, {25, 1}, 44100, 2);
    if (name == "ntsc.mpg")
        return info("mpeg", 1.5, 352, 288, {30000, 1001}, 48000, 1);
    if (name == "silent.mov")
        return info("mov", 2.0, 160, 120, {24, 1}, 0, 0);
    if (name == "sound.mp3")
        return info("mp3", 3.0, 0, 0, {0, 1}, 44100, 2);
    if (name == "hirate.mkv")
        return info("matroska", 1.0, 640, 360, {50, 1}, 96000, 6);
    if (name == "odd.avi")
        return info("avi", 1.0, 321, 241, {15, 1}, 22050, 1);
    if (name == "endless.avi")
        return info("avi", -1.0, 320, 240, {25, 1}, 0, 0);
    if (name == "wide.mp4")
        return info("mov", 1.0, 640, 360, {30, 1}, 44100, 2);
    // The 32/27 sample aspect makes the display width 720 * 32 / 27 = 853.33. The layout rows
    // expect this as 853, or as 852 once h264 makes it even.
    if (name == "dvdwide.mpg") {
        InputInfo i = info("mpeg", 1.0, 720, 480, {30000, 1001}, 48000, 2);
        i.sampleAspect = {32, 27};
        return i;
    }
    if (name == "portrait.mp4")
        return info("mov", 1.0, 1080, 1920, {30, 1}, 44100, 2);
    if (name == "square.avi")
        return info("avi", 1.0, 480, 480, {30, 1}, 44100, 2);
    // A rate just above 30 (41152 * 30 = 1234560) with a large denominator. The plan row "unusual
    // input rate rounded" expects it to come out as 30/1.
    if (name == "weird.avi")
        return info("avi", 1.0, 320, 240, {1234567, 41152}, 44100, 2);
    // Used by paddingBounds and earlyStartGoesOn. Both read the padding bounds that the shorter
    // measured picture produces.
    if (name == "measured.avi") {
        // Measured on its packets: the picture ends 0.5 s before the sound.
        InputInfo i = info("avi", 2.0, 320, 240, {25, 1}, 44100, 2);
        i.videoLength = 1.5;
        i.audioLength = 2.0;
        return i;
    }
    return info("avi", 1.02, 320, 240, {30, 1}, 44100, 2);
}

// What plan() hands back. A non-empty parseError means the command line was refused, and makePlan
// never ran, so result keeps its default value.
struct Made
{
    PlanResult result;
    QString parseError;
};

// Turns one test line into a plan the way the program would. The line is split on blanks, each
// input name is looked up in known(), and the container is chosen from the output path's
// extension, the same pair of calls containers() checks. Blanks inside an argument are written as
// %20 so they survive the split.
Made plan(const QString& line)
{
    // "%20" stands for a blank inside an argument, "" for an empty argument.
    std::vector<std::string> args;
    // w is taken by value so replace() can change the copy. SkipEmptyParts lets rows with doubled
    // blanks, such as "o.avi  -ovc", parse like single ones.
    for (QString w : line.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        args.push_back(w == QLatin1String("\"\"")
                           ? std::string()
                           : w.replace(QStringLiteral("%20"), QStringLiteral(" ")).toStdString());
    const ParseResult parsed = parseCommandLine(args);
    Made made;
    // On a parse error, return before planning; the callers check parseError first and report it.
    if (!parsed.ok()) {
        made.parseError = QString::fromStdString(parsed.error);
        return made;
    }
    std::vector<InputInfo> inputs;
    // Inputs keep the order of the command line, which the join later follows segment by segment.
    for (const std::string& in : parsed.settings.inputs)
        inputs.push_back(known(in));
    made.result = makePlan(parsed.settings, inputs,
                           containerForExtension(extensionOf(parsed.settings.output)));
    return made;
}

// Flattens a plan into one comparable line: container format, video encoder, WxH@num/den, then the
// video bitrate in bits or "quality". Optional parts follow only when set: aspect, audio quality
// q=, audio bitrate with k, and "abr". The sample rate and channels come last. p.video is
// dereferenced without a check, so every plan given here must have a video codec.
QString summary(const EncodePlan& p)
{
    QStringList parts;
    // A container FFmpeg guesses has an empty format, so the summary then starts with a blank, as
    // the ".nut" row expects.
    parts << QString::fromUtf8(p.container.format.data(), int(p.container.format.size()));
    parts << QString::fromUtf8(p.video->encoder.data(), int(p.video->encoder.size()));
    parts << QStringLiteral("%1x%2@%3/%4")
                 .arg(p.width)
                 .arg(p.height)
                 .arg(p.frameRate.num)
                 .arg(p.frameRate.den);
    parts << (p.videoBitrate ? QString::number(*p.videoBitrate) : QStringLiteral("quality"));
    if (p.aspect)
        parts << QStringLiteral("aspect=%1:%2").arg(p.aspect->num).arg(p.aspect->den);
    parts << QString::fromStdString(p.audioEncoder);
    if (p.audioQuality)
        parts << QStringLiteral("q=%1").arg(*p.audioQuality);
    if (p.audioBitrate)
        parts << QStringLiteral("%1k").arg(*p.audioBitrate);
    if (p.averageBitrate)
        parts << QStringLiteral("abr");
    parts << QStringLiteral("%1Hz").arg(p.sampleRate) << QStringLiteral("%1ch").arg(p.channels);
    return parts.join(QLatin1Char(' '));
}

// Joins an argument list with single blanks so a whole ffmpeg command can be compared as one
// string. An argument that itself holds a blank cannot be told apart in the result.
QString joined(const std::vector<std::string>& args)
{
    QStringList out;
    for (const std::string& a : args)
        out << QString::fromStdString(a);
    return out.join(QLatin1Char(' '));
}

} // namespace

// Qt Test runs each private slot as a test. A slot with a matching _data slot runs once per row,
// and each QFETCH reads that row's column by name and type.
class TestEncoderPlan : public QObject
{
    Q_OBJECT

private slots:
    void containers_data();
    void containers();
    void plans_data();
    void plans();
    void refusals_data();
    void refusals();
    void checkedJoins_data();
    void checkedJoins();
    void convertedInputDescription();
    void segments_data();
    void segments();
    void codecArguments_data();
    void codecArguments();
    void layouts_data();
    void layouts();
    void fitInsideFrames_data();
    void fitInsideFrames();
    void conversionCommand();
    void joinGraph();
    void joinGraphWithBorders();
    void sampleAspects_data();
    void sampleAspects();
    void paddingBounds();
    void earlyStartGoesOn_data();
    void earlyStartGoesOn();
    void trialCommand();
    void probeOutput_data();
    void probeOutput();
    void mediaInfoFields_data();
    void mediaInfoFields();
    void mediaInfoLengths_data();
    void mediaInfoLengths();
    void packetEnds_data();
    void packetEnds();
    void creationTimes_data();
    void creationTimes();
};

// Each row maps an output path to the container format handed to ffmpeg's -f and to the label used
// in messages. Matching ignores case, and only the text after the last dot of the file name
// counts. An unknown or missing extension gives an empty format, which leaves the choice to
// FFmpeg.
void TestEncoderPlan::containers_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("label");

    QTest::newRow("avi") << "/o/all.avi"
                         << "avi"
                         << "AVI";
    QTest::newRow("upper case") << "/o/ALL.AVI"
                                << "avi"
                                << "AVI";
    QTest::newRow("mpg") << "/o/all.mpg"
                         << "vob"
                         << "MPEG program stream";
    QTest::newRow("mpeg") << "/o/all.mpeg"
                          << "vob"
                          << "MPEG program stream";
    QTest::newRow("vob") << "/o/all.vob"
                         << "dvd"
                         << "DVD-style MPEG";
    QTest::newRow("mp4") << "/o/all.mp4"
                         << "mp4"
                         << "MP4";
    QTest::newRow("mov") << "/o/all.mov"
                         << "mov"
                         << "QuickTime";
    QTest::newRow("wmv") << "/o/all.wmv"
                         << "asf"
                         << "ASF";
    QTest::newRow("asf") << "/o/all.Asf"
                         << "asf"
                         << "ASF";
    QTest::newRow("flv") << "/o/all.flv"
                         << "flv"
                         << "FLV";
    QTest::newRow("other: FFmpeg guesses") << "/o/all.nut"
                                           << ""
                                           << "as FFmpeg guesses it";
    // The dot here sits in the directory name, so the file itself has no extension and the format
    // stays empty.
    QTest::newRow("no extension") << "/o.d/all"
                                  << ""
                                  << "as FFmpeg guesses it";
    // Only the last extension decides, so "all.mp4.avi" is an AVI.
    QTest::newRow("two dots") << "/o/all.mp4.avi"
                              << "avi"
                              << "AVI";
}

// extensionOf and containerForExtension are used as a pair, as plan() uses them for real output
// paths.
void TestEncoderPlan::containers()
{
    QFETCH(QString, path);
    QFETCH(QString, format);
    QFETCH(QString, label);
    const Container c = containerForExtension(extensionOf(path.toStdString()));
    QCOMPARE(QString::fromUtf8(c.format.data(), int(c.format.size())), format);
    QCOMPARE(QString::fromUtf8(c.label.data(), int(c.label.size())), label);
}

// Each row is a command line and the summary() of the plan it must give. "quality" means no video
// bitrate was set, and "q=" means quality-based MP3 rather than a fixed bitrate.
void TestEncoderPlan::plans_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");

    // A conversion with no bitrates: video falls back to constant quality, and MP3 to quality 2.
    QTest::newRow("conversion")
        << "std.avi -o 0.avi -oac mp3lame -ovc lavc -ofps 30 -vf scale=640:480"
        << "avi mpeg4 640x480@30/1 quality libmp3lame q=2 44100Hz 2ch";
    // The 96000 Hz six-channel input is brought down to 48000 Hz stereo, because MP3 in AVI takes
    // neither value, as the refusal rows show.
    QTest::newRow("conversion of high-rate surround sound")
        << "hirate.mkv -o 0.avi -oac mp3lame -ovc lavc -ofps 30 -vf scale=320:240"
        << "avi mpeg4 320x240@30/1 quality libmp3lame q=2 48000Hz 2ch";
    // A silent input still gets a stereo 44100 Hz sound track in the plan, so a join can treat
    // every converted file alike.
    QTest::newRow("conversion of a silent input")
        << "silent.mov -o 0.avi -oac mp3lame -ovc lavc -ofps 30 -vf scale=320:240"
        << "avi mpeg4 320x240@30/1 quality libmp3lame q=2 44100Hz 2ch";
    // vbitrate is in kbit/s, so 800 becomes 800000 bits; lameopts q=6 becomes q=6 in the summary.
    QTest::newRow("join mp3 vbr")
        << "a.avi b.avi -o o.avi -ovc lavc -lavcopts vcodec=mpeg4:vbitrate=800:mbd=2:autoaspect "
           "-oac mp3lame -lameopts vbr=2:q=6 -channels 2 -vf scale=640:480 -srate 44100"
        << "avi mpeg4 640x480@30/1 800000 libmp3lame q=6 44100Hz 2ch";
    QTest::newRow("join mp3 abr")
        << "a.avi b.avi -o o.mp4 -ovc lavc -lavcopts vcodec=h264:vbitrate=900:mbd=2:aspect=16:9 "
           "-oac mp3lame -lameopts abr:br=160 -channels 1 -vf scale=640:360 -srate 48000"
        << "mp4 libx264 640x360@30/1 900000 aspect=16:9 libmp3lame 160k abr 48000Hz 1ch";
    // The pcm_s16be encoder is expected for PCM in the MPEG program stream, while the QuickTime
    // row below expects pcm_s16le.
    QTest::newRow("join pcm in mpeg")
        << "a.avi b.avi -o o.mpg -ovc lavc -lavcopts vcodec=mpeg2video:vbitrate=2000:mbd=2:"
           "autoaspect -oac pcm   -channels 2 -vf scale=720:480 -srate 48000"
        << "vob mpeg2video 720x480@30/1 2000000 pcm_s16be 48000Hz 2ch";
    QTest::newRow("join pcm in mov")
        << "a.avi -o o.mov -lavcopts vcodec=mjpeg -oac pcm -srate 22050"
        << "mov mjpeg 320x240@30/1 quality pcm_s16le 22050Hz 2ch";
    QTest::newRow("join ac3 in dvd")
        << "a.avi b.avi -o o.vob -ovc lavc -lavcopts vcodec=mpeg2video:vbitrate=4000:mbd=2:"
           "aspect=16/9 -oac lavc -lavcopts acodec=ac3:abitrate=192 -channels 6 -vf "
           "scale=720:480 -srate 48000"
        << "dvd mpeg2video 720x480@30/1 4000000 aspect=16:9 ac3 192k 48000Hz 6ch";
    // Empty values fall back to defaults: "vbitrate=" gives 800000, "abitrate=" gives 128k, and a
    // bare trailing -srate takes the first input's 44100 Hz. With no -ofps, the frame rate is
    // std.avi's 25/1.
    QTest::newRow("no profile: every empty value")
        << "std.avi b.avi -o o.avi  -ovc lavc -lavcopts vcodec=mpeg4:vbitrate=:mbd=2:aspect=16:9 "
           "-oac lavc -lavcopts acodec=ac3:abitrate= -channels 2 -vf scale=640:480 -srate"
        << "avi mpeg4 640x480@25/1 800000 aspect=16:9 ac3 128k 44100Hz 2ch";
    // "scale=:" and no -ofps keep the first input's 352x288 and 30000/1001. The output is still
    // stereo although ntsc.mpg is mono, because 2 is the default channel count.
    QTest::newRow("size, rate and sample rate from the first input")
        << "ntsc.mpg std.avi -o o.wmv -lavcopts vcodec=wmv2 -oac lavc -lavcopts acodec=wmav2 "
           "-vf scale=:"
        << "asf wmv2 352x288@30000/1001 quality wmav2 128k 48000Hz 2ch";
    // silent.mov has no sound, so the sample rate comes from ntsc.mpg, the first input that has
    // it, while the size and rate still come from silent.mov.
    QTest::newRow("sample rate from the first input with sound")
        << "silent.mov ntsc.mpg -o o.avi -vf scale=: -oac lavc"
        << "avi mpeg4 160x120@24/1 quality mp2 128k 48000Hz 2ch";
    QTest::newRow("default sample rate when no input has sound")
        << "silent.mov -o o.avi"
        << "avi mpeg4 160x120@24/1 quality libmp3lame q=2 44100Hz 2ch";
    // 96000 Hz is not an ac3 rate, and 48000 is the nearest allowed one.
    QTest::newRow("unsupported input rate goes to the nearest allowed one")
        << "hirate.mkv -o o.avi -oac lavc -lavcopts acodec=ac3"
        << "avi mpeg4 640x360@50/1 quality ac3 128k 48000Hz 2ch";
    // 100 kbit/s is not an mp2 bitrate, and 96 is the nearest allowed one.
    QTest::newRow("mp2 bitrate to the nearest allowed")
        << "a.avi -o o.mpg -lavcopts vcodec=mpeg1video -oac lavc -lavcopts acodec=mp2:abitrate=100"
        << "vob mpeg1video 320x240@30/1 quality mp2 96k 44100Hz 2ch";
    // At 22050 Hz, mp2 tops out below 224; the row expects 160k.
    QTest::newRow("mp2 bitrate at a low sample rate")
        << "a.avi -o o.avi -oac lavc -lavcopts acodec=mp2:abitrate=224 -srate 22050"
        << "avi mpeg4 320x240@30/1 quality mp2 160k 22050Hz 2ch";
    QTest::newRow("odd input size kept where the codec takes it")
        << "odd.avi -o o.avi -vf scale=:"
        << "avi mpeg4 321x241@15/1 quality libmp3lame q=2 22050Hz 2ch";
    // h264 needs even sides, so 321x241 becomes 320x240.
    QTest::newRow("odd input size made even for h264")
        << "odd.avi -o o.mp4 -lavcopts vcodec=h264 -vf scale=:"
        << "mp4 libx264 320x240@15/1 quality libmp3lame q=2 22050Hz 2ch";
    // wmv1 only needs an even width here: 321 becomes 320, while the asked-for height of 242
    // stays.
    QTest::newRow("odd input width only made even for wmv")
        << "odd.avi -o o.wmv -lavcopts vcodec=wmv1 -vf scale=:242"
        << "asf wmv1 320x242@15/1 quality libmp3lame q=2 22050Hz 2ch";
    // 15 fps is not an MPEG-1 rate; 24000/1001 is expected as the nearest of its standard rates.
    QTest::newRow("mpeg-1 video takes the nearest standard rate")
        << "odd.avi -o o.mpg -lavcopts vcodec=mpeg1video -vf scale=320:240"
        << "vob mpeg1video 320x240@24000/1001 quality libmp3lame q=2 22050Hz 2ch";
    QTest::newRow("unusual input rate rounded")
        << "weird.avi -o o.avi"
        << "avi mpeg4 320x240@30/1 quality libmp3lame q=2 44100Hz 2ch";
    QTest::newRow("h264 in flv keeps its aspect")
        << "a.avi -o o.flv -lavcopts vcodec=h264:aspect=16:9"
        << "flv libx264 320x240@30/1 quality aspect=16:9 libmp3lame q=2 44100Hz 2ch";
    QTest::newRow("flv with mp3")
        << "a.avi -o o.flv -lavcopts vcodec=flv:vbitrate=500 -oac mp3lame -lameopts cbr:br=64 "
           "-srate 22050"
        << "flv flv 320x240@30/1 500000 libmp3lame 64k 22050Hz 2ch";
    QTest::newRow("h263 at its size") << "a.avi -o o.avi -lavcopts vcodec=h263 -vf scale=176:144"
                                      << "avi h263 176x144@30/1 quality libmp3lame q=2 44100Hz 2ch";
    // -2 works out the width from the height: 240 * 640 / 360 = 426.67, expected as 426.
    QTest::newRow("scale works the width out from the height")
        << "wide.mp4 -o o.mp4 -lavcopts vcodec=h264 -vf scale=-2:240"
        << "mp4 libx264 426x240@30/1 quality libmp3lame q=2 44100Hz 2ch";
    // 320 * 360 / 640 = 180 exactly.
    QTest::newRow("scale works the height out from the width")
        << "wide.mp4 -o o.avi -vf scale=320:-3"
        << "avi mpeg4 320x180@30/1 quality libmp3lame q=2 44100Hz 2ch";
    QTest::newRow("scale=0:0 keeps the input size") << "wide.mp4 -o o.avi -vf scale=0:0"
                                                    << "avi mpeg4 640x360@30/1 quality "
                                                       "libmp3lame q=2 44100Hz 2ch";
    QTest::newRow("scale=-1:-1 keeps the input size") << "odd.avi -o o.avi -vf scale=-1:-1"
                                                      << "avi mpeg4 321x241@15/1 quality "
                                                         "libmp3lame q=2 22050Hz 2ch";
    // 240 * 321 / 241 = 319.67, expected as 318 under h264.
    QTest::newRow("a side worked out is made even for h264")
        << "odd.avi -o o.mp4 -lavcopts vcodec=h264 -vf scale=-2:240"
        << "mp4 libx264 318x240@15/1 quality libmp3lame q=2 22050Hz 2ch";
    QTest::newRow("a kept side is made even for h264")
        << "odd.avi -o o.mp4 -lavcopts vcodec=h264 -vf scale=0:240"
        << "mp4 libx264 320x240@15/1 quality libmp3lame q=2 22050Hz 2ch";
    // 240 * 640 / 360 = 426.67; to a multiple of 16 this is 432, which lies closer than 416.
    QTest::newRow("-10 works a side out and rounds it to 16")
        << "wide.mp4 -o o.avi -vf scale=-10:240"
        << "avi mpeg4 432x240@30/1 quality libmp3lame q=2 44100Hz 2ch";
    // On both sides, -8 and -9 keep the input's 321x241, taken to the nearest multiples of 16: 320
    // and 240.
    QTest::newRow("-8 and -9 keep the sides rounded to 16") << "odd.avi -o o.avi -vf scale=-8:-9"
                                                            << "avi mpeg4 320x240@15/1 quality "
                                                               "libmp3lame q=2 22050Hz 2ch";
    // 100 * 360 / 640 = 56.25; the nearest multiple of 16 is 64.
    QTest::newRow("-11 works a side out and rounds it to 16")
        << "wide.mp4 -o o.avi -vf scale=100:-11"
        << "avi mpeg4 100x64@30/1 quality libmp3lame q=2 44100Hz 2ch";
    // The row expects no refusal of wmv2 or PCM, since no container rules apply to a guessed
    // container.
    QTest::newRow("container FFmpeg guesses: not checked here")
        << "a.avi -o o.nut -lavcopts vcodec=wmv2 -oac pcm"
        << " wmv2 320x240@30/1 quality pcm_s16le 44100Hz 2ch";
}

// Both a clean parse and a successful plan are required before the summary is compared. QVERIFY2
// shows the message of whichever step failed.
void TestEncoderPlan::plans()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);
    const Made made = plan(line);
    QVERIFY2(made.parseError.isEmpty(), qPrintable(made.parseError));
    QVERIFY2(made.result.ok(), made.result.error.c_str());
    QCOMPARE(summary(made.result.plan), expected);
}

// Each row is a command line that parses but must be refused by makePlan. The expected text is the
// whole user-facing message, including the list of what is allowed.
void TestEncoderPlan::refusals_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("message");

    QTest::newRow("mp4 holds no wmv")
        << "a.avi -o o.mp4 -lavcopts vcodec=wmv2"
        << "the MP4 container cannot hold wmv2 video; it holds mpeg1video, mpeg2video, mpeg4, "
           "mjpeg, h264";
    // At 22050 Hz the allowed MP3 bitrates run from 8 to 160 kbit/s, so 320 is refused.
    QTest::newRow("MP3 bitrate LAME does not offer at 22050 Hz")
        << "a.avi -o o.avi -lameopts cbr:br=320 -srate 22050"
        << "MP3 audio at 22050 Hz takes the bitrates 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, "
           "128, 144, 160 kbit/s, not 320";
    // The same MP3 bitrate table applies when MP3 is asked for through lavc rather than through
    // lameopts.
    QTest::newRow("MP3 bitrate LAME does not offer at 44100 Hz, through lavc")
        << "a.avi -o o.avi -oac lavc -lavcopts acodec=mp3:abitrate=100 -srate 44100"
        << "MP3 audio at 44100 Hz takes the bitrates 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, "
           "192, 224, 256, 320 kbit/s, not 100";
    QTest::newRow("mp4 holds no pcm")
        << "a.avi -o o.mp4 -oac pcm"
        << "the MP4 container cannot hold PCM audio; it holds mp3, ac3, aac";
    QTest::newRow("mp4 holds no mp2")
        << "a.avi -o o.mp4 -oac lavc"
        << "the MP4 container cannot hold mp2 audio; it holds mp3, ac3, aac";
    QTest::newRow("flv holds no mpeg4")
        << "a.avi -o o.flv -lavcopts vcodec=mpeg4"
        << "the FLV container cannot hold mpeg4 video; it holds flv, h264";
    QTest::newRow("flv1 cannot carry an aspect")
        << "a.avi -o o.flv -lavcopts vcodec=flv:aspect=16:9"
        << "flv video cannot carry an aspect; choose the automatic aspect, or h264 video";
    QTest::newRow("flv holds no ac3")
        << "a.avi -o o.flv -lavcopts vcodec=flv -oac lavc -lavcopts acodec=ac3"
        << "the FLV container cannot hold ac3 audio; it holds mp3, aac, pcm";
    QTest::newRow("dvd holds only mpeg video")
        << "a.avi -o o.vob -lavcopts vcodec=mpeg4"
        << "the DVD-style MPEG container cannot hold mpeg4 video; it holds mpeg1video, mpeg2video";
    QTest::newRow("mpeg holds no wma")
        << "a.avi -o o.mpeg -lavcopts vcodec=mpeg2video -oac lavc -lavcopts acodec=wmav2"
        << "the MPEG program stream container cannot hold wmav2 audio; it holds mp2, mp3, ac3, pcm";
    QTest::newRow("mov holds no wma")
        << "a.avi -o o.mov -oac lavc -lavcopts acodec=wmav1"
        << "the QuickTime container cannot hold wmav1 audio; it holds mp2, mp3, ac3, aac, pcm";
    QTest::newRow("asf holds no vorbis")
        << "a.avi -o o.asf -oac lavc -lavcopts acodec=vorbis"
        << "the ASF container cannot hold vorbis audio; it holds mp2, mp3, ac3, aac, wmav1, "
           "wmav2, pcm";
    QTest::newRow("sound only")
        << "sound.mp3 -o 0.avi -oac mp3lame -ovc lavc -ofps 30 -vf scale=320:240"
        << "\"sound.mp3\" has no picture";
    // A silent-picture input in a join is refused even when other inputs are fine; the message
    // names the offending file.
    QTest::newRow("sound only among others") << "a.avi sound.mp3 -o o.avi"
                                             << "\"sound.mp3\" has no picture";
    QTest::newRow("h263 size") << "a.avi -o o.avi -lavcopts vcodec=h263 -vf scale=320:240"
                               << "h263 takes only the frame sizes 128x96, 176x144, 352x288, "
                                  "704x576 and 1408x1152, not 320x240";
    QTest::newRow("h264 odd size") << "a.avi -o o.mp4 -lavcopts vcodec=h264 -vf scale=321:240"
                                   << "h264 needs an even width and height, not 321x240";
    QTest::newRow("h263p size")
        << "a.avi -o o.avi -lavcopts vcodec=h263p -vf scale=322:240"
        << "h263p needs a width and height that are multiples of 4, not 322x240";
    QTest::newRow("mpeg-1 size") << "a.avi -o o.mpg -lavcopts vcodec=mpeg1video -vf scale=4096:240"
                                 << "mpeg1video takes at most 4095x4095, not 4096x240";
    QTest::newRow("mpeg-2 rate") << "a.avi -o o.mpg -lavcopts vcodec=mpeg2video -ofps 15"
                                 << "mpeg2video cannot use the frame rate 15; it takes 24000/1001, "
                                    "24, 25, 30000/1001, 30, 50, 60000/1001 or 60";
    QTest::newRow("ac3 sample rate")
        << "a.avi -o o.avi -oac lavc -lavcopts acodec=ac3 -srate 22050"
        << "ac3 audio in AVI cannot use the sample rate 22050 Hz; it takes 32000, 44100, 48000";
    QTest::newRow("mp3 sample rate") << "a.avi -o o.avi -srate 96000"
                                     << "mp3 audio in AVI cannot use the sample rate 96000 Hz; it "
                                        "takes 8000, 11025, 12000, 16000, 22050, 24000, 32000, "
                                        "44100, 48000";
    QTest::newRow("pcm rate in flv") << "a.avi -o o.flv -lavcopts vcodec=flv -oac pcm -srate 48000"
                                     << "PCM audio in FLV cannot use the sample rate 48000 Hz; it "
                                        "takes 11025, 22050, 44100";
    QTest::newRow("pcm rate in mpeg")
        << "a.avi -o o.mpg -lavcopts vcodec=mpeg2video -oac pcm -srate 22050"
        << "PCM audio in MPEG program stream cannot use the sample "
           "rate 22050 Hz; it takes 32000, 44100, 48000, 96000";
    QTest::newRow("mp3 channels") << "a.avi -o o.avi -channels 6"
                                  << "mp3 audio in AVI takes at most 2 channels, not 6";
    QTest::newRow("flv channels")
        << "a.avi -o o.flv -lavcopts vcodec=flv -oac lavc -lavcopts acodec=aac -channels 6"
        << "aac audio in FLV takes at most 2 channels, not 6";
    QTest::newRow("both sides worked out")
        << "wide.mp4 -o o.avi -vf scale=-2:-3"
        << "the scale can work out one side from the other, not both (scale=-2:-3)";
    // 8000 * 640 / 360 = 14222.2, so the worked-out width is 14222, beyond the 8192 limit.
    QTest::newRow("a side worked out too large")
        << "wide.mp4 -o o.avi -vf scale=-2:8000"
        << "the scale gives a frame of 14222x8000 pixels; each side must be from 1 to 8192";
    // endless.avi has neither a length nor sound, so the plan refuses. segments() gives it sound
    // and expects a plan instead.
    QTest::newRow("silent input of unknown length") << "a.avi endless.avi -o o.avi"
                                                    << "cannot tell the length of \"endless.avi\"";
}

// The parse must succeed, so the refusal is known to come from planning and not from parsing.
void TestEncoderPlan::refusals()
{
    QFETCH(QString, line);
    QFETCH(QString, message);
    const Made made = plan(line);
    QVERIFY2(made.parseError.isEmpty(), qPrintable(made.parseError));
    QVERIFY(!made.result.ok());
    QCOMPARE(QString::fromStdString(made.result.error), message);
}

// Each row holds a join command with -checkjoin and the reason checkJoin must give; an empty
// reason means the join can be done. The template's %1 is the -srate value.
void TestEncoderPlan::checkedJoins_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("reason");

    const QString mp4 = QStringLiteral(
        "wide.mp4 odd.avi -o o.mp4  -ovc lavc -lavcopts vcodec=h264:vbitrate=800:mbd=2:autoaspect "
        "-oac mp3lame -lameopts vbr=2:q=6 -channels 2 -vf scale=640:360 -srate %1 "
        "-checkjoin scale=640:360");
    QTest::newRow("a join that works") << mp4.arg(44100) << "";
    // "\"\"" turns into an empty argument, so -srate gets an empty value, and the rate the
    // converted files have is used.
    QTest::newRow("empty sample rate: the converted files' rate") << mp4.arg("\"\"") << "";
    QTest::newRow("mp3 at 96000 Hz in mp4")
        << mp4.arg(96000)
        << "mp3 audio in MP4 cannot use the sample rate 96000 Hz; it takes 8000, 11025, 12000, "
           "16000, 22050, 24000, 32000, 44100, 48000";
    QTest::newRow("ac3 at 22050 Hz")
        << "wide.mp4 odd.avi -o o.mp4  -ovc lavc -lavcopts vcodec=mpeg4:vbitrate=800:mbd=2:"
           "autoaspect -oac lavc -lavcopts acodec=ac3:abitrate=192 -channels 2 -vf "
           "scale=640:480 -srate 22050 -checkjoin scale=640:480"
        << "ac3 audio in MP4 cannot use the sample rate 22050 Hz; it takes 32000, 44100, 48000";
    QTest::newRow("odd size with h264")
        << "wide.mp4 odd.avi -o o.mp4  -ovc lavc -lavcopts vcodec=h264:vbitrate=800:mbd=2:"
           "autoaspect -oac mp3lame -lameopts vbr=2:q=6 -channels 2 -vf scale=321:241 -srate "
           "44100 -checkjoin scale=321:241"
        << "h264 needs an even width and height, not 321x241";
    // The join gets "scale=-2:240", just like the conversions, and it is accepted because it keeps
    // the size those conversions worked out.
    QTest::newRow("the join keeps the size the conversions worked out")
        << "wide.mp4 odd.avi -o o.mp4 -lavcopts vcodec=h264 -vf scale=-2:240 "
           "-checkjoin scale=-2:240"
        << "";
    QTest::newRow("a conversion that cannot be done")
        << "a.avi endless.avi -o o.avi -checkjoin scale=320:240"
        << "\"endless.avi\" cannot be converted: cannot tell the length of \"endless.avi\"";
    // The %20s keep "240 -o /x/y.avi" inside the scale argument, so it reaches the size check
    // whole and is refused as no whole number.
    QTest::newRow("a size that is no number, as one argument")
        << "a.avi b.avi -o o.avi -checkjoin scale=320:240%20-o%20/x/y.avi"
        << "the frame size cannot be used: the scale height needs a whole number, not "
           "\"240 -o /x/y.avi\"";
    // Conversion failures are reported with the file name in front of the inner message.
    QTest::newRow("an input with no picture")
        << "a.avi sound.mp3 -o o.avi -checkjoin scale=320:240"
        << "\"sound.mp3\" cannot be converted: \"sound.mp3\" has no picture";
}

// Tokenizes like plan(), but stops short of makePlan: checkJoin receives the parsed settings and
// the known() inputs and returns its reason text directly.
void TestEncoderPlan::checkedJoins()
{
    QFETCH(QString, line);
    QFETCH(QString, reason);
    std::vector<std::string> args;
    for (QString w : line.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        args.push_back(w == QLatin1String("\"\"")
                           ? std::string()
                           : w.replace(QStringLiteral("%20"), QStringLiteral(" ")).toStdString());
    const ParseResult parsed = parseCommandLine(args);
    QVERIFY2(parsed.ok(), parsed.error.c_str());
    // Every row carries -checkjoin, so the parser must have filled checkJoin before the check is
    // meaningful.
    QVERIFY(parsed.settings.checkJoin.has_value());
    std::vector<InputInfo> inputs;
    for (const std::string& in : parsed.settings.inputs)
        inputs.push_back(known(in));
    QCOMPARE(QString::fromStdString(checkJoin(parsed.settings, inputs)), reason);
}

void TestEncoderPlan::convertedInputDescription()
{
    // What the join reads from a converted file: the conversion's size, 30 fps, sound in any
    // case, and the input's length.
    const Made made = plan(
        QStringLiteral("silent.mov -o 0.avi -oac mp3lame -ovc lavc -ofps 30 -vf scale=-2:240"));
    QVERIFY2(made.result.ok(), made.result.error.c_str());
    // silent.mov is 160x120, and scale=-2:240 makes it 240 * 160 / 120 = 320 wide. Sound is still
    // reported, because the conversion always adds a track.
    const InputInfo converted = convertedInput(made.result.plan);
    QCOMPARE(converted.width, 320);
    QCOMPARE(converted.height, 240);
    QCOMPARE(converted.frameRate, (Rational{30, 1}));
    QVERIFY(converted.hasVideo);
    QVERIFY(converted.hasAudio);
    QCOMPARE(converted.sampleRate, 44100);
    QCOMPARE(converted.channels, 2);
    QCOMPARE(converted.duration, 2.0);
}

void TestEncoderPlan::segments_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("frames");
    QTest::addColumn<QString>("samples");
    // Worked case for the 30 fps row: each input is 30.6 frames. On the joined timeline 30.6, 61.2
    // and 91.8 round to 31, 61 and 92, giving 31, 30 and 31 frames. Sound follows frames: 31 / 30
    // * 44100 = 45570, and the total is 92 / 30 s.
    QTest::addColumn<double>("total");

    // Three inputs of 1.02 s: rounding is done on the joined timeline, so it never adds up;
    // each segment's sound lasts exactly as long as its pictures.
    QTest::newRow("30 fps") << "a.avi b.avi c.avi -o o.avi -ofps 30 -srate 44100"
                            << "31 30 31"
                            << "45570 44100 45570" << 92 / 30.0;
    // 1.02 s at 30000/1001 fps is about 30.57 frames, so the ends are 31, 61 and 92 frames. In
    // samples those ends are 49649.6, 97697.6 and 147347.2, rounding to 49650, 97698 and 147347;
    // the differences give 49650, 48048 and 49649.
    QTest::newRow("NTSC") << "a.avi b.avi c.avi -o o.avi -ofps 30000/1001 -srate 48000"
                          << "31 30 31"
                          << "49650 48048 49649" << 92 * 1001 / 30000.0;
    // At 25 fps: 2.0 s gives 50, 2.0 s gives 50, and 1.5 s gives 37.5. The end at 137.5 rounds to
    // 138, so the last part has 38 frames. 38 frames are 1.52 s, or 33516 samples at 22050, and
    // the total is 138 / 25 = 5.52 s.
    QTest::newRow("mixed lengths and a silent input")
        << "std.avi silent.mov ntsc.mpg -o o.avi -ofps 25 -srate 22050"
        << "50 50 38"
        << "44100 44100 33516" << 5.52;
    // The unknown-length part reports -1 frames and samples, and it takes no time in the total.
    // a.avi's 25.5 frames round to 26 (45864 samples), std.avi adds 50, and 76 / 25 = 3.04 s.
    QTest::newRow("unknown length with sound") << "a.avi endless.avi std.avi -o o.avi -ofps 25"
                                               << "26 -1 50"
                                               << "45864 -1 88200" << 3.04;
}

void TestEncoderPlan::segments()
{
    QFETCH(QString, line);
    QFETCH(QString, frames);
    QFETCH(QString, samples);
    QFETCH(double, total);
    // endless.avi has no sound in known(); give it sound for the unknown-length row.
    // "%20" stands for a blank inside an argument, "" for an empty argument.
    std::vector<std::string> args;
    for (QString w : line.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        args.push_back(w == QLatin1String("\"\"")
                           ? std::string()
                           : w.replace(QStringLiteral("%20"), QStringLiteral(" ")).toStdString());
    const ParseResult parsed = parseCommandLine(args);
    QVERIFY(parsed.ok());
    std::vector<InputInfo> inputs;
    for (const std::string& in : parsed.settings.inputs) {
        InputInfo i = known(in);
        // Giving endless.avi sound changes it from refused to planned, with an unknown-length
        // segment.
        if (in == "endless.avi") {
            i.hasAudio = true;
            i.sampleRate = 44100;
            i.channels = 2;
        }
        inputs.push_back(i);
    }
    // The AVI container is passed directly, since the rows all write AVI and no extension lookup
    // is needed.
    const PlanResult r = makePlan(parsed.settings, inputs, aviContainer());
    QVERIFY2(r.ok(), r.error.c_str());
    QStringList f, s;
    for (const Segment& seg : r.plan.segments) {
        f << QString::number(seg.frames);
        s << QString::number(seg.samples);
    }
    QCOMPARE(f.join(QLatin1Char(' ')), frames);
    QCOMPARE(s.join(QLatin1Char(' ')), samples);
    // The total is a double built from a rational rate, so it is compared within 1e-9 rather than
    // exactly.
    QVERIFY2(std::abs(r.plan.totalDuration - total) < 1e-9,
             qPrintable(QString::number(r.plan.totalDuration)));
}

// Each row is a command line and the codec part of the ffmpeg arguments it must give. Bitrates in
// kbit/s are written in bits for video and with k for sound. mbd=2 and mbd=1 map to "-mbd rd" and
// "-mbd bits".
void TestEncoderPlan::codecArguments_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");

    QTest::newRow("conversion: high constant quality")
        << "a.avi -o 0.avi -oac mp3lame -ovc lavc -ofps 30 -vf scale=320:240"
        << "-c:v mpeg4 -q:v 2 -c:a libmp3lame -q:a 2 -ar 44100 -ac 2 -f avi";
    QTest::newRow("mp3 vbr")
        << "a.avi -o o.avi -lavcopts vcodec=mpeg4:vbitrate=800:mbd=2:autoaspect -oac mp3lame "
           "-lameopts vbr=2:q=6 -channels 2 -srate 44100"
        << "-c:v mpeg4 -b:v 800000 -mbd rd -c:a libmp3lame -q:a 6 -ar 44100 -ac 2 -f avi";
    QTest::newRow("mp3 cbr with aspect")
        << "a.avi -o o.mp4 -lavcopts vcodec=mpeg4:vbitrate=1200:mbd=1:aspect=16:9 -oac mp3lame "
           "-lameopts cbr:br=224 -srate 48000"
        << "-c:v mpeg4 -b:v 1200000 -mbd bits -aspect 16:9 -c:a libmp3lame -b:a 224k -ar 48000 "
           "-ac 2 -f mp4";
    QTest::newRow("mp3 abr") << "a.avi -o o.avi -lameopts abr:br=96"
                             << "-c:v mpeg4 -q:v 2 -c:a libmp3lame -b:a 96k -abr 1 -ar 44100 "
                                "-ac 2 -f avi";
    QTest::newRow("pcm in mpeg")
        << "a.avi -o o.mpg -lavcopts vcodec=mpeg2video:vbitrate=3000:mbd=2 -oac pcm -srate 48000"
        << "-c:v mpeg2video -b:v 3000000 -mbd rd -c:a pcm_s16be -ar 48000 -ac 2 -f vob";
    QTest::newRow("lavc ac3 in asf")
        << "a.avi -o o.wmv -lavcopts vcodec=wmv2:vbitrate=700:mbd=2 -oac lavc -lavcopts "
           "acodec=ac3:abitrate=192 -channels 1"
        << "-c:v wmv2 -b:v 700000 -mbd rd -c:a ac3 -b:a 192k -ar 44100 -ac 1 -f asf";
    // h264 at constant quality is expected to give -crf 18 and to drop the mbd option.
    QTest::newRow("h264 quality: no mbd")
        << "a.avi -o o.mp4 -lavcopts vcodec=h264:mbd=2 -oac lavc -lavcopts acodec=aac"
        << "-c:v libx264 -crf 18 -c:a aac -b:a 128k -ar 44100 "
           "-ac 2 -f mp4";
    // flac gets no -b:a at all.
    QTest::newRow("flac: no bitrate") << "a.avi -o o.avi -oac lavc -lavcopts acodec=flac"
                                      << "-c:v mpeg4 -q:v 2 -c:a flac -ar 44100 -ac 2 -f avi";
    // An empty container format leaves out -f, so ffmpeg picks the container from the file name.
    QTest::newRow("guessed container: no -f") << "a.avi -o o.nut"
                                              << "-c:v mpeg4 -q:v 2 -c:a libmp3lame -q:a 2 -ar "
                                                 "44100 -ac 2";
}

void TestEncoderPlan::codecArguments()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);
    const Made made = plan(line);
    QVERIFY2(made.result.ok(), made.result.error.c_str());
    // The qualified name is needed because the slot of the same name would otherwise hide the free
    // function.
    QCOMPARE(joined(encoder::codecArguments(made.result.plan)), expected);
}

// Renders a placement as WxH+X+Y, the picture's size and its top-left corner within the frame.
QString placementText(const Placement& p)
{
    return QStringLiteral("%1x%2+%3+%4").arg(p.width).arg(p.height).arg(p.x).arg(p.y);
}

// fit shrinks each picture to fit 640x360 while keeping its shape, then pads it out to 640x360.
void TestEncoderPlan::layouts_data()
{
    // The frame and, for each input, where its picture lies: WxH+X+Y.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");

    const QString fit = QStringLiteral(" -vf dsize=640:360:0,scale=0:0,expand=640:360");
    // A plain scale ignores shape: both inputs are stretched to fill 640x480.
    QTest::newRow("stretch fills the frame") << "wide.mp4 portrait.mp4 -o o.avi -vf scale=640:480"
                                             << "640x480: 640x480+0+0 640x480+0+0";
    // 640x480 holds a 16:9 picture as 640x360, and (480 - 360) / 2 = 60 rows of bars go above it.
    QTest::newRow("wide picture in a 4:3 frame: bars above and below")
        << "wide.mp4 -o o.avi -vf dsize=640:480:0,scale=0:0,expand=640:480"
        << "640x480: 640x360+0+60";
    // 4:3 at height 360 is 480 wide, and (640 - 480) / 2 = 80.
    QTest::newRow("4:3 picture in a 16:9 frame: bars at the sides")
        << "std.avi -o o.avi" + fit << "640x360: 480x360+80+0";
    // 360 * 1080 / 1920 = 202.5 is expected as 202, and (640 - 202) / 2 = 219.
    QTest::newRow("portrait picture in a 16:9 frame")
        << "portrait.mp4 -o o.avi" + fit << "640x360: 202x360+219+0";
    QTest::newRow("wide pixels count as their display width")
        << "dvdwide.mpg -o o.avi" + fit << "640x360: 640x360+0+0";
    // scale=0:0 takes the display size, 853.33 wide, as 853; scale=-1:-1 in the next row keeps the
    // stored 720.
    QTest::newRow("display size of wide pixels, as scale=0:0 says")
        << "dvdwide.mpg -o o.avi -vf scale=0:0"
        << "853x480: 853x480+0+0";
    QTest::newRow("stored size, as scale=-1:-1 says") << "dvdwide.mpg -o o.avi -vf scale=-1:-1"
                                                      << "720x480: 720x480+0+0";
    // The picture is fitted into 640x480 as 640x360 at y 60, then that frame is scaled to 720x480.
    // Only the width changes, giving 720x360+0+60.
    QTest::newRow("fitted in 4:3 display, then to a DVD frame")
        << "wide.mp4 -o o.mpg -vf dsize=640:480:0,scale=0:0,expand=640:480,scale=720:480"
        << "720x480: 720x360+0+60";
    QTest::newRow("each input of a join fitted in the frame")
        << "wide.mp4 std.avi portrait.mp4 -o o.mp4 -lavcopts vcodec=h264" + fit
        << "640x360: 640x360+0+0 480x360+80+0 202x360+219+0";
    QTest::newRow("the first input's size, the others fitted in it")
        << "wide.mp4 portrait.mp4 square.avi -o o.avi -vf dsize=0:0:0,scale=0:0,expand=0:0"
        << "640x360: 640x360+0+0 202x360+218+0 360x360+140+0";
    QTest::newRow("the first input's size, the others stretched to it")
        << "wide.mp4 portrait.mp4 -o o.avi -vf scale=0:0"
        << "640x360: 640x360+0+0 640x360+0+0";
    // The first input's display width, 853, becomes 852 for h264. The second, being 16:9 as well,
    // fills the same frame.
    QTest::newRow("the first input's display size made even for h264")
        << "dvdwide.mpg wide.mp4 -o o.mp4 -lavcopts vcodec=h264 -vf "
           "dsize=0:0:0,scale=0:0,expand=0:0"
        << "852x480: 852x480+0+0 852x480+0+0";
    // The negative height in expand adds 40 rows, so 240 becomes 280, and y 0 puts the picture at
    // the top.
    QTest::newRow("a border below, by its width") << "std.avi -o o.avi -vf expand=0:-40:0:0"
                                                  << "320x280: 320x240+0+0";
    // The :8 makes dsize round sides up to a multiple of 8: 202.5 becomes 208, and (640 - 208) / 2
    // = 216.
    QTest::newRow("dsize rounds its sides up")
        << "portrait.mp4 -o o.avi -vf dsize=640:360:0:8,scale=0:0,expand=640:360"
        << "640x360: 208x360+216+0";
    // With no filter, the frame is the display size that the sample aspect gives.
    QTest::newRow("no filter: the upright display size") << "dvdwide.mpg -o o.avi"
                                                         << "853x480: 853x480+0+0";
}

// Prints the frame size followed by one placement per input, in input order.
void TestEncoderPlan::layouts()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);
    const Made made = plan(line);
    QVERIFY2(made.parseError.isEmpty(), qPrintable(made.parseError));
    QVERIFY2(made.result.ok(), made.result.error.c_str());
    const EncodePlan& p = made.result.plan;
    QStringList pictures;
    for (const Placement& picture : p.pictures)
        pictures << placementText(picture);
    QCOMPARE(QStringLiteral("%1x%2: ").arg(p.width).arg(p.height) + pictures.join(QLatin1Char(' ')),
             expected);
}

// fitInside takes a display aspect (width over height) and a frame, and gives the largest centred
// picture of that shape inside the frame.
void TestEncoderPlan::fitInsideFrames_data()
{
    QTest::addColumn<double>("aspect");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("expected");

    QTest::newRow("same shape fills") << 16.0 / 9 << 1920 << 1080 << "1920x1080+0+0";
    // 1080 * 9 / 16 = 607.5 is expected as 608, and (1920 - 608) / 2 = 656.
    QTest::newRow("narrower: bars at the sides") << 9.0 / 16 << 1920 << 1080 << "608x1080+656+0";
    QTest::newRow("wider: bars above and below") << 16.0 / 9 << 640 << 480 << "640x360+0+60";
    // A square in 321x241 is 241x241, and (321 - 241) / 2 = 40; nothing is forced even.
    QTest::newRow("odd frame keeps odd sides") << 1.0 << 321 << 241 << "241x241+40+0";
    QTest::newRow("never below two pixels") << 100.0 << 640 << 480 << "640x6+0+236";
}

// Checks the placement only through its text form, so size and position are compared together.
void TestEncoderPlan::fitInsideFrames()
{
    QFETCH(double, aspect);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, expected);
    QCOMPARE(placementText(fitInside(aspect, width, height)), expected);
}

// The first input already fills 640x360 and is only scaled. The portrait one is scaled to 202x360
// and padded black to 640x360 at x 219, matching its layout row.
void TestEncoderPlan::joinGraphWithBorders()
{
    const Made made = plan("wide.mp4 portrait.mp4 -o o.mp4 -lavcopts vcodec=h264 -vf "
                           "dsize=640:360:0,scale=0:0,expand=640:360");
    QVERIFY(made.result.ok());
    const QString graph = QString::fromStdString(filterGraph(made.result.plan));
    QVERIFY2(graph.startsWith("[0:V:0]scale=640:360,setsar=1,fps="), qPrintable(graph));
    QVERIFY2(graph.contains("[1:V:0]scale=202:360,pad=640:360:219:0:black,setsar=1,fps="),
             qPrintable(graph));
}

// Each row is text as ffprobe or MediaInfo writes a sample aspect, and the ratio sampleAspectOf
// must give. Text that is unknown, missing, empty or out of range falls back to square pixels,
// 1:1.
void TestEncoderPlan::sampleAspects_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("ratio") << "32:27"
                           << "32:27";
    QTest::newRow("slash") << "8/9"
                           << "8:9";
    // 1.185 = 1185 / 1000, which reduces to 237:200.
    QTest::newRow("decimal, as MediaInfo writes it") << "1.185"
                                                     << "237:200";
    QTest::newRow("unknown") << "0:1"
                             << "1:1";
    QTest::newRow("not available") << "N/A"
                                   << "1:1";
    QTest::newRow("empty") << ""
                           << "1:1";
    QTest::newRow("damaged") << "100:1"
                             << "1:1";
}

// Checks one aspect text through three paths: sampleAspectOf alone, ffprobe output with a
// rotation, and MediaInfo fields.
void TestEncoderPlan::sampleAspects()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const Rational r = sampleAspectOf(text.toStdString());
    QCOMPARE(QStringLiteral("%1:%2").arg(r.num).arg(r.den), expected);

    // A picture shown turned by 90 degrees has its pixels turned too.
    const InputInfo probed = parseProbeOutput(
        "[STREAM]\ncodec_type=video\nwidth=720\nheight=480\nsample_aspect_ratio=" +
        text.toStdString() +
        "\nr_frame_rate=25/1\nduration=1.0\n[SIDE_DATA]\nrotation=90\n[/SIDE_DATA]\n"
        "[/STREAM]\n");
    // Turning by 90 degrees swaps width and height and inverts the sample aspect, so den:num is
    // printed. It can then be compared with the same expected text; 1:1 stays 1:1 either way.
    QCOMPARE(QStringLiteral("%1x%2 %3:%4")
                 .arg(probed.width)
                 .arg(probed.height)
                 .arg(probed.sampleAspect.den)
                 .arg(probed.sampleAspect.num),
             QStringLiteral("480x720 ") + expected);
    // The same text as a MediaInfo pixel aspect must give the same ratio. The duration is in
    // milliseconds, so "1000" is one second.
    MediaInfoFields f;
    f.duration = "1000";
    f.videoCount = 1;
    f.width = "720";
    f.height = "480";
    f.frameRate = "25.000";
    f.pixelAspect = text.toStdString();
    const auto info = inputInfoFromMediaInfo(f);
    QVERIFY(info);
    QCOMPARE(QStringLiteral("%1:%2").arg(info->sampleAspect.num).arg(info->sampleAspect.den),
             expected);
}

// The full single-input command. 2.0 s at 30 fps makes trim stop at frame 60, and 2.0 s at 44100
// Hz makes atrim stop at sample 88200. The input and output are given as file: URLs.
void TestEncoderPlan::conversionCommand()
{
    const Made made = plan(
        QStringLiteral("std.avi -o /t/0.avi -oac mp3lame -ovc lavc -ofps 30 -vf scale=640:480"));
    QVERIFY(made.result.ok());
    QCOMPARE(
        joined(ffmpegArguments(made.result.plan)),
        QStringLiteral(
            "ffmpeg -nostdin -hide_banner -loglevel error -nostats -progress pipe:1 "
            "-stats_period 0.040 -y -i file:std.avi -filter_complex "
            "[0:V:0]scale=640:480,setsar=1,fps=30/1:start_time=0,"
            "tpad=stop_mode=clone:stop_duration=3.000,trim=end_frame=60[v0];"
            "[0:a:0]aresample=44100:async=1:first_pts=0,"
            "aformat=sample_rates=44100:channel_layouts=stereo,apad,atrim=end_sample=88200[a0];"
            "[v0][a0]concat=n=1:v=1:a=1[v][a] -map [v] -map [a] -max_muxing_queue_size 4096 "
            "-c:v mpeg4 -q:v 2 -c:a libmp3lame -q:a 2 -ar 44100 -ac 2 -f avi -avoid_negative_ts "
            "disabled file:/t/0.avi"));
}

// A three-part join. The silent silent.mov gets its sound from anullsrc, cut to its 44100 samples.
// ntsc.mpg's 1.5 s gives the 38 frames and 33516 samples the segment rows work out, and -channels
// 1 makes every part mono.
void TestEncoderPlan::joinGraph()
{
    const Made made = plan(QStringLiteral("std.avi silent.mov ntsc.mpg -o o.avi -ofps 25 -srate "
                                          "22050 -channels 1 -vf scale=320:180"));
    QVERIFY(made.result.ok());
    const std::string graph = filterGraph(made.result.plan);
    QCOMPARE(QString::fromStdString(graph),
             QStringLiteral("[0:V:0]scale=320:180,setsar=1,fps=25/1:start_time=0,"
                            "tpad=stop_mode=clone:stop_duration=3.000,trim=end_frame=50[v0];"
                            "[0:a:0]aresample=22050:async=1:first_pts=0,aformat=sample_rates=22050:"
                            "channel_layouts=mono,apad,atrim=end_sample=44100[a0];"
                            "[1:V:0]scale=320:180,setsar=1,fps=25/1:start_time=0,"
                            "tpad=stop_mode=clone:stop_duration=3.000,trim=end_frame=50[v1];"
                            "anullsrc=r=22050:cl=mono,atrim=end_sample=44100[a1];"
                            "[2:V:0]scale=320:180,setsar=1,fps=25/1:start_time=0,"
                            "tpad=stop_mode=clone:stop_duration=2.500,trim=end_frame=38[v2];"
                            "[2:a:0]aresample=22050:async=1:first_pts=0,aformat=sample_rates=22050:"
                            "channel_layouts=mono,apad,atrim=end_sample=33516[a2];"
                            "[v0][a0][v1][a1][v2][a2]concat=n=3:v=1:a=1[v][a]"));
    // Inputs are passed as file: URLs in order, so names with ":" stay file names.
    const std::vector<std::string> args = ffmpegArguments(made.result.plan);
    QStringList inputs;
    // Stopping at i + 1 < size keeps args[i + 1] inside the list when "-i" is the last argument.
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "-i")
            inputs << QString::fromStdString(args[i + 1]);
    }
    QCOMPARE(inputs, (QStringList{"file:std.avi", "file:silent.mov", "file:ntsc.mpg"}));
    // The output is always the last argument and also carries the file: prefix.
    QCOMPARE(QString::fromStdString(args.back()), QStringLiteral("file:o.avi"));
}

// A part is padded only across the gap its input really has: a picture measured 0.5 s shorter
// than the sound gets up to 0.5 s of its last frame (and rounding), the sound nothing more
// than rounding; unmeasured parts keep the whole length as their bound.
void TestEncoderPlan::paddingBounds()
{
    // measured.avi is 2.0 s, so at 25 fps the plan has 50 frames and the sound ends at 88200
    // samples. lengthsKnown is expected to be set because both stream lengths were measured.
    const Made made = plan(QStringLiteral("measured.avi -o o.avi -ofps 25 -srate 44100"));
    QVERIFY(made.result.ok());
    const QString graph = QString::fromStdString(filterGraph(made.result.plan));
    QVERIFY2(graph.contains(QLatin1String("tpad=stop_mode=clone:stop_duration=0.580,")),
             qPrintable(graph));
    QVERIFY2(graph.contains(QLatin1String("apad=pad_dur=0.140,atrim=end_sample=88200")),
             qPrintable(graph));
    QCOMPARE(made.result.plan.totalFrames, 50L);
    QVERIFY(made.result.plan.lengthsKnown);
}

// ffmpeg started on the headers' plan goes on only where the measured plan asks for the same
// work: bounds on padding a little apart, nothing else.
void TestEncoderPlan::earlyStartGoesOn_data()
{
    // Each row changes the measured copy of the first segment by these amounts, and goesOn says
    // whether doesTheWorkOf must still accept the headers' plan.
    QTest::addColumn<double>("videoPad"); // the measured plan's change to the bounds
    QTest::addColumn<double>("audioPad");
    QTest::addColumn<int>("frames"); // and to the part's pictures
    QTest::addColumn<bool>("goesOn");

    QTest::newRow("the same") << 0.0 << 0.0 << 0 << true;
    // The sound bound may drift a little either way: +8 ms and -40 ms pass, +80 ms does not.
    QTest::newRow("sound bound 8 ms longer") << 0.0 << 0.008 << 0 << true;
    QTest::newRow("sound bound 40 ms shorter") << 0.0 << -0.04 << 0 << true;
    QTest::newRow("sound bound 80 ms longer") << 0.0 << 0.08 << 0 << false;
    // The headers' bound on padding the picture may be longer, never shorter.
    QTest::newRow("picture bound 40 ms shorter") << -0.04 << 0.0 << 0 << true;
    QTest::newRow("picture bound 10 ms longer") << 0.01 << 0.0 << 0 << false;
    QTest::newRow("picture bound 60 ms shorter") << -0.06 << 0.0 << 0 << false;
    QTest::newRow("one picture more") << 0.0 << 0.0 << 1 << false;
}

void TestEncoderPlan::earlyStartGoesOn()
{
    QFETCH(double, videoPad);
    QFETCH(double, audioPad);
    QFETCH(int, frames);
    QFETCH(bool, goesOn);
    const Made made = plan(QStringLiteral("measured.avi -o o.avi -ofps 25 -srate 44100"));
    QVERIFY(made.result.ok());
    const EncodePlan& headers = made.result.plan;
    // measured starts as a full copy of headers, so the only difference is what the row applies.
    EncodePlan measured = headers;
    // part refers into measured, so the changes below and the reset later act on measured, never
    // on headers.
    Segment& part = measured.segments.front();
    part.videoPad += videoPad;
    part.audioPad += audioPad;
    part.frames += frames;
    QCOMPARE(doesTheWorkOf(headers, measured), goesOn);
    // A part that was not to be padded at all is not padded by a graph that bounds it.
    part = headers.segments.front();
    part.audioPad = -1.0;
    QVERIFY(!doesTheWorkOf(headers, measured));
}

// The trial makes 0.2 s of colour and silence at the plan's size, rate and sample layout, with the
// plan's codecs. It writes this to the given path, so a failing encoder shows up before any real
// work.
void TestEncoderPlan::trialCommand()
{
    const Made made =
        plan(QStringLiteral("a.avi -o o.nut -lavcopts vcodec=h264 -vf scale=320:240"));
    QVERIFY(made.result.ok());
    QCOMPARE(joined(trialArguments(made.result.plan, "/tmp/x/trial.nut")),
             QStringLiteral("ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "
                            "color=s=320x240:r=30/1:d=0.2 -f lavfi -i anullsrc=r=44100:cl=stereo "
                            "-t 0.2 -vf setsar=1 -c:v libx264 -crf 18 -c:a libmp3lame -q:a 2 -ar "
                            "44100 -ac 2 -y file:/tmp/x/trial.nut"));
}

// Each row is ffprobe's key=value section output and a one-line summary of what parseProbeOutput
// takes from it. The summary gives the format, length, video size and rate or "none", then sound
// rate and channels or "none".
void TestEncoderPlan::probeOutput_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    const QString avi = QStringLiteral(
        "[STREAM]\nindex=0\ncodec_type=video\nwidth=320\nheight=240\nr_frame_rate=25/1\n"
        "avg_frame_rate=25/1\nstart_time=0.000000\nduration=2.040000\nDISPOSITION:attached_pic=0\n"
        "[/STREAM]\n[STREAM]\nindex=1\ncodec_type=audio\nsample_rate=44100\nchannels=1\n"
        "r_frame_rate=0/0\navg_frame_rate=0/0\nstart_time=0.000000\nduration=2.037551\n"
        "DISPOSITION:attached_pic=0\n[/STREAM]\n[FORMAT]\nformat_name=avi\nstart_time=0.000000\n"
        "duration=2.040000\n[/FORMAT]\n");
    QTest::newRow("avi") << avi << "avi 2.04 video 320x240 25/1 audio 44100 1";
    // Turning \n into \r\n must not change anything, so carriage returns are stripped from values.
    QTest::newRow("crlf line ends")
        << QString(avi).replace(QLatin1String("\n"), QLatin1String("\r\n"))
        << "avi 2.04 video 320x240 25/1 audio 44100 1";
    // The attached cover picture is skipped and the later real video is taken. Its avg_frame_rate
    // of 15/1 is expected in place of the r_frame_rate of 1000/1.
    QTest::newRow("sound first, cover picture, then the video")
        << QStringLiteral(
               "[STREAM]\nindex=0\ncodec_type=audio\nsample_rate=48000\nchannels=2\n"
               "duration=N/A\n[/STREAM]\n[STREAM]\nindex=1\ncodec_type=video\nwidth=600\n"
               "height=600\nr_frame_rate=90000/1\navg_frame_rate=0/0\nDISPOSITION:attached_pic=1\n"
               "[/STREAM]\n[STREAM]\nindex=2\ncodec_type=video\nwidth=176\nheight=144\n"
               "r_frame_rate=1000/1\navg_frame_rate=15/1\nduration=1.5\n"
               "DISPOSITION:attached_pic=0\n[/STREAM]\n[FORMAT]\nformat_name=asf\nduration=1.092\n"
               "[/FORMAT]\n")
        << "asf 1.092 video 176x144 15/1 audio 48000 2";
    QTest::newRow("sound only")
        << QStringLiteral("[STREAM]\nindex=0\ncodec_type=audio\nsample_rate=44100\nchannels=2\n"
                          "duration=3.0\n[/STREAM]\n[FORMAT]\nformat_name=mp3\nduration=3.0\n"
                          "[/FORMAT]\n")
        << "mp3 3 none audio 44100 2";
    // The format duration is N/A, so the length comes from the streams. The video ends at 0.54 +
    // 1.52 = 2.06 and the sound at 0.53 + 1.5 = 2.03, and measured from the format start of 0.53
    // that gives 2.06 - 0.53 = 1.53.
    QTest::newRow("length from the streams")
        << QStringLiteral("[STREAM]\nindex=0\ncodec_type=video\nwidth=352\nheight=288\n"
                          "r_frame_rate=25/1\nstart_time=0.54\nduration=1.52\n[/STREAM]\n"
                          "[STREAM]\nindex=1\ncodec_type=audio\nsample_rate=48000\nchannels=1\n"
                          "start_time=0.53\nduration=1.5\n[/STREAM]\n[FORMAT]\nformat_name=mpeg\n"
                          "start_time=0.53\nduration=N/A\n[/FORMAT]\n")
        << "mpeg 1.53 video 352x288 25/1 audio 48000 1";
    // Empty text gives an empty format, a length of -1, and neither stream.
    QTest::newRow("nothing") << QString() << " -1 none none";
    // rotation=-90 in the side data swaps the size to the upright 240x320.
    QTest::newRow("display rotation: upright size")
        << QStringLiteral("[STREAM]\nindex=0\ncodec_type=video\nwidth=320\nheight=240\n"
                          "r_frame_rate=25/1\n[SIDE_DATA]\nrotation=-90\n[/SIDE_DATA]\n"
                          "duration=1.000000\n[/STREAM]\n[FORMAT]\nformat_name=mov\n"
                          "duration=1.000000\n[/FORMAT]\n")
        << "mov 1 video 240x320 25/1 none";
    // A 180-degree rotate tag keeps the size. With no [FORMAT] section, the format name stays
    // empty.
    QTest::newRow("rotate tag of 180: size kept")
        << QStringLiteral("[STREAM]\ncodec_type=video\nwidth=320\nheight=240\n"
                          "r_frame_rate=25/1\nduration=1.0\nTAG:rotate=180\n[/STREAM]\n")
        << " 1 video 320x240 25/1 none";
    // The sound runs about 49 ms past the picture, and the file's length is expected to be the
    // picture's 3.03333 s. A full second of extra sound in the next row is kept as length.
    QTest::newRow("codec padding of the sound is no content")
        << QStringLiteral("[STREAM]\ncodec_type=video\nwidth=320\nheight=240\n"
                          "r_frame_rate=30/1\nduration=3.033333\n[/STREAM]\n[STREAM]\n"
                          "codec_type=audio\nsample_rate=44100\nchannels=2\nduration=3.082449\n"
                          "nb_frames=118\n[/STREAM]\n[FORMAT]\nformat_name=avi\n"
                          "duration=3.082449\n[/FORMAT]\n")
        << "avi 3.03333 video 320x240 30/1 audio 44100 2";
    QTest::newRow("sound longer than the picture")
        << QStringLiteral("[STREAM]\ncodec_type=video\nwidth=320\nheight=240\n"
                          "r_frame_rate=30/1\nduration=2.0\n[/STREAM]\n[STREAM]\n"
                          "codec_type=audio\nsample_rate=44100\nchannels=2\nduration=3.0\n"
                          "nb_frames=115\n[/STREAM]\n[FORMAT]\nformat_name=avi\n"
                          "duration=3.0\n[/FORMAT]\n")
        << "avi 3 video 320x240 30/1 audio 44100 2";
}

// 'g' with 6 digits prints 2.04 rather than 2.040000, and 3.033333 as 3.03333.
void TestEncoderPlan::probeOutput()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const InputInfo i = parseProbeOutput(text.toStdString());
    QString s = QString::fromStdString(i.formatName) + QLatin1Char(' ') +
                QString::number(i.duration, 'g', 6) + QLatin1Char(' ');
    s += i.hasVideo ? QStringLiteral("video %1x%2 %3/%4")
                          .arg(i.width)
                          .arg(i.height)
                          .arg(i.frameRate.num)
                          .arg(i.frameRate.den)
                    : QStringLiteral("none");
    s += i.hasAudio ? QStringLiteral(" audio %1 %2").arg(i.sampleRate).arg(i.channels)
                    : QStringLiteral(" none");
    QCOMPARE(s, expected);
}

// Rows list the MediaInfo fields in the order the columns below read them. A result of "ffprobe"
// means inputInfoFromMediaInfo gave nothing and the caller must fall back to ffprobe.
void TestEncoderPlan::mediaInfoFields_data()
{
    // Format, duration, video count, width, height, rate num, rate den, rate, audio count,
    // sampling rate, channels -> what the encoder takes, or "ffprobe" when it must ask ffprobe.
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("expected");

    // MediaInfo durations are in milliseconds, so "2040" becomes 2.04 s.
    QTest::newRow("avi") << QStringList{"AVI", "2040",   "1", "320",   "240", "25",
                                        "1",   "25.000", "1", "44100", "2"}
                         << "AVI 2.04 320x240 25/1 44100 2";
    QTest::newRow("decimal duration, NTSC rate")
        << QStringList{"MPEG-PS", "1520.000", "1", "352",   "240", "30000",
                       "1001",    "29.970",   "1", "48000", "2"}
        << "MPEG-PS 1.52 352x240 30000/1001 48000 2";
    // With no numerator and denominator, the decimal 12.500 becomes the rational 25/2, and an
    // audio count of 0 means no sound.
    QTest::newRow("rate only as a decimal")
        << QStringList{"MPEG-4", "2000", "1", "160", "120", "", "", "12.500", "0", "", ""}
        << "MPEG-4 2 160x120 25/2 none";
    // When two sampling rates are listed, the first, 48000, is taken.
    QTest::newRow("two sampling rates")
        << QStringList{"MPEG-4", "3000",   "1", "640",           "360", "24",
                       "1",      "24.000", "2", "48000 / 24000", "2"}
        << "MPEG-4 3 640x360 24/1 48000 2";
    QTest::newRow("no rate")
        << QStringList{"Windows Media", "1046", "1", "176", "144", "", "", "", "1", "22050", "1"}
        << "ffprobe";
    // A sound stream with a sampling rate of 0 cannot be used, so the whole result falls back to
    // ffprobe rather than dropping the sound.
    QTest::newRow("sound rate unknown")
        << QStringList{"MPEG-PS", "1033", "1", "176", "144", "30", "1", "30.000", "1", "0", "2"}
        << "ffprobe";
    // Without a picture, the MediaInfo path gives nothing, and ffprobe is asked instead.
    QTest::newRow("no picture") << QStringList{"MPEG Audio", "1000", "0", "",      "", "",
                                               "",           "",     "1", "44100", "2"}
                                << "ffprobe";
    QTest::newRow("no length") << QStringList{"AVI", "",       "1", "320", "240", "25",
                                              "1",   "25.000", "0", "",    ""}
                               << "ffprobe";
    QTest::newRow("nothing") << QStringList{"", "", "0", "", "", "", "", "", "0", "", ""}
                             << "ffprobe";
}

// Fills each MediaInfo field from the row's string list by position. Both counts are parsed with
// toInt, so an empty count reads as 0.
void TestEncoderPlan::mediaInfoFields()
{
    QFETCH(QStringList, fields);
    QFETCH(QString, expected);
    MediaInfoFields f;
    f.format = fields[0].toStdString();
    f.duration = fields[1].toStdString();
    f.videoCount = fields[2].toInt();
    f.width = fields[3].toStdString();
    f.height = fields[4].toStdString();
    f.frameRateNum = fields[5].toStdString();
    f.frameRateDen = fields[6].toStdString();
    f.frameRate = fields[7].toStdString();
    f.audioCount = fields[8].toInt();
    f.samplingRate = fields[9].toStdString();
    f.channels = fields[10].toStdString();
    const auto info = inputInfoFromMediaInfo(f);
    // An empty optional is the fallback signal, and it is only correct for rows expecting
    // "ffprobe".
    if (!info) {
        QCOMPARE(QStringLiteral("ffprobe"), expected);
        return;
    }
    QVERIFY(info->hasVideo);
    QString s = QStringLiteral("%1 %2 %3x%4 %5/%6")
                    .arg(QString::fromStdString(info->formatName))
                    .arg(info->duration)
                    .arg(info->width)
                    .arg(info->height)
                    .arg(info->frameRate.num)
                    .arg(info->frameRate.den);
    s += info->hasAudio ? QStringLiteral(" %1 %2").arg(info->sampleRate).arg(info->channels)
                        : QStringLiteral(" none");
    QCOMPARE(s, expected);
}

// Rows give the general, picture and sound lengths in ms, the sound format, a rotation and a
// truncated flag. The expected text is the chosen length in seconds, the upright size, and
// "truncated" when the file is flagged.
void TestEncoderPlan::mediaInfoLengths_data()
{
    // General, picture and sound lengths (ms), the sound's format, rotation and the truncated
    // flag -> the length taken, the upright size and whether the file must be measured.
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("expected");

    // The MP3 sound is 49 ms longer than the picture, and the picture's 3.033 s is expected.
    QTest::newRow("converted clip: MP3 priming and padding")
        << QStringList{"3082", "3033", "3082", "MPEG Audio", "", ""} << "3.033 320x240";
    QTest::newRow("sound clearly longer")
        << QStringList{"5000", "3000", "5000", "MPEG Audio", "", ""} << "5 320x240";
    // 46 ms of AAC padding is likewise dropped, giving 2 s, while the PCM row keeps 2.01 s: the
    // format decides whether a small excess counts.
    QTest::newRow("AAC padding") << QStringList{"2046", "2000", "2046", "AAC", "", ""}
                                 << "2 320x240";
    QTest::newRow("PCM has none") << QStringList{"2010", "2000", "2010", "PCM", "", ""}
                                  << "2.01 320x240";
    QTest::newRow("no stream lengths")
        << QStringList{"2040", "", "", "MPEG Audio", "", ""} << "2.04 320x240";
    // Stream lengths beyond the general length are not taken; the file's 1.5 s wins.
    QTest::newRow("streams longer than the file")
        << QStringList{"1500", "3000", "", "", "", ""} << "1.5 320x240";
    QTest::newRow("rotated 90") << QStringList{"1000", "1000", "", "", "90.000", ""} << "1 240x320";
    QTest::newRow("rotated 270") << QStringList{"1000", "1000", "", "", "270", ""} << "1 240x320";
    QTest::newRow("rotated -90") << QStringList{"1000", "1000", "", "", "-90.000", ""}
                                 << "1 240x320";
    QTest::newRow("rotated 180") << QStringList{"1000", "1000", "", "", "180.000", ""}
                                 << "1 320x240";
    QTest::newRow("cut short") << QStringList{"3040", "3040", "3030", "MPEG Audio", "", "Yes"}
                               << "3.04 320x240 truncated";
}

// Fixed fields describe a 320x240, 25 fps, 44100 Hz stereo AVI; only the lengths, sound format,
// rotation and truncated flag come from the row.
void TestEncoderPlan::mediaInfoLengths()
{
    QFETCH(QStringList, fields);
    QFETCH(QString, expected);
    MediaInfoFields f;
    f.format = "AVI";
    f.duration = fields[0].toStdString();
    f.videoCount = 1;
    f.width = "320";
    f.height = "240";
    f.frameRateNum = "25";
    f.frameRateDen = "1";
    f.videoDuration = fields[1].toStdString();
    // An empty sound length stands for a file without sound, so the audio count is set to 0 in
    // that case.
    f.audioCount = fields[2].isEmpty() ? 0 : 1;
    f.samplingRate = "44100";
    f.channels = "2";
    f.audioDuration = fields[2].toStdString();
    f.audioFormat = fields[3].toStdString();
    f.rotation = fields[4].toStdString();
    f.isTruncated = fields[5].toStdString();
    const auto info = inputInfoFromMediaInfo(f);
    QVERIFY(info);
    QString s = QStringLiteral("%1 %2x%3").arg(info->duration).arg(info->width).arg(info->height);
    if (info->truncated)
        s += QStringLiteral(" truncated");
    QCOMPARE(s, expected);
}

// Each row is packet lines, kind then times and duration in seconds, with a final line holding the
// start time. The expected value is the latest packet end minus that start, or -1 with no packets.
void TestEncoderPlan::packetEnds_data()
{
    QTest::addColumn<QString>("csv");
    QTest::addColumn<double>("length");

    // The picture ends at 1.0 + 0.04 = 1.04, later than the sound's 0.992653 + 0.026122 =
    // 1.018775.
    QTest::newRow("the picture ends last")
        << "video,0.960000,0.040000\naudio,0.966531,0.026122\nvideo,1.000000,0.040000\n"
           "audio,0.992653,0.026122\n0.000000\n"
        << 1.04;
    // The cut first line does not begin with a stream kind and is skipped; the video then ends at
    // 1.48 + 0.04 = 1.52.
    QTest::newRow("only a tail, first line cut")
        << "0000,0.040000\nvideo,1.480000,0.040000\naudio,1.462000,0.023220\n0.000000\n"
        << 1.52;
    // The sound ends at 0.6 + 0.024 = 0.624, minus the start of 0.5, which gives 0.124.
    QTest::newRow("the sound ends last, from a start time")
        << "video,0.540000,0.040000\naudio,0.600000,0.024000\n0.500000\n"
        << 0.124;
    // An N/A duration counts as zero, so the packet ends at its own time, 1.0.
    QTest::newRow("durations unknown") << "video,1.000000,N/A\n" << 1.0;
    QTest::newRow("no packets") << "0.000000\n" << -1.0;
    // MPEG streams leave the time out of some pictures: placed by their decoding time and the
    // reordering delay seen before, else right after the picture before.
    QTest::newRow("a picture without a time, after B-frames")
        << "video,0.080000,0.000000,0.040000\nvideo,0.040000,0.040000,0.040000\n"
           "video,N/A,0.080000,0.040000\n0.000000\n"
        << 0.2;
    // The first picture's delay between presentation and decoding time is 0.08 s. The timeless
    // third picture, decoded at 0.08, is therefore placed at 0.16 and ends at 0.2.
    QTest::newRow("a last picture that claims hours lasts as long as those before it")
        << "video,0.000000,0.000000,0.040000\nvideo,0.040000,0.040000,7200.000000\n"
           "0.000000\n"
        << 0.08;
    // The 7200 s duration is replaced by the 0.04 s of the picture before, so the end is 0.04 +
    // 0.04 = 0.08.
    QTest::newRow("pictures without any time")
        << "video,0.000000,N/A,0.040000\nvideo,N/A,N/A,0.040000\nvideo,N/A,N/A,N/A\n"
           "0.000000\n"
        << 0.12;
}

// Lengths are computed in floating point from decimal text, so they are compared within 1e-6.
void TestEncoderPlan::packetEnds()
{
    QFETCH(QString, csv);
    QFETCH(double, length);
    const double measured = parsePacketEnds(csv.toStdString());
    QVERIFY2(std::abs(measured - length) < 1e-6, qPrintable(QString::number(measured)));
}

// Each row is creation-time text as MediaInfo or FFmpeg writes it, and the ISO form with
// microseconds and Z that isoCreationTime must give. Text without a UTC zone, without a time, or
// without numbers gives an empty string.
void TestEncoderPlan::creationTimes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("iso"); // empty: not taken

    const QString t = QStringLiteral("2021-05-06T07:08:09.000000Z");
    QTest::newRow("MediaInfo") << "2021-05-06 07:08:09 UTC" << t;
    QTest::newRow("older MediaInfo") << "UTC 2021-05-06 07:08:09" << t;
    QTest::newRow("FFmpeg's tag") << "2021-05-06T07:08:09.000000Z" << t;
    QTest::newRow("a short tag") << "2021-05-06T07:08:09Z" << t;
    // A fractional second of .5 is written out to six digits, .500000.
    QTest::newRow("milliseconds") << "2021-05-06 07:08:09.5 UTC"
                                  << "2021-05-06T07:08:09.500000Z";
    QTest::newRow("no zone") << "2021-05-06 07:08:09" << QString();
    QTest::newRow("a date alone") << "2021-05-06" << QString();
    QTest::newRow("words") << "Monday UTC" << QString();
    QTest::newRow("empty") << "" << QString();
}

// Compares the returned text directly, so an empty result must match the row's null QString.
void TestEncoderPlan::creationTimes()
{
    QFETCH(QString, text);
    QFETCH(QString, iso);
    QCOMPARE(QString::fromStdString(isoCreationTime(text.toStdString())), iso);
}

// Runs the tests without a GUI application object. The .moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestEncoderPlan)
#include "tst_encoderplan.moc"
