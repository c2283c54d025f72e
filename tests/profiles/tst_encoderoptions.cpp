// The frame size and the join option string built from a profile file and the state of the
// Output Settings dialog.
#include "ExampleProfile.h"
#include "platform/CommandLine.h"
#include "profiles/EncoderOptions.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

// The test tables store these types in QTest data columns and read them back with QFETCH, so they
// must be registered as metatypes or the test will not compile.
Q_DECLARE_METATYPE(OutputChoices)
Q_DECLARE_METATYPE(PictureFit)

namespace {

// The dialog's state right after the example profile was loaded: every box at its "Index",
// the list size chosen.
OutputChoices exampleAtIndex()
{
    // The typed fields hold the captions of the caption-only sections (800, 128, 44100), and every
    // list index is 0 to match the profile's Index=0.
    OutputChoices c;
    // When true, the frame size comes from the videoSize list. When false, it comes from width and
    // height joined as "width:height", as the manual-size rows show.
    c.selectSize = true;
    c.videoSize = 0;
    c.vcodec = 0;
    c.vbitrate = QStringLiteral("800");
    c.aspect = 0;
    c.acodec = 0;
    // The audio codec caption text matters as well as its index: the rows expect "MP3" to select
    // mp3lame and "MP2" to cap the bitrate, both compared by exact case.
    c.acodecText = QStringLiteral("MP3");
    c.abitrate = QStringLiteral("128");
    c.channels = 0;
    c.encodeTo = 0;
    c.quality = 0;
    c.bitrate = 0;
    c.srate = QStringLiteral("44100");
    return c;
}

// Takes the base by value and returns the changed copy, so one shared base such as example gives
// each row its own variant without the rows affecting one another.
OutputChoices with(OutputChoices c, const std::function<void(OutputChoices&)>& change)
{
    change(c);
    return c;
}

// The example profile with the audio codec list MP3, PCM, ac3, MP2 (value mp2), mp3 (value
// mp3), mp2 (value mp2) and the MP3 modes vbr, cbr, abr with bitrates 224 and 320.
QByteArray richerProfile()
{
    QByteArray content = exampleProfile();
    // New entries are added after the existing ones and Items is raised to match, so Audio Codec
    // indices 3, 4 and 5 are MP2, mp3 and mp2, and indices 0 to 2 keep their old meaning.
    content.replace("[Audio Codec]\nItems=3\n", "[Audio Codec]\nItems=6\nCaption3=MP2\nvalue3=mp2\n"
                                                "Caption4=mp3\nvalue4=mp3\nCaption5=mp2\n"
                                                "value5=mp2\n");
    // MP3 Encode gets cbr at index 1 and abr at index 2, with vbr still at index 0.
    content.replace("[MP3 Encode]\nItems=1\n", "[MP3 Encode]\nItems=3\nCaption1=cbr\nvalue1=cbr\n"
                                               "Caption2=abr\nvalue2=abr\n");
    // A second ABR CBR bitrate, value 320, is added at index 1. Index 0 stays 224.
    content.replace("[ABR CBR Bitrate]\nItems=1\n",
                    "[ABR CBR Bitrate]\nItems=2\nCaption1=320\nvalue1=320\n");
    return content;
}

// The video part for the example profile: codec mpeg4 from value0 and the typed 800. It ends in
// ":" so the aspect piece joins directly, as in "mbd=2:autoaspect" or "mbd=2:aspect=16:9".
const QString kVideo = QStringLiteral(" -ovc lavc -lavcopts vcodec=mpeg4:vbitrate=800:mbd=2:");
// Channels 2 come from value0, the size from value0 of Video Size, and the sample rate from the
// typed 44100.
const QString kTail = QStringLiteral(" -channels 2 -vf scale=640:480 -srate 44100");

} // namespace

