// Values are values: what a profile or the Output Settings dialog gives the encoder is checked
// before any conversion, and refused in words that name the setting.
#include "ExampleProfile.h"
#include "profiles/JoinValues.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

// Registering OutputChoices and DialogNumber as metatypes lets QTest::addColumn and QFETCH carry
// them as row data in check_data and dialogNumbers_data.
Q_DECLARE_METATYPE(OutputChoices)
Q_DECLARE_METATYPE(DialogNumber)

namespace {

// The example profile with the MP3 modes vbr, cbr and abr.
QByteArray profileWithModes()
{
    QByteArray content = exampleProfile();
    // Raising Items from 1 to 3 and adding captions and values 1 and 2 gives the MP3 mode box vbr
    // at index 0, cbr at 1 and abr at 2, which the encodeTo numbers in check_data rely on.
    // QByteArray::replace changes nothing if the example profile's section does not hold exactly
    // this text, and then only index 0 has a value.
    content.replace("[MP3 Encode]\nItems=1\n", "[MP3 Encode]\nItems=3\nCaption1=cbr\nvalue1=cbr\n"
                                               "Caption2=abr\nvalue2=abr\n");
    return content;
}

// The dialog right after the example profile was loaded: every box at its "Index".
OutputChoices atIndex()
{
    // Each check row starts from these choices and changes only what its name says, so the problem
    // it expects comes from that one change. The rows "the profile as shipped" and "ac3 as
    // shipped" show that this starting point passes on its own.
    OutputChoices c;
    c.videoSize = 0;
    c.vcodec = 0;
    c.vbitrate = QStringLiteral("800");
    c.aspect = 0;
    c.acodec = 0;
    c.acodecText = QStringLiteral("MP3");
    c.abitrate = QStringLiteral("128");
    c.channels = 0;
    c.encodeTo = 0;
    c.quality = 0;
    c.bitrate = 0;
    c.srate = QStringLiteral("44100");
    return c;
}

OutputChoices with(const std::function<void(OutputChoices&)>& change)
{
    // Works on a fresh copy, so every row gets its own choices and no lambda's change reaches the
    // next row.
    OutputChoices c = atIndex();
    change(c);
    return c;
}

OutputChoices withAc3(const std::function<void(OutputChoices&)>& change)
{
    // The codec is set before change runs, so a row's lambda can still override acodec or
    // acodecText. Rows use this where the tested value is read only with an audio codec other than
    // MP3, as "audio codec used" and "audio bitrate used" show against their MP3 twins.
    return with([&](OutputChoices& c) {
        c.acodec = 2;
        c.acodecText = QStringLiteral("ac3");
        change(c);
    });
}

QString profileValue(const char* setting, const char* value, const char* reason)
{
    // The setting is taken as Latin-1 and the value as UTF-8, so a value holding a control
    // character such as ESC lands in the message unchanged. For example, profileValue("Channels",
    // "-o", kDash) gives: The Channels value "-o" in the profile cannot be used: it begins with
    // "-", so it would be read as an option.
    return QStringLiteral("The %1 value \"%2\" in the profile cannot be used: %3.")
        .arg(QLatin1String(setting), QString::fromUtf8(value), QLatin1String(reason));
}

// These reasons are shared by optionLike_data and check_data, so the check of a single value and
// the full check must word a refusal alike.
const char* const kColon = "it holds \":\", which would add an option of its own";
const char* const kEquals = "it holds \"=\", which would add an option of its own";
const char* const kDash = "it begins with \"-\", so it would be read as an option";

} // namespace

