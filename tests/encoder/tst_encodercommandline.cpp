// Reading the encoder's MEncoder-style arguments into its settings.

#include "CommandLine.h"

#include <QtTest>

using namespace encoder;

namespace {

// The arguments of a line split at its blanks; "%20" stands for a blank inside an argument,
// "" for an empty argument.
std::vector<std::string> words(const QString& line)
{
    // Splitting at single blanks with SkipEmptyParts means runs of blanks, such as the doubled
    // blank after "-o /o/all.avi", add no empty arguments. An empty argument comes only from a
    // token that is exactly two quote characters. For example, "a -channels \"\" x" gives {"a",
    // "-channels", "", "x"}.
    std::vector<std::string> out;
    // w is a copy, so replace() can change it in place. The two-quote check runs before the %20
    // replacement and compares the whole token, so a name that merely holds a quote, as in the
    // non-ASCII row, stays as typed. toStdString() hands the parser UTF-8 bytes.
    for (QString w : line.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out.push_back(w == QLatin1String("\"\"")
                          ? std::string()
                          : w.replace(QStringLiteral("%20"), QStringLiteral(" ")).toStdString());
    // An empty line gives an empty vector, which the "nothing" row expects parseCommandLine to
    // refuse for lacking an input file.
    return out;
}

// fromStdString() reads the bytes as UTF-8, the same encoding words() wrote, so names such as
// "/o/ß.avi" compare equal to the expected text.
QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

// The settings in a compact form that names only what differs from the defaults.
QString summary(const EncoderSettings& s)
{
    // Inputs are joined with commas in the order the parser stored them. "in=a.avi,b.avi,c.avi"
    // therefore also checks that options placed before or between the file names do not reorder or
    // drop inputs.
    QStringList inputs;
    for (const std::string& in : s.inputs)
        inputs << text(in);
    // in= and out= always come first, even when empty. The other parts follow in this fixed order,
    // not in the order the options were typed. That is why "-srate 8000 -lavcopts mbd=1" expects
    // "mbd=2 srate=8000".
    QStringList parts{QStringLiteral("in=") + inputs.join(QLatin1Char(',')),
                      QStringLiteral("out=") + text(s.output)};
    // Only the pcm and lavc audio encoders print anything. Rows using "-oac mp3lame", or giving no
    // -oac, show no oac part.
    if (s.audioEncoder == AudioEncoder::Pcm)
        parts << QStringLiteral("oac=pcm");
    if (s.audioEncoder == AudioEncoder::Lavc)
        parts << QStringLiteral("oac=lavc");
    if (!s.videoCodec.empty())
        parts << QStringLiteral("vcodec=") + text(s.videoCodec);
    // videoBitrateGiven is kept apart from the optional value, so "vbitrate=" with an empty value
    // prints "default" and no vbitrate item prints nothing. The rows expect small values in kbit/s
    // scaled by 1000 (800 becomes 800000), while 20000 stays 20000.
    if (s.videoBitrateGiven)
        parts << QStringLiteral("vbitrate=") + (s.videoBitrate ? QString::number(*s.videoBitrate)
                                                               : QStringLiteral("default"));
    // macroblockDecision is tested as a plain number, so mbd=0 prints nothing, just as if mbd were
    // not given.
    if (s.macroblockDecision)
        parts << QStringLiteral("mbd=%1").arg(s.macroblockDecision);
    // The ratio always prints with a colon, so "16/9" shows as 16:9 and "1.25" as 5:4.
    if (s.aspect)
        parts << QStringLiteral("aspect=%1:%2").arg(s.aspect->num).arg(s.aspect->den);
    if (!s.audioCodec.empty())
        parts << QStringLiteral("acodec=") + text(s.audioCodec);
    if (s.audioBitrate)
        parts << QStringLiteral("abitrate=%1").arg(*s.audioBitrate);
    // Only cbr and abr print a mode, so vbr rows show just their q. vbr=0 and vbr=3 are expected
    // to come out as cbr and abr.
    if (s.lameMode == LameMode::Cbr)
        parts << QStringLiteral("lame=cbr");
    if (s.lameMode == LameMode::Abr)
        parts << QStringLiteral("lame=abr");
    if (s.lameQuality)
        parts << QStringLiteral("q=%1").arg(*s.lameQuality);
    if (s.lameBitrate)
        parts << QStringLiteral("br=%1").arg(*s.lameBitrate);
    if (s.frameRate)
        parts << QStringLiteral("ofps=%1/%2").arg(s.frameRate->num).arg(s.frameRate->den);
    // A lone scale shows as its sides; a chain shows every filter.
    const bool loneScale =
        s.videoFilters.size() == 1 && s.videoFilters[0].kind == VideoFilter::Kind::Scale;
    // For a lone scale, each side prints only when present. So "-vf scale" prints nothing and
    // "scale=:240" prints only h=240.
    if (loneScale) {
        // The sides are optionals tested for presence, not value, so kept or derived sides such as
        // 0, -1, -2 or -11 still print.
        if (s.videoFilters[0].width)
            parts << QStringLiteral("w=%1").arg(*s.videoFilters[0].width);
        if (s.videoFilters[0].height)
            parts << QStringLiteral("h=%1").arg(*s.videoFilters[0].height);
    } else if (!s.videoFilters.empty()) {
        QStringList chain;
        for (const VideoFilter& f : s.videoFilters) {
            // An absent side prints as an empty string, so "dsize=::0" shows as "dsize(x method
            // 0)".
            const auto side = [](std::optional<int> v) {
                return v ? QString::number(*v) : QString();
            };
            // Any kind that is neither Scale nor Dsize prints as expand. This covers the three
            // kinds the -vf refusal message lists.
            QString one = f.kind == VideoFilter::Kind::Scale   ? QStringLiteral("scale")
                          : f.kind == VideoFilter::Kind::Dsize ? QStringLiteral("dsize")
                                                               : QStringLiteral("expand");
            one += QLatin1Char('(') + side(f.width) + QLatin1Char('x') + side(f.height);
            // The method prints only for dsize and the position only for expand. A bare
            // "expand=640:360" is expected to show "at -1,-1", so a default position is filled in
            // when none is given.
            if (f.kind == VideoFilter::Kind::Dsize)
                one += QStringLiteral(" method %1").arg(f.method);
            if (f.kind == VideoFilter::Kind::Expand)
                one += QStringLiteral(" at %1,%2").arg(f.x).arg(f.y);
            // A rounding of 0 or 1 prints nothing. Only the explicit roundings, such as 2 on dsize
            // and 4 on expand, appear.
            if (f.round > 1)
                one += QStringLiteral(" round %1").arg(f.round);
            chain << one + QLatin1Char(')');
        }
        parts << QStringLiteral("vf=") + chain.join(QLatin1Char(','));
    }
    // channels and sampleRate stay unset for an empty value ("-channels \"\"") or a trailing flag
    // with no value ("-srate" at the end).
    if (s.channels)
        parts << QStringLiteral("channels=%1").arg(*s.channels);
    if (s.sampleRate)
        parts << QStringLiteral("srate=%1").arg(*s.sampleRate);
    // checkJoin holds the text after -checkjoin as typed, so a filter chain such as
    // "dsize=640:360:0,scale=0:0,expand=640:360" is echoed verbatim rather than split into
    // filters.
    if (s.checkJoin)
        parts << QStringLiteral("checkjoin=") + text(*s.checkJoin);
    // The parts are joined with single blanks, and no part ever contains a blank, so the summary
    // stays unambiguous.
    return parts.join(QLatin1Char(' '));
}

} // namespace

// Each X_data slot fills a table, and QtTest then runs the matching X slot once per row, fetching
// that row's columns by name.
class TestEncoderCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
    void ratios_data();
    void ratios();
    void frameRates_data();
    void frameRates();
    void wholeNumbers_data();
    void wholeNumbers();
};