// Each data slot fills a table whose rows the matching test slot runs one by one. m_case counts
// across all test slots so that every row writes to a new file name.
class TestEncoderOptions : public QObject
{
    Q_OBJECT

private:
    // One temporary directory for the whole run. QTemporaryDir deletes it, with every case file
    // inside, when the test object is destroyed.
    QTemporaryDir m_dir;
    int m_case = 0;

private slots:
    // Runs once before any test. Every later slot writes files into this directory, so an invalid
    // directory stops the run here.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void options_data()
    {
        QTest::addColumn<QByteArray>("profile"); // a null array: no file at the path
        QTest::addColumn<OutputChoices>("choices");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("options");

        // Shared bases for the rows below, built once. The with() helper only changes copies of
        // them.
        const OutputChoices example = exampleAtIndex();
        const QByteArray richer = richerProfile();
        // Aspect position 0 ("autoaspect") followed by the mp3lame options. Each row appends the
        // MP3 mode part.
        const auto mp3 = QStringLiteral("autoaspect -oac mp3lame -lameopts ");

        // With no file at the path and default choices, the expected text shows fallbacks: mpeg4,
        // aspect=16:9, ac3, 2 channels and 640:480. The bitrates are left empty, and the empty
        // sample rate is written as the quoted pair "".
        QTest::newRow("no profile loaded, no profile file")
            << QByteArray() << OutputChoices{} << "640:480"
            << " -ovc lavc -lavcopts vcodec=mpeg4:vbitrate=:mbd=2:aspect=16:9 -oac lavc -lavcopts "
               "acodec=ac3:abitrate= -channels 2 -vf scale=640:480 -srate \"\"";
        // vbr at MP3 Encode index 0 gives "vbr=2:q=6", where 6 is value0 of VBR Quality.
        QTest::newRow("example profile at its Index")
            << exampleProfile() << example << "640:480"
            << " -ovc lavc -lavcopts vcodec=mpeg4:vbitrate=800:mbd=2:autoaspect -oac mp3lame "
               "-lameopts vbr=2:q=6 -channels 2 -vf scale=640:480 -srate 44100";
        // PCM has no value key. The expected text keeps three blanks after "pcm", and QCOMPARE
        // checks the exact string, so spacing changes fail this row.
        QTest::newRow("example with PCM")
            << exampleProfile()
            << with(example,
                    [](OutputChoices& c) {
                        c.acodec = 1;
                        c.acodecText = QStringLiteral("PCM");
                    })
            << "640:480"
            << " -ovc lavc -lavcopts vcodec=mpeg4:vbitrate=800:mbd=2:autoaspect -oac pcm   "
               "-channels 2 -vf scale=640:480 -srate 44100";
        // ac3 is value2 of the audio list. It goes through lavc with the typed audio bitrate 128.
        QTest::newRow("example with ac3")
            << exampleProfile()
            << with(example,
                    [](OutputChoices& c) {
                        c.acodec = 2;
                        c.acodecText = QStringLiteral("ac3");
                    })
            << "640:480"
            << " -ovc lavc -lavcopts vcodec=mpeg4:vbitrate=800:mbd=2:autoaspect -oac lavc "
               "-lavcopts acodec=ac3:abitrate=128 -channels 2 -vf scale=640:480 -srate 44100";
        // Keeping proportions changes only the conversion filter. The join output, including
        // "scale=640:480", matches the plain example row.
        QTest::newRow("keeping proportions at a size: the join as ever")
            << exampleProfile()
            << with(example, [](OutputChoices& c) { c.fit = PictureFit::KeepProportions; })
            << "640:480" << kVideo + mp3 + "vbr=2:q=6" + kTail;
        // Aspect index 1 reads value1 "16:9" and writes it as "aspect=16:9" in place of
        // autoaspect.
        QTest::newRow("example with the second aspect")
            << exampleProfile() << with(example, [](OutputChoices& c) { c.aspect = 1; })
            << "640:480" << kVideo + "aspect=16:9 -oac mp3lame -lameopts vbr=2:q=6" + kTail;
        // With selectSize off, both the returned size and the scale filter use the typed 320 and
        // 240. The Video Size list is ignored.
        QTest::newRow("example with manual size 320 x 240")
            << exampleProfile()
            << with(example,
                    [](OutputChoices& c) {
                        c.selectSize = false;
                        c.width = QStringLiteral("320");
                        c.height = QStringLiteral("240");
                    })
            << "320:240" << kVideo + mp3 + "vbr=2:q=6 -channels 2 -vf scale=320:240 -srate 44100";
        // Empty width and height still give ":" rather than a fallback size.
        QTest::newRow("manual size left empty")
            << exampleProfile() << with(example, [](OutputChoices& c) { c.selectSize = false; })
            << ":" << kVideo + mp3 + "vbr=2:q=6 -channels 2 -vf scale=: -srate 44100";
        // The typed text is not validated: "abc" passes through as it is, and the blank in " 7" is
        // trimmed, giving "abc:7".
        QTest::newRow("manual size as typed, not checked")
            << exampleProfile()
            << with(example,
                    [](OutputChoices& c) {
                        c.selectSize = false;
                        c.width = QStringLiteral("abc");
                        c.height = QStringLiteral(" 7");
                    })
            << "abc:7" << kVideo + mp3 + "vbr=2:q=6 -channels 2 -vf scale=abc:7 -srate 44100";

        // The MP2 limit.
        const auto mp2 = [&](const char* bitrate) {
            // Index 3 is the "MP2" entry from richerProfile, with value mp2. The bitrate is passed
            // as Latin-1 text into the typed audio bitrate.
            return with(example, [bitrate](OutputChoices& c) {
                c.acodec = 3;
                c.acodecText = QStringLiteral("MP2");
                c.abitrate = QLatin1String(bitrate);
            });
        };
        // Expected output for a lavc audio codec with the example's video part and autoaspect:
        // only the codec value and the bitrate text change.
        const auto lavc = [](const char* codec, const char* bitrate) {
            return kVideo + "autoaspect -oac lavc -lavcopts acodec=" + codec +
                   ":abitrate=" + bitrate + kTail;
        };
        // These rows expect an MP2 bitrate above 128 to be written as 128. 192 and 129 are cut,
        // while 128 and 96 stay as typed.
        QTest::newRow("MP2 at 192 is cut to 128")
            << richer << mp2("192") << "640:480" << lavc("mp2", "128");
        QTest::newRow("MP2 at 129 is cut to 128")
            << richer << mp2("129") << "640:480" << lavc("mp2", "128");
        QTest::newRow("MP2 at 128 stays")
            << richer << mp2("128") << "640:480" << lavc("mp2", "128");
        QTest::newRow("MP2 at 96 stays") << richer << mp2("96") << "640:480" << lavc("mp2", "96");
        // "$100" is read as hexadecimal 256, the $ form accepted by the whole-number rows below.
        // 256 is above 128, so it is cut.
        QTest::newRow("MP2 at hexadecimal $100 is cut")
            << richer << mp2("$100") << "640:480" << lavc("mp2", "128");
        // Text that does not parse as a whole number cannot be compared with 128, so "fast" and
        // the empty text are written unchanged.
        QTest::newRow("MP2 at a text that is no number stays as it stands")
            << richer << mp2("fast") << "640:480" << lavc("mp2", "fast");
        QTest::newRow("MP2 with an empty bitrate")
            << richer << mp2("") << "640:480" << lavc("mp2", "");
        // The caption "mp2" at index 5 also has value mp2, but the cap is tied to the exact
        // caption "MP2", so 192 stays.
        QTest::newRow("lower-case mp2 is not limited")
            << richer
            << with(example,
                    [](OutputChoices& c) {
                        c.acodec = 5;
                        c.acodecText = QStringLiteral("mp2");
                        c.abitrate = QStringLiteral("192");
                    })
            << "640:480" << lavc("mp2", "192");
        // The caption "mp3" at index 4 does not equal "MP3", so it gets lavc with value mp3
        // instead of mp3lame.
        QTest::newRow("lower-case mp3 takes the general audio encoder")
            << richer
            << with(example,
                    [](OutputChoices& c) {
                        c.acodec = 4;
                        c.acodecText = QStringLiteral("mp3");
                    })
            << "640:480" << lavc("mp3", "128");
        // With no audio index and no caption, the row expects ac3, the same fallback as with no
        // profile at all.
        QTest::newRow("no audio codec selected") << richer << with(example, [](OutputChoices& c) {
            c.acodec = -1;
            c.acodecText.clear();
        }) << "640:480" << lavc("ac3", "128");

        // The MP3 modes.
        QTest::newRow("cbr reads the ABR CBR bitrate, whatever the quality box shows")
            << richer << with(example, [](OutputChoices& c) { c.encodeTo = 1; }) << "640:480"
            << kVideo + mp3 + "cbr:br=224" + kTail;
        // Like the cbr row above, which gives "cbr:br=224" from bitrate index 0 and ignores the
        // quality box, abr at index 2 reads value1 "320" of ABR CBR Bitrate.
        QTest::newRow("abr with the second bitrate")
            << richer
            << with(example,
                    [](OutputChoices& c) {
                        c.encodeTo = 2;
                        c.bitrate = 1;
                    })
            << "640:480" << kVideo + mp3 + "abr:br=320" + kTail;
        // With bitrate index -1 and empty text, the output is 224, the same as entry 0.
        QTest::newRow("no bitrate chosen or typed: the default applies")
            << richer
            << with(example,
                    [](OutputChoices& c) {
                        c.encodeTo = 1;
                        c.bitrate = -1;
                    })
            << "640:480" << kVideo + mp3 + "cbr:br=224" + kTail;
        // With no bitrate index but typed text, the typed "96" is used.
        QTest::newRow("a typed bitrate is used, not the default")
            << richer
            << with(example,
                    [](OutputChoices& c) {
                        c.encodeTo = 1;
                        c.bitrate = -1;
                        c.bitrateText = QStringLiteral("96");
                    })
            << "640:480" << kVideo + mp3 + "cbr:br=96" + kTail;
        // A chosen bitrate index wins over bitrateText: index 1 gives 320, and the caption text is
        // ignored.
        QTest::newRow("a chosen bitrate's value counts, not its caption")
            << richer
            << with(example,
                    [](OutputChoices& c) {
                        c.encodeTo = 2;
                        c.bitrate = 1;
                        c.bitrateText = QStringLiteral("the caption");
                    })
            << "640:480" << kVideo + mp3 + "abr:br=320" + kTail;

        // Blanks around a number or a value do not count, in the dialog as in the profile.
        QTest::newRow("blanks around typed numbers")
            << richer
            << with(example,
                    [](OutputChoices& c) {
                        // Tabs and spaces around typed numbers are trimmed, so " 800 ", "\t44100 "
                        // and " 128" give the same output as the plain numbers.
                        c.vbitrate = QStringLiteral(" 800 ");
                        c.srate = QStringLiteral("\t44100 ");
                        c.acodec = 2;
                        c.acodecText = QStringLiteral("ac3");
                        c.abitrate = QStringLiteral(" 128");
                    })
            << "640:480" << lavc("ac3", "128");
        // This profile has only value keys, with no Items, Index or captions, and no Audio Codec
        // or Aspect section. Surrounding double or single quotes and blanks are removed, so the
        // output matches the example row. The caption "MP3" alone still selects mp3lame.
        QTest::newRow("blanks around profile values")
            << QByteArray("[Video Codec]\nvalue0=\" mpeg4 \"\n[Video Size]\nvalue0=' 640:480 '\n"
                          "[Channels]\nvalue0=\"2 \"\n[MP3 Encode]\nvalue0=\" vbr\"\n"
                          "[VBR Quality]\nvalue0=\" 6\"\n")
            << example << "640:480" << kVideo + mp3 + "vbr=2:q=6" + kTail;
        // With both the MP3 mode and the quality unselected, the output is the same as vbr at
        // quality index 0: "vbr=2:q=6".
        QTest::newRow("no MP3 mode selected is vbr with the default quality")
            << richer
            << with(example,
                    [](OutputChoices& c) {
                        c.encodeTo = -1;
                        c.quality = -1;
                    })
            << "640:480" << kVideo + mp3 + "vbr=2:q=6" + kTail;

        // Aspect and the video codec.
        QTest::newRow("aspect position 0 reads no key")
            << QByteArray("[Aspect]\nvalue0=4:3\n")
            << with(OutputChoices{}, [](OutputChoices& c) { c.aspect = 0; }) << "640:480"
            << " -ovc lavc -lavcopts vcodec=mpeg4:vbitrate=:mbd=2:autoaspect -oac lavc -lavcopts "
               "acodec=ac3:abitrate= -channels 2 -vf scale=640:480 -srate \"\"";
        // Unlike the row above, where value0=4:3 was ignored at aspect position 0, index N here
        // reads valueN for each list. The caption "WMA" is neither MP3 nor MP2, so wmav2 goes
        // through lavc. The typed numbers pass through unchanged.
        QTest::newRow("every value from the profile")
            << QByteArray("[Video Codec]\nvalue1=wmv2\n[Video Size]\nvalue2=1280:720\n"
                          "[Aspect]\nvalue1=4:3\n[Audio Codec]\nvalue1=wmav2\n"
                          "[Channels]\nvalue1=1\n")
            << with(OutputChoices{},
                    [](OutputChoices& c) {
                        c.vcodec = 1;
                        c.videoSize = 2;
                        c.aspect = 1;
                        c.acodec = 1;
                        c.acodecText = QStringLiteral("WMA");
                        c.channels = 1;
                        c.vbitrate = QStringLiteral("1000");
                        c.abitrate = QStringLiteral("96");
                        c.srate = QStringLiteral("48000");
                    })
            << "1280:720"
            << " -ovc lavc -lavcopts vcodec=wmv2:vbitrate=1000:mbd=2:aspect=4:3 -oac lavc "
               "-lavcopts acodec=wmav2:abitrate=96 -channels 1 -vf scale=1280:720 -srate 48000";
    }
    void options()
    {
        QFETCH(QByteArray, profile);
        QFETCH(OutputChoices, choices);
        QFETCH(QString, size);
        QFETCH(QString, options);

        // A fresh name per row, so a row without a profile cannot pick up a file written by an
        // earlier row.
        const QString path = m_dir.filePath(QStringLiteral("case%1.bpf").arg(++m_case));
        // Checks isNull, not isEmpty. QByteArray() writes no file, but an empty literal would
        // create an empty file.
        if (!profile.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The QFile closes, and so flushes, when it leaves this block, before the functions
            // below read the path.
            file.write(profile);
        }
        // Both functions get the same choices and path: one gives the frame size, the other the
        // full option string.
        QCOMPARE(outputSize(choices, path), size);
        QCOMPARE(joinOptions(choices, path), options);
    }