class TestJoinValues : public QObject
{
    Q_OBJECT

private:
    // One temporary folder serves every check row; m_case numbers the files, so rows write
    // case1.bpf, case2.bpf and so on rather than reusing one file.
    QTemporaryDir m_dir;
    int m_case = 0;

private slots:
    // Fails the whole run at once if the temporary folder could not be made, since every check row
    // writes into it.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // An empty reason means the value is accepted. A leading "-" is refused only when no number
    // follows it: "-5" and "-0x10" pass, while "-o", a lone "-" and "--5" do not.
    void optionLike_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("reason");
        QTest::newRow("word") << "mpeg4"
                              << "";
        QTest::newRow("empty means the default") << ""
                                                 << "";
        QTest::newRow("number") << "800"
                                << "";
        QTest::newRow("negative number") << "-5"
                                         << "";
        QTest::newRow("negative hexadecimal") << "-0x10"
                                              << "";
        QTest::newRow("decimal") << "1.7778"
                                 << "";
        QTest::newRow("ratio with a slash") << "16/9"
                                            << "";
        // A colon or an equals sign anywhere is refused, even after a number, since
        // "1000:vcodec=mjpeg" would slip a second item into the option list.
        QTest::newRow("colon adds lavcopts items") << "1000:vcodec=mjpeg" << kColon;
        QTest::newRow("equals sign") << "mjpeg=1" << kEquals;
        QTest::newRow("an option word") << "-o" << kDash;
        QTest::newRow("another option word") << "-channels" << kDash;
        QTest::newRow("a lone dash") << "-" << kDash;
        QTest::newRow("two dashes") << "--5" << kDash;
        QTest::newRow("blank inside") << "800 -o"
                                      << "it holds a blank, so it is not one value";
        // A tab gets the blank reason although it is a control character, so the blank test must
        // come before the control character test; carriage return and line feed get the control
        // character reason.
        QTest::newRow("tab inside") << "1\t2"
                                    << "it holds a blank, so it is not one value";
        QTest::newRow("carriage return") << "800\r"
                                         << "it holds a control character";
        QTest::newRow("line feed") << "a\nb"
                                   << "it holds a control character";
        QTest::newRow("escape") << "a\x1b[2J"
                                << "it holds a control character";
    }
    void optionLike()
    {
        QFETCH(QString, value);
        // The text optionLikeReason returns must equal the row's reason column word for word, so
        // wording changes there must be matched here.
        QTEST(optionLikeReason(value), "reason");
    }

    // Blanks and a tab around the number are allowed, and hexadecimal is read, so "0x320" counts
    // as 800. Zero, negative, empty, letters, an inner blank, a colon and a number too big for 32
    // bits are all refused with the field's one message.
    void dialogNumbers_data()
    {
        QTest::addColumn<DialogNumber>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("problem");
        const QString videoBitrate = "Video bitrate must be a positive number of kbit/s.";
        QTest::newRow("number") << DialogNumber::VideoBitrate << "800"
                                << "";
        QTest::newRow("blanks around") << DialogNumber::VideoBitrate << " 800 "
                                       << "";
        QTest::newRow("tab before") << DialogNumber::VideoBitrate << "\t800"
                                    << "";
        QTest::newRow("hexadecimal") << DialogNumber::VideoBitrate << "0x320"
                                     << "";
        QTest::newRow("zero") << DialogNumber::VideoBitrate << "0" << videoBitrate;
        QTest::newRow("negative") << DialogNumber::VideoBitrate << "-5" << videoBitrate;
        QTest::newRow("empty") << DialogNumber::VideoBitrate << "" << videoBitrate;
        QTest::newRow("letters") << DialogNumber::VideoBitrate << "fast" << videoBitrate;
        QTest::newRow("blank inside") << DialogNumber::VideoBitrate << "8 00" << videoBitrate;
        QTest::newRow("an option added")
            << DialogNumber::VideoBitrate << "1000:vcodec=mjpeg" << videoBitrate;
        // 99999999999 is above 2147483647, the largest 32-bit signed value, so the row expects a
        // refusal rather than a wrapped or cut number.
        QTest::newRow("beyond 32 bits")
            << DialogNumber::VideoBitrate << "99999999999" << videoBitrate;
        // Width and height also accept 0, -1, -2, -3 and -8 to -11, as the message lists; the rows
        // check that 0 and -2 pass, while -5, which lies between those, does not.
        QTest::newRow("width") << DialogNumber::Width << "-5"
                               << "Width must be a positive number of pixels, or 0, -1, -2, -3 or "
                                  "-8 to -11 to keep the video's side or its proportions.";
        QTest::newRow("width kept from the video") << DialogNumber::Width << "0"
                                                   << "";
        QTest::newRow("height worked out") << DialogNumber::Height << "-2"
                                           << "";
        QTest::newRow("height") << DialogNumber::Height << "abc"
                                << "Height must be a positive number of pixels, or 0, -1, -2, -3 "
                                   "or -8 to -11 to keep the video's side or its proportions.";
        QTest::newRow("sample rate") << DialogNumber::SampleRate << "-44100"
                                     << "Sample rate must be a positive number of Hz.";
        QTest::newRow("audio bitrate") << DialogNumber::AudioBitrate << "0"
                                       << "Audio bitrate must be a positive number of kbit/s.";
        QTest::newRow("MP3 bitrate") << DialogNumber::Mp3Bitrate << "-o"
                                     << "MP3 bitrate must be a positive number of kbit/s.";
    }
    void dialogNumbers()
    {
        QFETCH(DialogNumber, field);
        QFETCH(QString, text);
        QTEST(dialogNumberProblem(field, text), "problem");
    }

    // The offered column says whether lameBitrates lists kbps at that sample rate, and nearest is
    // what nearestLameBitrate answers. At 44100, 104 lies halfway between 96 and 112 and gets 96,
    // so a tie goes to the lower; 400 is cut to 320 and 8 is raised to 32.
    void lameBitrates_data()
    {
        QTest::addColumn<int>("kbps");
        QTest::addColumn<int>("sampleRate");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<int>("nearest");
        QTest::newRow("96 at 44100") << 96 << 44100 << true << 96;
        QTest::newRow("224 at 48000") << 224 << 48000 << true << 224;
        QTest::newRow("320 at 32000") << 320 << 32000 << true << 320;
        QTest::newRow("100 at 44100") << 100 << 44100 << false << 96;
        QTest::newRow("halfway takes the lower") << 104 << 44100 << false << 96;
        QTest::newRow("above the highest") << 400 << 44100 << false << 320;
        QTest::newRow("below the lowest") << 8 << 44100 << false << 32;
        // 144 is offered at 22050 but not at 44100, where its nearest is 128; at 24000, 192 gives
        // 160, and at 8000, 96 gives 64, so the offered list depends on the sample rate.
        QTest::newRow("144 at 44100") << 144 << 44100 << false << 128;
        QTest::newRow("144 at 22050") << 144 << 22050 << true << 144;
        QTest::newRow("192 at 24000") << 192 << 24000 << false << 160;
        QTest::newRow("96 at 8000") << 96 << 8000 << false << 64;
        // A sample rate of 0 gives 32 for 8 kbit/s, the same as at 44100.
        QTest::newRow("unknown rate as MPEG-1") << 8 << 0 << false << 32;
    }
    void lameBitrates()
    {
        QFETCH(int, kbps);
        QFETCH(int, sampleRate);
        // The leading :: reaches the free function, since inside the class the name lameBitrates
        // finds this slot.
        QTEST(::lameBitrates(sampleRate).contains(kbps), "offered");
        QTEST(nearestLameBitrate(kbps, sampleRate), "nearest");
    }

    // The before bytes are written ahead of the whole profile; the rows expect a key given there
    // to be the one read, in place of the profile's own key of the same name.
    void check_data()
    {
        QTest::addColumn<QByteArray>("before"); // sections put before the profile's own
        QTest::addColumn<OutputChoices>("choices");
        QTest::addColumn<QString>("problem");

        QTest::newRow("the profile as shipped") << QByteArray() << atIndex() << "";
        QTest::newRow("ac3 as shipped") << QByteArray() << withAc3([](OutputChoices&) {}) << "";

        // Values from the profile.
        QTest::newRow("colon in the video codec")
            << QByteArray("[Video Codec]\nvalue0=mpeg4:vcodec=mjpeg\n") << atIndex()
            << profileValue("Video Codec", "mpeg4:vcodec=mjpeg", kColon);
        QTest::newRow("channels as an option word")
            << QByteArray("[Channels]\nvalue0=-o\n") << atIndex()
            << profileValue("Channels", "-o", kDash);
        QTest::newRow("channels as another option")
            << QByteArray("[Channels]\nvalue0=-channels\n") << atIndex()
            << profileValue("Channels", "-channels", kDash);
        // Size values are reported under the dialog's name Output Size, not the section's. A size
        // may hold only one ":" and no ",", while "-2:480" passes, as the row after shows.
        QTest::newRow("size with an option")
            << QByteArray("[Video Size]\nvalue0=320:240:flags=1\n") << atIndex()
            << profileValue("Output Size", "320:240:flags=1", "it holds more than one \":\"");
        QTest::newRow("size with a filter")
            << QByteArray("[Video Size]\nvalue0=320:240,hflip\n") << atIndex()
            << profileValue("Output Size", "320:240,hflip",
                            "it holds \",\", which would add a filter of its own");
        QTest::newRow("size with an equals sign")
            << QByteArray("[Video Size]\nvalue0=w=320:240\n") << atIndex()
            << profileValue("Output Size", "w=320:240", kEquals);
        QTest::newRow("size given as MEncoder allows")
            << QByteArray("[Video Size]\nvalue0=-2:480\n") << atIndex() << "";
        // The FrameRate key of the chosen size is checked as a value of its own: "-o" is refused
        // under the name "Output Size frame rate", while the ratio "30000/1001" passes.
        QTest::newRow("frame rate of the size as an option")
            << QByteArray("[Video Size]\nvalue0=720:480\nFrameRate0=-o\n") << atIndex()
            << profileValue("Output Size frame rate", "-o", kDash);
        QTest::newRow("frame rate of the size as a ratio")
            << QByteArray("[Video Size]\nvalue0=720:480\nFrameRate0=30000/1001\n") << atIndex()
            << "";
        // Only the value at the chosen index is read: with aspect at index 1 its value is checked,
        // while at index 0 the next row shows that even "-o" passes.
        QTest::newRow("aspect with an option")
            << QByteArray("[Aspect]\nvalue1=16:9:vcodec=mjpeg\n")
            << with([](OutputChoices& c) { c.aspect = 1; })
            << profileValue("Aspect", "16:9:vcodec=mjpeg", "it holds more than one \":\"");
        QTest::newRow("aspect at autoaspect reads no value")
            << QByteArray("[Aspect]\nvalue0=-o\n") << atIndex() << "";
        // value0 is the MP3 entry of the audio codec list, whose value the check does not read;
        // with ac3 chosen through withAc3, the value at index 2 is checked.
        QTest::newRow("audio codec not used by MP3")
            << QByteArray("[Audio Codec]\nvalue0=ac3=1\n") << atIndex() << "";
        QTest::newRow("audio codec used") << QByteArray("[Audio Codec]\nvalue2=ac3:acodec=mp2\n")
                                          << withAc3([](OutputChoices&) {})
                                          << profileValue("Audio Codec", "ac3:acodec=mp2", kColon);
        // The MP3 Encode and VBR Quality sections are reported as Encode To and Quality, the names
        // shown in the dialog.
        QTest::newRow("MP3 mode") << QByteArray("[MP3 Encode]\nvalue0=vbr:q=0\n") << atIndex()
                                  << profileValue("Encode To", "vbr:q=0", kColon);
        QTest::newRow("VBR quality") << QByteArray("[VBR Quality]\nvalue0=6:br=8\n") << atIndex()
                                     << profileValue("Quality", "6:br=8", kColon);
        // encodeTo 1 is cbr in profileWithModes, so the MP3 bitrate section is read at index 0 and
        // its blank is caught.
        QTest::newRow("MP3 bitrate from the profile")
            << QByteArray("[ABR CBR Bitrate]\nvalue0=224 -o\n")
            << with([](OutputChoices& c) { c.encodeTo = 1; })
            << profileValue("MP3 Bitrate", "224 -o", "it holds a blank, so it is not one value");
        QTest::newRow("control character")
            << QByteArray("[Video Codec]\nvalue0=mpeg4\x1b\n") << atIndex()
            << profileValue("Video Codec", "mpeg4\x1b", "it holds a control character");
        // Empty values stand for the defaults and pass; the quotes around " 2 " give a value with
        // blanks at both ends, which passes too.
        QTest::newRow("empty values mean the defaults")
            << QByteArray("[Video Codec]\nvalue0=\n[Channels]\nvalue0=\n") << atIndex() << "";
        QTest::newRow("blanks around profile values")
            << QByteArray("[Channels]\nvalue0=\" 2 \"\n") << atIndex() << "";
        // Both values are bad, but only the video codec is reported: the check stops at the first
        // problem in the dialog's order.
        QTest::newRow("the first problem in the dialog's order")
            << QByteArray("[Video Codec]\nvalue0=a:b\n[Channels]\nvalue0=-o\n") << atIndex()
            << profileValue("Video Codec", "a:b", kColon);

        // Numbers typed in the dialog.
        QTest::newRow("colon in the video bitrate")
            << QByteArray() << with([](OutputChoices& c) { c.vbitrate = "1000:vcodec=mjpeg"; })
            << "Video bitrate must be a positive number of kbit/s.";
        QTest::newRow("zero video bitrate")
            << QByteArray() << with([](OutputChoices& c) { c.vbitrate = "0"; })
            << "Video bitrate must be a positive number of kbit/s.";
        QTest::newRow("blanks around the video bitrate")
            << QByteArray() << with([](OutputChoices& c) { c.vbitrate = " 800 "; }) << "";
        QTest::newRow("empty video bitrate means the default")
            << QByteArray() << with([](OutputChoices& c) { c.vbitrate.clear(); }) << "";
        QTest::newRow("sample rate as an option")
            << QByteArray() << with([](OutputChoices& c) { c.srate = "-o"; })
            << "Sample rate must be a positive number of Hz.";
        QTest::newRow("manual width")
            << QByteArray() << with([](OutputChoices& c) {
                   // Width and height are checked only once selectSize is false; the other field
                   // gets a good value, so the row's problem is its only one.
                   c.selectSize = false;
                   c.width = "-5";
                   c.height = "240";
               })
            << "Width must be a positive number of pixels, or 0, -1, -2, -3 or -8 to -11 to keep "
               "the video's side or its proportions.";
        QTest::newRow("manual height")
            << QByteArray() << with([](OutputChoices& c) {
                   c.selectSize = false;
                   c.width = "320";
                   c.height = "240:flags=1";
               })
            << "Height must be a positive number of pixels, or 0, -1, -2, -3 or -8 to -11 to keep "
               "the video's side or its proportions.";
        // With MP3 the audio bitrate is not read, so "x" passes; with ac3 chosen in the next row,
        // a bad value is refused.
        QTest::newRow("audio bitrate not used by MP3")
            << QByteArray() << with([](OutputChoices& c) { c.abitrate = "x"; }) << "";
        QTest::newRow("audio bitrate used")
            << QByteArray() << withAc3([](OutputChoices& c) { c.abitrate = "128:acodec=mp2"; })
            << "Audio bitrate must be a positive number of kbit/s.";

        // An MP3 bitrate typed instead of picked.
        const auto typedMp3 = [](int mode, const char* bitrate) {
            // bitrate -1 means no choice is picked, so bitrateText is what counts. Mode 0 is vbr,
            // 1 is cbr and 2 is abr, as profileWithModes sets up.
            return with([=](OutputChoices& c) {
                c.encodeTo = mode;
                c.bitrate = -1;
                c.bitrateText = QLatin1String(bitrate);
            });
        };
        QTest::newRow("typed 96 at a constant bitrate") << QByteArray() << typedMp3(1, "96") << "";
        // The blanks around " 100 " are dropped. At the 44100 of atIndex, 100 is 4 from 96 and 12
        // from 112, so 96 is named. This message only names the nearest bitrate, unlike the
        // dialog's OK.
        QTest::newRow("typed 100 at a constant bitrate")
            << QByteArray() << typedMp3(1, " 100 ")
            << "The MP3 bitrate 100 kbit/s is not one that LAME offers at a constant bitrate; the "
               "nearest it offers is 96 kbit/s.";
        // An average bitrate takes any positive number, and with vbr the typed text is not read at
        // all, so even "-o" passes there.
        QTest::newRow("typed 100 at an average bitrate")
            << QByteArray() << typedMp3(2, "100") << "";
        QTest::newRow("typed option") << QByteArray() << typedMp3(1, "-o")
                                      << "MP3 bitrate must be a positive number of kbit/s.";
        QTest::newRow("typed bitrate with vbr is not used")
            << QByteArray() << typedMp3(0, "-o") << "";
    }
    void check()
    {
        QFETCH(QByteArray, before);
        QFETCH(OutputChoices, choices);
        // m_case is raised before use, so the first row writes case1.bpf. QVERIFY returns from the
        // slot on failure, so checkJoinValues never reads a file that could not be opened.
        const QString path = m_dir.filePath(QStringLiteral("case%1.bpf").arg(++m_case));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The before bytes come first, so their keys are read instead of the profile's.
        file.write(before + profileWithModes());
        file.close();
        QTEST(checkJoinValues(choices, path), "problem");
    }
};

// No widgets are used here, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestJoinValues)
#include "tst_joinvalues.moc"