// Each row pairs an argument line with the summary its parsed settings should give. Only settings
// that differ from the defaults appear.
void TestEncoderCommandLine::accepted_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");

    // -ofps 30 is expected as 30/1. The mp3lame and lavc encoders themselves leave no trace in the
    // summary.
    QTest::newRow("conversion") << "/v/a.mpg -o /t/0.avi -oac mp3lame -ovc lavc -ofps 30 "
                                   "-vf scale=320:240"
                                << "in=/v/a.mpg out=/t/0.avi ofps=30/1 w=320 h=240";
    // autoaspect leaves no aspect, and vbr=2 sets no printed mode, so only q=6 shows. vbitrate=800
    // is scaled to 800000.
    QTest::newRow("join mp3 vbr")
        << "/t/0.avi /t/1.avi -o /o/all.avi  -ovc lavc -lavcopts "
           "vcodec=mpeg4:vbitrate=800:mbd=2:autoaspect -oac mp3lame -lameopts vbr=2:q=6 "
           "-channels 2 -vf scale=640:480 -srate 44100"
        << "in=/t/0.avi,/t/1.avi out=/o/all.avi vcodec=mpeg4 vbitrate=800000 mbd=2 q=6 w=640 "
           "h=480 channels=2 srate=44100";
    QTest::newRow("join mp3 cbr")
        << "/t/0.avi -o /o/all.mp4  -ovc lavc -lavcopts vcodec=mpeg4:vbitrate=1200:mbd=2:"
           "autoaspect -oac mp3lame -lameopts cbr:br=224 -channels 2 -vf scale=320:240 -srate "
           "48000"
        << "in=/t/0.avi out=/o/all.mp4 vcodec=mpeg4 vbitrate=1200000 mbd=2 lame=cbr br=224 "
           "w=320 h=240 channels=2 srate=48000";
    QTest::newRow("join mp3 abr") << "a -o b -oac mp3lame -lameopts abr:br=96"
                                  << "in=a out=b lame=abr br=96";
    // 8 is the lowest entry in the LAME bitrate list that the refused rows quote.
    QTest::newRow("LAME's lowest constant bitrate") << "a -o b -lameopts cbr:br=8"
                                                    << "in=a out=b lame=cbr br=8";
    // A later -lavcopts may overwrite a key from an earlier one. Giving the same key twice inside
    // one list is refused instead (see "bitrate given twice").
    QTest::newRow("a later list may change a key") << "a -o b -srate 8000 -lavcopts mbd=1 "
                                                      "-lavcopts mbd=2"
                                                   << "in=a out=b mbd=2 srate=8000";
    QTest::newRow("join pcm")
        << "/t/0.avi -o /o/all.mov  -ovc lavc -lavcopts vcodec=mjpeg:vbitrate=2000:mbd=2:"
           "autoaspect -oac pcm   -channels 1 -vf scale=160:120 -srate 22050"
        << "in=/t/0.avi out=/o/all.mov oac=pcm vcodec=mjpeg vbitrate=2000000 mbd=2 w=160 h=120 "
           "channels=1 srate=22050";
    QTest::newRow("join lavc audio, aspect split by the colon")
        << "/t/0.avi -o /o/all.mpg  -ovc lavc -lavcopts vcodec=mpeg2video:vbitrate=800:mbd=2:"
           "aspect=16:9 -oac lavc -lavcopts acodec=ac3:abitrate=192 -channels 6 -vf "
           "scale=720:480 -srate 48000"
        << "in=/t/0.avi out=/o/all.mpg oac=lavc vcodec=mpeg2video vbitrate=800000 mbd=2 "
           "aspect=16:9 acodec=ac3 abitrate=192 w=720 h=480 channels=6 srate=48000";
    // Every empty value here must keep its default. "vbitrate=" prints "default", "abitrate="
    // prints nothing, "scale=:" is a lone scale with no sides, and the final "-srate" has no value
    // at all.
    QTest::newRow("empty values mean the defaults")
        << "/t/0.avi -o /o/all.avi  -ovc lavc -lavcopts vcodec=mpeg4:vbitrate=:mbd=2:"
           "aspect=16:9 -oac lavc -lavcopts acodec=ac3:abitrate= -channels 2 -vf scale=: -srate"
        << "in=/t/0.avi out=/o/all.avi oac=lavc vcodec=mpeg4 vbitrate=default mbd=2 "
           "aspect=16:9 acodec=ac3 channels=2";
    QTest::newRow("empty width only") << "a -o b -vf scale=:240"
                                      << "in=a out=b h=240";
    // An empty -channels value leaves channels unset, whereas an empty -checkjoin value is refused
    // (see the refused rows).
    QTest::newRow("empty value, and none at the end")
        << "a -o b -channels \"\" -vf scale=320:240 -srate"
        << "in=a out=b w=320 h=240";
    // Options may come before, between or after the inputs. All positional words count as inputs.
    QTest::newRow("options before the inputs apply to all")
        << "-ofps 25 -o out.avi a.avi b.avi c.avi"
        << "in=a.avi,b.avi,c.avi out=out.avi ofps=25/1";
    QTest::newRow("second lavcopts adds to the first")
        << "a -o b -lavcopts vcodec=h263:mbd=1 -lavcopts acodec=mp2:abitrate=128 -oac lavc"
        << "in=a out=b oac=lavc vcodec=h263 mbd=1 acodec=mp2 abitrate=128";
    QTest::newRow("later value wins") << "a -o b -srate 22050 -srate 44100"
                                      << "in=a out=b srate=44100";
    QTest::newRow("aspect with slash") << "a -o b -lavcopts aspect=16/9"
                                       << "in=a out=b aspect=16:9";
    QTest::newRow("aspect decimal") << "a -o b -lavcopts aspect=1.25"
                                    << "in=a out=b aspect=5:4";
    // autoaspect after an explicit aspect clears it, so nothing prints.
    QTest::newRow("aspect then autoaspect") << "a -o b -lavcopts aspect=4:3:autoaspect"
                                            << "in=a out=b";
    QTest::newRow("empty aspect") << "a -o b -lavcopts aspect=:mbd=2"
                                  << "in=a out=b mbd=2";
    // Values above 16000 are taken as bit/s and not scaled. Values at or below it are multiplied
    // by 1000, as 800 and 2000 are in the join rows.
    QTest::newRow("bitrate above 16000 is in bit/s") << "a -o b -lavcopts vbitrate=20000"
                                                     << "in=a out=b vbitrate=20000";
    // Library codec names are expected to map to the short names h264 and mp3.
    QTest::newRow("codec aliases") << "a -o b -oac lavc -lavcopts vcodec=libx264:acodec=libmp3lame"
                                   << "in=a out=b oac=lavc vcodec=h264 acodec=mp3";
    QTest::newRow("vbr=0 is constant bitrate") << "a -o b -lameopts vbr=0:br=160"
                                               << "in=a out=b lame=cbr br=160";
    QTest::newRow("vbr=3 is average bitrate") << "a -o b -lameopts vbr=3:br=160"
                                              << "in=a out=b lame=abr br=160";
    // 29.97 is mapped to the exact 30000/1001, not to 2997/100.
    QTest::newRow("NTSC rate as decimal") << "a -o b -ofps 29.97"
                                          << "in=a out=b ofps=30000/1001";
    QTest::newRow("rate as fraction") << "a -o b -ofps 24000/1001"
                                      << "in=a out=b ofps=24000/1001";
    QTest::newRow("plain scale keeps the input size") << "a -o b -vf scale"
                                                      << "in=a out=b";
    QTest::newRow("pcm and lavc encoders named") << "a -o b -oac pcm -ovc lavc"
                                                 << "in=a out=b oac=pcm";
    // The numbers use the same forms parseWholeNumber accepts. 0x3E8 is 1000, scaled to 1000000;
    // $80 is 128; +2 is 2; $AC44 is 44100.
    QTest::newRow("numbers as the dialog writes them")
        << "a -o b -lavcopts vbitrate=0x3E8:abitrate=$80 -channels +2 -srate $AC44"
        << "in=a out=b vbitrate=1000000 abitrate=128 channels=2 srate=44100";
    // The special sides 0 and -1 are kept as given, not resolved to sizes.
    QTest::newRow("scale keeps a side") << "a -o b -vf scale=0:-1"
                                        << "in=a out=b w=0 h=-1";
    QTest::newRow("scale works a side out") << "a -o b -vf scale=-2:240"
                                            << "in=a out=b w=-2 h=240";
    // -11 lies in the -8 to -11 range that the scale message allows for keeping proportions.
    QTest::newRow("scale rounds to 16") << "a -o b -vf scale=640:-11"
                                        << "in=a out=b w=640 h=-11";
    QTest::newRow("scale in hexadecimal") << "a -o b -vf scale=0x140:$F0"
                                          << "in=a out=b w=320 h=240";
    // "-srate \"\"" is accepted and leaves srate unset. The check's filter text is kept whole,
    // colons included.
    QTest::newRow("check of a join") << "a b -o c.mp4 -srate \"\" -checkjoin scale=320:240"
                                     << "in=a,b out=c.mp4 checkjoin=scale=320:240";
    // An empty size after "scale=" is still kept as text. Only an empty -checkjoin value as a
    // whole is refused.
    QTest::newRow("check with an empty size") << "a -o c.mp4 -checkjoin scale="
                                              << "in=a out=c.mp4 checkjoin=scale=";
    // dsize's third field is the aspect method. The second scale of 0:0 appears because a chain
    // prints every filter, not sides.
    QTest::newRow("fit inside a size with borders")
        << "a -o b -vf dsize=640:360:0,scale=0:0,expand=640:360"
        << "in=a out=b vf=dsize(640x360 method 0),scale(0x0),expand(640x360 at -1,-1)";
    // dsize's fourth field is a rounding. In expand's seven fields, the third and fourth give the
    // position, the fifth and sixth (0 here) print nothing, and the seventh is the rounding of 4.
    QTest::newRow("fit in display size, then to the stored size")
        << "a -o b -vf dsize=853:480:0:2,scale=0:0,expand=853:480:-1:-1:0:0:4,scale=720:480"
        << "in=a out=b vf=dsize(853x480 method 0 round 2),scale(0x0),expand(853x480 at -1,-1 "
           "round 4),scale(720x480)";
    // A negative expand width is accepted; the refusal for 9000 gives the range -8192 to 8192.
    QTest::newRow("borders by their width, the picture placed")
        << "a -o b -vf expand=0:-50:0:0"
        << "in=a out=b vf=expand(0x-50 at 0,0)";
    QTest::newRow("dsize with empty sides") << "a -o b -vf dsize=::0"
                                            << "in=a out=b vf=dsize(x method 0)";
    QTest::newRow("check of a join that keeps proportions")
        << "a b -o c.mp4 -checkjoin dsize=640:360:0,scale=0:0,expand=640:360"
        << "in=a,b out=c.mp4 checkjoin=dsize=640:360:0,scale=0:0,expand=640:360";
    // Non-ASCII letters and a quote inside a file name must survive the UTF-8 round trip through
    // words(), the parser and text().
    QTest::newRow("blanks and non-ASCII in names")
        << QStringLiteral("/v/Ünïcode\"q'.avi -o /o/ß.avi")
        << QStringLiteral("in=/v/Ünïcode\"q'.avi out=/o/ß.avi");
}