    // A value with a blank or a quote, from the profile or a box, stays one argument of the
    // encoder however the line is split: it can add no "-o", input or other option.
    void valuesStayOneArgument_data()
    {
        QTest::addColumn<QByteArray>("profile");
        QTest::addColumn<OutputChoices>("choices");
        QTest::addColumn<QString>("argument");

        // All list indices are 0 except aspect 1. With no Aspect value in these profiles, that
        // gives "aspect=16:9", as in the rows' expected arguments.
        const OutputChoices first = with(OutputChoices{}, [](OutputChoices& c) {
            c.videoSize = 0;
            c.vcodec = 0;
            c.aspect = 1;
            c.acodec = 0;
            c.channels = 0;
            c.encodeTo = 0;
            c.quality = 0;
            c.bitrate = 0;
        });
        // The whole injected text, including its literal quotes, must come back as a single
        // argument after the joined line is split.
        QTest::newRow("channels writing a document")
            << QByteArray("[Channels]\nvalue0=2 -o \"/home/u/my notes.doc\"\n") << first
            << "2 -o \"/home/u/my notes.doc\"";
        // The size value is expected inside the one "scale=..." argument, not as a separate output
        // path.
        QTest::newRow("video size sending the output elsewhere")
            << QByteArray("[Video Size]\nvalue0=320:240 -o /x/y.avi\n") << first
            << "scale=320:240 -o /x/y.avi";
        QTest::newRow("video size adding an input")
            << QByteArray("[Video Size]\nvalue0=320:240 /path/other.mp4\n") << first
            << "scale=320:240 /path/other.mp4";
        // The codec text stays inside the single -lavcopts argument, together with the fixed parts
        // after it.
        QTest::newRow("video codec") << QByteArray("[Video Codec]\nvalue0=mpeg4 -ss 10\n") << first
                                     << "vcodec=mpeg4 -ss 10:vbitrate=:mbd=2:aspect=16:9";
        // A quote inside the profile value is kept literally rather than ending the argument.
        QTest::newRow("aspect with a quote")
            << QByteArray("[Aspect]\nvalue1=16:9\" -o \"x\n") << first
            << "vcodec=mpeg4:vbitrate=:mbd=2:aspect=16:9\" -o \"x";
        QTest::newRow("audio codec") << QByteArray("[Audio Codec]\nvalue0=ac3 b.avi\n") << first
                                     << "acodec=ac3 b.avi:abitrate=";
        // The tab in the bitrate stays inside the argument and does not split it.
        QTest::newRow("MP3 mode and bitrate")
            << QByteArray("[MP3 Encode]\nvalue0=cbr x\n[ABR CBR Bitrate]\nvalue0=1\t2\n")
            << with(first, [](OutputChoices& c) { c.acodecText = QStringLiteral("MP3"); })
            << "cbr x:br=1\t2";
        QTest::newRow("VBR quality")
            << QByteArray("[VBR Quality]\nvalue0=6 -o y\n")
            << with(first, [](OutputChoices& c) { c.acodecText = QStringLiteral("MP3"); })
            << "vbr=2:q=6 -o y";
        QTest::newRow("typed video bitrate")
            << QByteArray() << with(first, [](OutputChoices& c) { c.vbitrate = "800 -o z"; })
            << "vcodec=mpeg4:vbitrate=800 -o z:mbd=2:aspect=16:9";
        QTest::newRow("typed audio bitrate")
            << QByteArray() << with(first, [](OutputChoices& c) { c.abitrate = "128 -o z"; })
            << "acodec=ac3:abitrate=128 -o z";
        // Typed dialog values are held to the same rule as profile values.
        QTest::newRow("typed sample rate")
            << QByteArray() << with(first, [](OutputChoices& c) { c.srate = "44100 in.avi"; })
            << "44100 in.avi";
        // A manual height carrying extra text stays inside the scale argument.
        QTest::newRow("manual size") << QByteArray() << with(first, [](OutputChoices& c) {
            c.selectSize = false;
            c.width = "320";
            c.height = "240 -o \"q\"";
        }) << "scale=320:240 -o \"q\"";
    }
    void valuesStayOneArgument()
    {
        QFETCH(QByteArray, profile);
        QFETCH(OutputChoices, choices);
        QFETCH(QString, argument);

        const QString path = m_dir.filePath(QStringLiteral("case%1.bpf").arg(++m_case));
        if (!profile.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(profile);
        }
        // The check depends on splitCommandLine reading the joined text back into arguments the
        // same way the command line is split.
        const QStringList arguments = splitCommandLine(joinOptions(choices, path));
        // On failure, the message lists the arguments separated by " | " so the bad split is
        // visible.
        QVERIFY2(arguments.contains(argument), qPrintable(arguments.join(QStringLiteral(" | "))));
        QVERIFY(!arguments.contains(QStringLiteral("-o")));
        // The fixed options are all there, each once: nothing was swallowed or added.
        for (const char* option : {"-ovc", "-oac", "-channels", "-vf", "-srate"})
            QCOMPARE(arguments.count(QLatin1String(option)), 1);
        // The conversion's frame size is the same single piece, whichever way pictures fit.
        for (PictureFit fit : {PictureFit::Stretch, PictureFit::KeepProportions}) {
            // The fit is changed on a copy for each pass, so both fits are checked from the same
            // row's choices.
            OutputChoices fitted = choices;
            fitted.fit = fit;
            // With " -vf " in front, an intact filter gives exactly two pieces: "-vf" and the
            // filter.
            const QStringList conversion =
                splitCommandLine(QStringLiteral(" -vf ") + conversionVideoFilter(fitted, path));
            QCOMPARE(conversion.size(), 2);
        }
    }