// QVERIFY2 reports the parser's own error text when a row is refused, so a failing row names its
// reason. The c_str() pointer stays valid because r lives to the end of the slot.
void TestEncoderCommandLine::accepted()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);
    const ParseResult r = parseCommandLine(words(line));
    QVERIFY2(r.ok(), r.error.c_str());
    QCOMPARE(summary(r.settings), expected);
}

// Each message is compared in full, so any change in the parser's wording must be made here as
// well.
void TestEncoderCommandLine::refused_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("message");

    QTest::newRow("nothing") << ""
                             << "no input file given";
    QTest::newRow("no output") << "a.avi -ofps 30"
                               << "no output file given (-o)";
    // A trailing -o with nothing after it gets its own message, distinct from the missing -o in
    // the row above.
    QTest::newRow("output flag without file") << "a.avi -o"
                                              << "-o needs the output file";
    // A word starting with "-" after -o is refused as a file name instead of being read as the
    // next option.
    QTest::newRow("output flag followed by an option word")
        << "a.avi -o -ovc lavc"
        << "-o needs the output file, not the option word \"-ovc\"";
    QTest::newRow("other video encoder")
        << "a -o b -ovc x264"
        << "video encoder \"x264\" is not supported; use -ovc lavc or -ovc copy";
    QTest::newRow("other audio encoder")
        << "a -o b -oac faac"
        << "audio encoder \"faac\" is not supported; use -oac mp3lame, pcm, lavc or copy";
    // "copy" is accepted for audio only when the pictures are copied too.
    QTest::newRow("sound copied, pictures encoded")
        << "a -o b -ovc lavc -oac copy"
        << "-oac copy needs -ovc copy: sound is copied only in a join that copies the pictures";
    // The number of chapter titles must equal the number of inputs: "/one" gives 1 title for 2
    // files.
    QTest::newRow("chapters for other inputs") << "a b -o c -chapters /one"
                                               << "-chapters names 1 titles for 2 input files";
    // Each title must follow a "/", so the value has to start with one.
    QTest::newRow("chapters without slash")
        << "a b -o c -chapters one/two"
        << "-chapters needs the chapter titles, each after a \"/\", not \"one/two\"";
    QTest::newRow("unknown option") << "a -o b -ss 10"
                                    << "unsupported option \"-ss\"";
    QTest::newRow("bitrate not a number")
        << "a -o b -lavcopts vbitrate=fast"
        << "the video bitrate (vbitrate) needs a whole number, not \"fast\"";
    QTest::newRow("negative bitrate")
        << "a -o b -lavcopts vbitrate=-5"
        << "the video bitrate (vbitrate) must be from 1 to 100000000, not \"-5\"";
    QTest::newRow("zero bitrate")
        << "a -o b -lavcopts vbitrate=0"
        << "the video bitrate (vbitrate) must be from 1 to 100000000, not \"0\"";
    QTest::newRow("audio bitrate not a number")
        << "a -o b -lavcopts abitrate=12x"
        << "the audio bitrate (abitrate) needs a whole number, not \"12x\"";
    // $FFFFFFFF reads as -1 (see wholeNumbers), and the message quotes the value as typed, not as
    // read.
    QTest::newRow("negative audio bitrate in hexadecimal")
        << "a -o b -lavcopts abitrate=$FFFFFFFF"
        << "the audio bitrate (abitrate) must be from 8 to 1536, not \"$FFFFFFFF\"";
    // %1 is filled by arg() with the refused value for each row below.
    const QString lame = QStringLiteral("the MP3 bitrate (br) must be one of LAME's bitrates 8, "
                                        "16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, "
                                        "192, 224, 256, 320 kbit/s, not \"%1\"");
    QTest::newRow("zero MP3 bitrate") << "a -o b -lameopts cbr:br=0" << lame.arg("0");
    QTest::newRow("negative MP3 bitrate") << "a -o b -lameopts cbr:br=-5" << lame.arg("-5");
    QTest::newRow("MP3 bitrate LAME does not offer")
        << "a -o b -lameopts cbr:br=100" << lame.arg("100");
    // br is accepted only with cbr or abr. In vbr mode it is refused rather than ignored.
    QTest::newRow("MP3 bitrate in VBR mode, which would be dropped")
        << "a -o b -lameopts vbr=2:q=4:br=96"
        << "the MP3 bitrate (br) needs cbr or abr; vbr takes the quality q instead";
    // Values are values: an option word after an option is its value, and is refused as one.
    QTest::newRow("channels value that is an option word")
        << "a -o b -channels -o evil.avi"
        << "the number of channels (-channels) needs a whole number, not \"-o\"";
    // The word after -srate is taken as its value even when it looks like an option, so "-vf" is
    // refused as a number.
    QTest::newRow("sample rate value that is an option word")
        << "a -o b -srate -vf scale=1:1"
        << "the sample rate (-srate) needs a whole number, not \"-vf\"";
    QTest::newRow("frame rate value that is an option word")
        << "a -o b -ofps -o"
        << "-ofps needs a frame rate such as 30, 29.97 or 30000/1001, not \"-o\"";
    // A value holding ":key=..." adds no item: a key given twice is refused.
    QTest::newRow("video codec slipped in with the bitrate")
        << "a -o b -lavcopts vcodec=mpeg4:vbitrate=1000:vcodec=mjpeg:mbd=2"
        << "-lavcopts gives \"vcodec\" more than once";
    // Repeating a key within one -lavcopts is refused, unlike repeating it across two -lavcopts
    // lists.
    QTest::newRow("bitrate given twice") << "a -o b -lavcopts vbitrate=800:vbitrate=9000"
                                         << "-lavcopts gives \"vbitrate\" more than once";
    // Both cbr and vbr set the MP3 mode, so vbr after cbr counts as the mode key given twice.
    QTest::newRow("MP3 mode given twice") << "a -o b -lameopts cbr:br=128:vbr=2"
                                          << "-lameopts gives \"vbr\" more than once";
    QTest::newRow("MP3 bitrate given twice") << "a -o b -lameopts cbr:br=128:br=320"
                                             << "-lameopts gives \"br\" more than once";
    QTest::newRow("sample rate not a number")
        << "a -o b -srate 44.1k"
        << "the sample rate (-srate) needs a whole number, not \"44.1k\"";
    QTest::newRow("zero sample rate")
        << "a -o b -srate 0"
        << "the sample rate (-srate) must be from 1000 to 384000, not \"0\"";
    QTest::newRow("negative sample rate")
        << "a -o b -srate -44100"
        << "the sample rate (-srate) must be from 1000 to 384000, not \"-44100\"";
    // %20 keeps the blanks inside one argument, so the whole "2 -o /x/y.avi" is refused as a
    // number and no second -o is read.
    QTest::newRow("channels with a blank, as one argument")
        << "a -o b -channels 2%20-o%20/x/y.avi"
        << "the number of channels (-channels) needs a whole number, not \"2 -o /x/y.avi\"";
    QTest::newRow("too many channels")
        << "a -o b -channels 9"
        << "the number of channels (-channels) must be from 1 to 8, not \"9\"";
    QTest::newRow("unknown video codec") << "a -o b -lavcopts vcodec=xvid"
                                         << "unknown video codec \"xvid\" in -lavcopts";
    QTest::newRow("unknown audio codec") << "a -o b -lavcopts acodec=dts"
                                         << "unknown audio codec \"dts\" in -lavcopts";
    QTest::newRow("unknown lavcopts item") << "a -o b -lavcopts vcodec=mpeg4:trell"
                                           << "unsupported -lavcopts item \"trell\"";
    // An item with no key, such as a bare 9, is refused as an unknown item.
    QTest::newRow("stray number in lavcopts") << "a -o b -lavcopts mbd=2:9"
                                              << "unsupported -lavcopts item \"9\"";
    QTest::newRow("mbd out of range") << "a -o b -lavcopts mbd=3"
                                      << "mbd must be from 0 to 2, not \"3\"";
    QTest::newRow("aspect not a ratio")
        << "a -o b -lavcopts aspect=wide"
        << "aspect needs a ratio such as 16:9, 16/9 or 1.78, not \"wide\"";
    // A zero numerator is refused with the same message as a ratio that is not a number.
    QTest::newRow("aspect zero") << "a -o b -lavcopts aspect=0:9"
                                 << "aspect needs a ratio such as 16:9, 16/9 or 1.78, not \"0:9\"";
    QTest::newRow("lame quality out of range") << "a -o b -lameopts vbr=2:q=11"
                                               << "q must be from 0 to 9, not \"11\"";
    QTest::newRow("lame preset") << "a -o b -lameopts preset=standard"
                                 << "unsupported -lameopts item \"preset=standard\"";
    // An empty -checkjoin value is refused, even though the empty -channels value before it is
    // accepted.
    QTest::newRow("check without its size, as a profile value could give it")
        << "a -o b -channels \"\" -checkjoin \"\" -vf scale=320:240"
        << "-checkjoin needs the conversions' video filters, such as scale=W:H, not \"\"";
    QTest::newRow("check with another word")
        << "a -o b -checkjoin crop=1:1"
        << "-checkjoin needs the conversions' video filters, such as scale=W:H, not "
           "\"crop=1:1\"";
    QTest::newRow("other video filter")
        << "a -o b -vf crop=100:100"
        << "the video filters scale=W:H, dsize=W:H:METHOD and expand=W:H are supported, not "
           "\"crop=100:100\"";
    QTest::newRow("other video filter in a chain")
        << "a -o b -vf scale=320:240,harddup"
        << "the video filters scale=W:H, dsize=W:H:METHOD and expand=W:H are supported, not "
           "\"harddup\"";
    QTest::newRow("dsize as an aspect")
        << "a -o b -vf dsize=16/9"
        << "dsize needs a display size W:H, with an aspect method and a rounding if wanted "
           "(dsize=640:480:0), not \"dsize=16/9\"";
    // The dsize aspect method must be from -1 to 3.
    QTest::newRow("dsize method out of range")
        << "a -o b -vf dsize=640:480:4"
        << "the dsize aspect method must be from -1 to 3, not \"4\"";
    // dsize allows the special heights 0 to -3 only, without scale's -8 to -11.
    QTest::newRow("dsize side not special")
        << "a -o b -vf dsize=640:-9:0"
        << "the dsize height must be from 1 to 8192 (or 0, -1, -2, -3), not \"-9\"";
    QTest::newRow("expand to an aspect")
        << "a -o b -vf expand=::::0:4/3"
        << "expand to an aspect is not supported; give the frame size W:H instead, not "
           "\"expand=::::0:4/3\"";
    QTest::newRow("expand too wide") << "a -o b -vf expand=9000:480"
                                     << "the expand width must be from -8192 to 8192, not \"9000\"";
    // Nine filters exceed the limit of 8, even though each scale alone is accepted.
    QTest::newRow("too many filters")
        << "a -o b -vf scale,scale,scale,scale,scale,scale,scale,scale,scale"
        << "-vf takes at most 8 filters, not 9";
    QTest::newRow("scale width not a number")
        << "a -o b -vf scale=wide:240"
        << "the scale width needs a whole number, not \"wide\"";
    // scale allows -1 to -3 and -8 to -11 but not -4 to -7, so -5 is refused.
    QTest::newRow("scale height not special")
        << "a -o b -vf scale=320:-5"
        << "the scale height must be from 1 to 8192 (or 0, -1, -2, -3, -8 to -11 to keep the "
           "proportions), not \"-5\"";
    QTest::newRow("scale width too large")
        << "a -o b -vf scale=8193:240"
        << "the scale width must be from 1 to 8192 (or 0, -1, -2, -3, -8 to -11 to keep the "
           "proportions), not \"8193\"";
    // An argument holding a blank is refused whole as the height, so the path inside it is never
    // read as an input.
    QTest::newRow("scale with a blank, as one argument")
        << "a -o b -vf scale=320:240%20/path/other.mp4"
        << "the scale height needs a whole number, not \"240 /path/other.mp4\"";
    QTest::newRow("frame rate not a number")
        << "a -o b -ofps thirty"
        << "-ofps needs a frame rate such as 30, 29.97 or 30000/1001, not \"thirty\"";
}

// Only the error text is checked. The settings of a refused line are not inspected.
void TestEncoderCommandLine::refused()
{
    QFETCH(QString, line);
    QFETCH(QString, message);
    const ParseResult r = parseCommandLine(words(line));
    QVERIFY(!r.ok());
    QCOMPARE(text(r.error), message);
}

// The rows call parseRatio directly. It must reduce to lowest terms (32:18 gives 16:9) and write
// decimals over a power of ten: 1.7778 gives 17778/10000, which reduces by 2 to 8889/5000.
void TestEncoderCommandLine::ratios_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("valid");
    // The columns are long and every row uses the L suffix, because QTest requires each value's
    // type to match its column's type exactly.
    QTest::addColumn<long>("num");
    QTest::addColumn<long>("den");

    QTest::newRow("colon") << "16:9" << true << 16L << 9L;
    QTest::newRow("slash") << "4/3" << true << 4L << 3L;
    QTest::newRow("reduced") << "32:18" << true << 16L << 9L;
    QTest::newRow("decimal") << "1.7778" << true << 8889L << 5000L;
    QTest::newRow("whole") << "2" << true << 2L << 1L;
    QTest::newRow("empty") << "" << false << 0L << 0L;
    QTest::newRow("zero denominator") << "16:0" << false << 0L << 0L;
    QTest::newRow("two dots") << "1.2.3" << false << 0L << 0L;
    // A leading blank is refused, so parseRatio does not trim.
    QTest::newRow("blank") << " 16:9" << false << 0L << 0L;
}