    // The video filters of both stages for each frame size and fit.
    void videoFilters_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<PictureFit>("fit");
        QTest::addColumn<QString>("aspect");
        QTest::addColumn<QString>("conversion");
        QTest::addColumn<QString>("join");

        const auto keep = PictureFit::KeepProportions;
        const auto stretch = PictureFit::Stretch;
        // Stretch gives "scale=" plus the size for both stages, and the flagged aspect is not
        // used.
        QTest::newRow("stretch, as ever") << "640:480" << stretch << ""
                                          << "scale=640:480"
                                          << "scale=640:480";
        QTest::newRow("stretch with a flagged aspect") << "720:480" << stretch << "16:9"
                                                       << "scale=720:480"
                                                       << "scale=720:480";
        // Keep fits the picture inside the frame size with dsize, then pads it to that size with
        // expand. The join stage only scales.
        QTest::newRow("keep: fitted inside, black borders")
            << "640:360" << keep << ""
            << "dsize=640:360:0,scale=0:0,expand=640:360"
            << "scale=640:360";
        QTest::newRow("keep, automatic aspect") << "1920:1080" << keep << "autoaspect"
                                                << "dsize=1920:1080:0,scale=0:0,expand=1920:1080"
                                                << "scale=1920:1080";
        // Display width is height times the aspect: 480 × 16 / 9 = 853.3, which becomes 853. The
        // filter then scales back to the stored 720:480.
        QTest::newRow("keep on a DVD frame shown at 16:9")
            << "720:480" << keep << "16:9"
            << "dsize=853:480:0,scale=0:0,expand=853:480,scale=720:480"
            << "scale=720:480";
        // The aspect may be written with a slash: 576 × 4 / 3 = 768, so the picture is fitted at
        // 768:576 and then scaled to 720:576.
        QTest::newRow("keep on a DVD frame shown at 4:3")
            << "720:576" << keep << "4/3"
            << "dsize=768:576:0,scale=0:0,expand=768:576,scale=720:576"
            << "scale=720:576";
        // 360 × 1.7778 is about 640, the frame's own width, so no final scale is added.
        QTest::newRow("flagged aspect of the frame's own shape")
            << "640:360" << keep << "1.7778"
            << "dsize=640:360:0,scale=0:0,expand=640:360"
            << "scale=640:360";
        QTest::newRow("an aspect that is no ratio counts as none")
            << "640:480" << keep << "wide"
            << "dsize=640:480:0,scale=0:0,expand=640:480"
            << "scale=640:480";
        // For 0:0 the stages swap: the conversion only scales, and the join does the fit with
        // dsize and expand.
        QTest::newRow("keep at the first video's size") << "0:0" << keep << ""
                                                        << "scale=0:0"
                                                        << "dsize=0:0:0,scale=0:0,expand=0:0";
        QTest::newRow("stretch at the first video's size") << "0:0" << stretch << ""
                                                           << "scale=0:0"
                                                           << "scale=0:0";
        // Sizes that are empty or use special values are not fitted: both stages use plain
        // "scale=" with the text unchanged.
        QTest::newRow("empty manual size stays as typed") << ":" << keep << ""
                                                          << "scale=:"
                                                          << "scale=:";
        QTest::newRow("special values stay as given") << "-2:240" << keep << ""
                                                      << "scale=-2:240"
                                                      << "scale=-2:240";
        // A quoted size is copied unchanged, quotes included, so it stays one piece when split.
        QTest::newRow("a size with a blank stays one quoted piece") << "\"320:240 x\"" << keep << ""
                                                                    << "scale=\"320:240 x\""
                                                                    << "scale=\"320:240 x\"";
    }
    // Only the conversion filter takes the aspect. The join filter depends on size and fit alone.
    void videoFilters()
    {
        QFETCH(QString, size);
        QFETCH(PictureFit, fit);
        QFETCH(QString, aspect);
        QFETCH(QString, conversion);
        QFETCH(QString, join);
        QCOMPARE(conversionFilterFor(size, fit, aspect), conversion);
        QCOMPARE(joinFilterFor(size, fit), join);
    }

    // The dialog's choices and the profile give the conversions' filters and the join's.
    void fitFromChoices_data()
    {
        // Aspect and size are indices into the profile that fitFromChoices writes, not sizes
        // themselves.
        QTest::addColumn<int>("aspect");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("conversion");
        QTest::addColumn<QString>("joinTail");

        // Aspect 2 is 16:9 and size 0 is 720:480 with FrameRate0, so "-ofps 30000/1001" follows
        // the sample rate.
        QTest::newRow("DVD NTSC at 16:9: fitted at 853:480, 29.97 fps")
            << 2 << 0 << "dsize=853:480:0,scale=0:0,expand=853:480,scale=720:480"
            << "-vf scale=720:480 -srate 48000 -ofps 30000/1001";
        // Aspect 1 is 4:3 and size 1 is 720:576, whose FrameRate1 gives "-ofps 25".
        QTest::newRow("DVD PAL at 4:3: fitted at 768:576, 25 fps")
            << 1 << 1 << "dsize=768:576:0,scale=0:0,expand=768:576,scale=720:576"
            << "-vf scale=720:576 -srate 48000 -ofps 25";
        // Size 2 has no FrameRate2 key, so the options have no -ofps.
        QTest::newRow("automatic aspect: square pixels, no rate")
            << 0 << 2 << "dsize=640:360:0,scale=0:0,expand=640:360"
            << "-vf scale=640:360 -srate 48000";
        // The 0:0 entry gives a plain scale in the conversion and the fitted filter in the join.
        QTest::newRow("the first video's size")
            << 0 << 3 << "scale=0:0"
            << "-vf dsize=0:0:0,scale=0:0,expand=0:0 -srate 48000";
    }
    void fitFromChoices()
    {
        QFETCH(int, aspect);
        QFETCH(int, size);
        QFETCH(QString, conversion);
        QFETCH(QString, joinTail);
        const QString path = m_dir.filePath(QStringLiteral("case%1.bpf").arg(++m_case));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Values and frame rates are keyed by list position: FrameRateN belongs to valueN.
        file.write("[Video Size]\nItems=4\nvalue0=720:480\nFrameRate0=30000/1001\n"
                   "value1=720:576\nFrameRate1=25\nvalue2=640:360\nvalue3=0:0\nFit=keep\n"
                   "[Aspect]\nvalue1=4:3\nvalue2=16:9\n");
        // Closed explicitly because the QFile stays in scope, so the data must be flushed before
        // the functions read the path.
        file.close();
        // Starts from the example state with 48000 as the sample rate, which the expected tails
        // end with.
        OutputChoices c = exampleAtIndex();
        c.srate = QStringLiteral("48000");
        c.aspect = aspect;
        c.videoSize = size;
        c.fit = PictureFit::KeepProportions;
        QCOMPARE(conversionVideoFilter(c, path), conversion);
        const QString options = joinOptions(c, path);
        // Only the end is checked, from -vf onward, so the video and audio parts are not compared
        // here.
        QVERIFY2(options.endsWith(joinTail), qPrintable(options));
        // The manual size names no frame rate.
        c.selectSize = false;
        // Even a typed size equal to value0 gets no frame rate, because the rate comes only from
        // the chosen list entry.
        c.width = QStringLiteral("720");
        c.height = QStringLiteral("480");
        QVERIFY(!joinOptions(c, path).contains(QStringLiteral("-ofps")));
    }

    void shapes_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("shown");

        // frameShape reduces the size to a ratio. The shown caption puts that ratio first inside
        // any existing parentheses, or adds new parentheses.
        QTest::newRow("HD") << "1920:1080"
                            << "16:9"
                            << "1920 x 1080 (Full HD)"
                            << "1920 x 1080 (16:9, Full HD)";
        // 854 / 480 is about 1.779, not exactly 16:9, yet the row expects "16:9", so ratios this
        // close are named as 16:9.
        QTest::newRow("close to 16:9") << "854:480"
                                       << "16:9"
                                       << "854 x 480"
                                       << "854 x 480 (16:9)";
        QTest::newRow("4:3") << "640:480"
                             << "4:3"
                             << "640 x 480 (standard)"
                             << "640 x 480 (4:3, standard)";
        QTest::newRow("portrait") << "1080:1920"
                                  << "9:16"
                                  << "1080 x 1920"
                                  << "1080 x 1920 (9:16)";
        // A caption that already names its shape is returned unchanged rather than naming the
        // shape twice.
        QTest::newRow("caption that names its shape stays") << "320:240"
                                                            << "4:3"
                                                            << "320 x 240 (4:3, small)"
                                                            << "320 x 240 (4:3, small)";
        // 352:240 divided by their common factor 16 gives 22:15.
        QTest::newRow("other shapes in least terms") << "352:240"
                                                     << "22:15"
                                                     << "VCD"
                                                     << "VCD (22:15)";
        // 1000 / 417 is about 2.398, written as "2.40:1" because it is a wide shape with no small
        // whole-number ratio.
        QTest::newRow("wide shapes as a decimal") << "1000:417"
                                                  << "2.40:1"
                                                  << "Scope"
                                                  << "Scope (2.40:1)";
        // Sizes that are not two positive numbers get an empty shape, and the caption is left
        // unchanged.
        QTest::newRow("the first video's size has no shape") << "0:0"
                                                             << ""
                                                             << "Same as the first video"
                                                             << "Same as the first video";
        QTest::newRow("typed text has none") << "abc"
                                             << ""
                                             << "abc"
                                             << "abc";
    }
    void shapes()
    {
        QFETCH(QString, size);
        QFETCH(QString, shape);
        QFETCH(QString, caption);
        QFETCH(QString, shown);
        QCOMPARE(frameShape(size), shape);
        QCOMPARE(sizeCaptionWithShape(caption, size), shown);
    }

    void wholeNumber_data()
    {
        // These rows cover whole numbers: decimal with an optional sign, 0x or $ hexadecimal, the
        // full int range, and no blanks, points or suffixes.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<int>("value");
        QTest::newRow("decimal") << "128" << true << 128;
        QTest::newRow("zero") << "0" << true << 0;
        QTest::newRow("negative") << "-5" << true << -5;
        QTest::newRow("plus sign") << "+7" << true << 7;
        QTest::newRow("0x hexadecimal") << "0x80" << true << 128;
        QTest::newRow("$ hexadecimal") << "$80" << true << 128;
        QTest::newRow("largest") << "2147483647" << true << 2147483647;
        // Written as -2147483647 - 1 because the literal 2147483648 does not fit in int, so
        // negating it would not give an int.
        QTest::newRow("smallest") << "-2147483648" << true << int(-2147483647 - 1);
        // One past INT_MAX is rejected rather than wrapped.
        QTest::newRow("too large") << "2147483648" << false << 0;
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("letters") << "abc" << false << 0;
        QTest::newRow("decimal point") << "12.5" << false << 0;
        QTest::newRow("trailing letters") << "128k" << false << 0;
        QTest::newRow("blank inside") << "1 28" << false << 0;
    }
    void wholeNumber()
    {
        QFETCH(QString, text);
        QFETCH(bool, whole);
        QFETCH(int, value);
        // The value is compared only when the text is accepted, so these rows leave parsed
        // undefined on rejection.
        int parsed = 0;
        QCOMPARE(isWholeNumber(text, &parsed), whole);
        if (whole)
            QCOMPARE(parsed, value);
    }
};

// Runs with a QCoreApplication and no GUI. The .moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestEncoderOptions)
#include "tst_encoderoptions.moc"