void TestEncoderCommandLine::ratios()
{
    QFETCH(QString, input);
    QFETCH(bool, valid);
    QFETCH(long, num);
    QFETCH(long, den);
    const auto r = parseRatio(input.toStdString());
    QCOMPARE(r.has_value(), valid);
    // num and den are compared only for valid rows. The zeros in invalid rows are never read.
    if (valid)
        QCOMPARE(*r, (Rational{num, den}));
}

// Known NTSC decimals map to fractions over 1001, and other decimals reduce (12.5 gives 25/2). A
// colon is refused here, although parseRatio accepts it.
void TestEncoderCommandLine::frameRates_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<long>("num");
    QTest::addColumn<long>("den");

    QTest::newRow("whole") << "30" << true << 30L << 1L;
    QTest::newRow("decimal whole") << "25.0" << true << 25L << 1L;
    QTest::newRow("NTSC 29.97") << "29.97" << true << 30000L << 1001L;
    QTest::newRow("NTSC 23.976") << "23.976" << true << 24000L << 1001L;
    QTest::newRow("NTSC 59.94") << "59.94" << true << 60000L << 1001L;
    QTest::newRow("plain decimal") << "12.5" << true << 25L << 2L;
    QTest::newRow("fraction") << "30000/1001" << true << 30000L << 1001L;
    QTest::newRow("colon is not a rate") << "30:1" << false << 0L << 0L;
    // A zero rate is refused, matching the zero-denominator refusal for ratios.
    QTest::newRow("zero") << "0" << false << 0L << 0L;
    QTest::newRow("word") << "fast" << false << 0L << 0L;
}

void TestEncoderCommandLine::frameRates()
{
    QFETCH(QString, input);
    QFETCH(bool, valid);
    QFETCH(long, num);
    QFETCH(long, den);
    const auto r = parseFrameRate(input.toStdString());
    QCOMPARE(r.has_value(), valid);
    if (valid)
        QCOMPARE(*r, (Rational{num, den}));
}

// The rows pin parseWholeNumber's forms: an optional sign, decimal digits, or hexadecimal after
// 0x, 0X or $. Values must fit 32 bits, and there is no surrounding blank or decimal point.
void TestEncoderCommandLine::wholeNumbers_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<long>("value");

    QTest::newRow("decimal") << "800" << true << 800L;
    QTest::newRow("plus sign") << "+5" << true << 5L;
    QTest::newRow("minus sign") << "-2" << true << -2L;
    QTest::newRow("0x") << "0x3E8" << true << 1000L;
    QTest::newRow("0X, lower-case digits") << "0Xac44" << true << 44100L;
    QTest::newRow("dollar") << "$AC44" << true << 44100L;
    // The sign may come before the $ prefix: -$10 is -16.
    QTest::newRow("negative hexadecimal") << "-$10" << true << -16L;
    // Hexadecimal is read as a 32-bit pattern, so FFFFFFFF gives -1. $100000000 needs 33 bits and
    // is refused.
    QTest::newRow("hexadecimal uses 32 bits") << "$FFFFFFFF" << true << -1L;
    QTest::newRow("largest decimal") << "2147483647" << true << 2147483647L;
    QTest::newRow("smallest decimal") << "-2147483648" << true << -2147483648L;
    // Decimal values are range-checked instead of wrapping: 2147483648 is one past the largest
    // 32-bit value and is refused.
    QTest::newRow("decimal too large") << "2147483648" << false << 0L;
    QTest::newRow("hexadecimal too large") << "$100000000" << false << 0L;
    QTest::newRow("empty") << "" << false << 0L;
    QTest::newRow("sign alone") << "-" << false << 0L;
    QTest::newRow("prefix alone") << "0x" << false << 0L;
    // Hexadecimal digits need a prefix. "3E8" alone is refused, not read as 3.
    QTest::newRow("hexadecimal digit without prefix") << "3E8" << false << 0L;
    QTest::newRow("blank") << " 5" << false << 0L;
    QTest::newRow("decimal point") << "44.1" << false << 0L;
}

void TestEncoderCommandLine::wholeNumbers()
{
    QFETCH(QString, input);
    QFETCH(bool, valid);
    QFETCH(long, value);
    // The parse works on the std::string bytes, the same form parseCommandLine receives from
    // words().
    const auto n = parseWholeNumber(input.toStdString());
    QCOMPARE(n.has_value(), valid);
    if (valid)
        QCOMPARE(*n, value);
}

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication without a GUI. The .moc include below
// is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestEncoderCommandLine)
#include "tst_encodercommandline.moc"
