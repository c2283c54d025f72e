// The profile list of the main window and the Output Settings dialog, driven as a user would.
#include "ExampleProfile.h"
#include "ScriptedPlatform.h"
#include "TestProgramDir.h"
#include "app/Main.h"
#include "app/StartUp.h"
#include "profiles/OutputSettings.h"

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include <memory>

namespace {

QByteArray profileOfType(const char* type, const char* codec)
{
    // Builds a bare profile: Type gives the output extension, ".wmv" for "wmv" as the discovery
    // test shows, and the video codec list holds one choice whose caption and value are both
    // codec, selected by Index=0.
    return QByteArray("[Main]\nType=") + type + "\n[Video Codec]\nItems=1\nCaption0=" + codec +
           "\nvalue0=" + codec + "\nIndex=0\n";
}

QStringList itemsOf(const QComboBox* box)
{
    // Captions are collected in list order, so a compare checks the order of the choices too.
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// The user picks choice index of a box from its list.
void pick(QComboBox* box, int index)
{
    // setCurrentIndex does not emit activated, which Qt sends only for user interaction, so it is
    // emitted by hand to reach the dialog's handlers; index -1 clears the selection.
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// The user types text into a box that accepts typed text, replacing what it held.
void typeInto(QComboBox* box, const QString& text)
{
    // Selecting all first makes the typed keys replace the old text. An empty text is sent as one
    // Backspace, since keyClicks with nothing to type would leave the old text in place. Because
    // the text arrives as key presses, the box reacts as it would to real typing, description
    // updates included.
    box->lineEdit()->selectAll();
    if (text.isEmpty())
        QTest::keyClick(box->lineEdit(), Qt::Key_Backspace);
    else
        QTest::keyClicks(box->lineEdit(), text);
}

void typeInto(QLineEdit* edit, const QString& text)
{
    // Works the same way as the combo box form, for the manual width and height fields.
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, text);
}

// A started program on a test folder of its own.
struct Started
{
    // platform records what the program asks of it, such as message boxes, in calls, so an empty
    // calls list shows that no box was raised. Members are destroyed in reverse order, so program
    // goes before dir and platform.
    ScriptedPlatform platform;
    TestProgramDir dir;
    std::unique_ptr<Program> program;

    TMainForm& w() { return *program->MainForm; }
    TopSettingForm& dialog() { return *program->opSettingForm; }

    // With show false, a test can look at the window after it was built but before show, which is
    // when the first or saved profile is loaded.
    void start(bool show = true)
    {
        program = std::make_unique<Program>(dir.path(), QStringList(), platform);
        if (show)
            program->show();
    }
    void writeProfile(const QString& name, const QByteArray& content)
    {
        // The discovery test finds the list already filled before show, so tests write the
        // profiles they want listed before start.
        dir.writeFile(QStringLiteral("Profiles/") + name, content);
    }
};

} // namespace

class TestOutputSettings : public QObject
{
    Q_OBJECT

private slots:
    // ---- The profile list ----

    void discovery_listsVisibleProfilesAndReopensThemByTheirRealName()
    {
        Started s;
        // The names cover an upper-case extension, another extension, a dot inside the name and a
        // leading dot. Only A.BPF, b.bpf and x.y.bpf are listed, under their names without the
        // extension, with A before b.
        s.writeProfile(QStringLiteral("b.bpf"), profileOfType("mpg", "mpeg1video"));
        s.writeProfile(QStringLiteral("A.BPF"), profileOfType("wmv", "wmv2"));
        s.writeProfile(QStringLiteral("c.txt"), profileOfType("mov", "h264"));
        s.writeProfile(QStringLiteral("x.y.bpf"), profileOfType("flv", "flv"));
        s.writeProfile(QStringLiteral(".h.bpf"), profileOfType("asf", "msmpeg4"));
        s.start(false);
        QCOMPARE(itemsOf(s.w().cmbProfile), QStringList({"A", "b", "x.y"}));
        // Until show, nothing is selected and no output extension is set: loading waits for show.
        QCOMPARE(s.w().cmbProfile->currentIndex(), -1);
        QVERIFY(s.w().globals().OutputExt.isEmpty());

        // At show, the first profile (no saved position) is loaded, from "A.BPF".
        s.program->show();
        QCOMPARE(s.w().cmbProfile->currentIndex(), 0);
        QCOMPARE(s.w().globals().OutputExt, QStringLiteral(".wmv"));
        // The loaded file keeps its real name A.BPF, rather than one rebuilt from the caption with
        // a lower-case extension.
        QCOMPARE(s.dialog().ProfileFile, s.dir.file(QStringLiteral("Profiles/A.BPF")));
        QCOMPARE(s.w().profilePath(), s.dir.file(QStringLiteral("Profiles/A.BPF")));
        QCOMPARE(itemsOf(s.dialog().cmbVcodec), QStringList{"wmv2"});

        // Index 2 is x.y.bpf, of type flv; picking index 0 afterwards loads A.BPF again.
        pick(s.w().cmbProfile, 2);
        QCOMPARE(s.w().globals().OutputExt, QStringLiteral(".flv"));
        QCOMPARE(itemsOf(s.dialog().cmbVcodec), QStringList{"flv"});
        pick(s.w().cmbProfile, 0);
        QCOMPARE(s.w().globals().OutputExt, QStringLiteral(".wmv"));
        QVERIFY(s.platform.calls.isEmpty());
    }

    void missingProfilesFolder_givesAnEmptyList()
    {
        Started s;
        s.start();
        QCOMPARE(s.w().cmbProfile->count(), 0);
        QVERIFY(s.platform.calls.isEmpty());
        // The rest of the window's creation ran.
        QVERIFY(s.w().acceptDrops());
        QVERIFY(s.w().panBottomLeft->isHidden());
        QVERIFY(s.w().globals().OutputExt.isEmpty());
        QVERIFY(s.dialog().ProfileFile.isEmpty());
        QCOMPARE(s.dialog().cmbVcodec->count(), 0);
        // Closing the window saves the list position, here -1 as nothing was selected.
        s.w().close();
        QVERIFY(s.dir.preferences().contains("Profile=-1"));
    }

    void savedPosition_data()
    {
        // The list is sorted one, three, two, so a saved 2 selects two.bpf of type mp4; a position
        // past the end such as 5 selects nothing, like -1.
        QTest::addColumn<int>("saved");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("outputExt");
        QTest::newRow("2 of three selects the third") << 2 << 2 << ".mp4";
        QTest::newRow("5 of three selects none") << 5 << -1 << "";
        QTest::newRow("-1 selects none") << -1 << -1 << "";
    }
    void savedPosition()
    {
        QFETCH(int, saved);
        QFETCH(int, selected);
        QFETCH(QString, outputExt);
        Started s;
        s.writeProfile(QStringLiteral("one.bpf"), profileOfType("avi", "mpeg4"));
        s.writeProfile(QStringLiteral("three.bpf"), profileOfType("mov", "h264"));
        s.writeProfile(QStringLiteral("two.bpf"), profileOfType("mp4", "h264"));
        s.dir.writePreferences("[Main]\nProfile=" + QByteArray::number(saved) + "\n");
        s.start();
        QCOMPARE(s.w().cmbProfile->currentIndex(), selected);
        QCOMPARE(s.w().globals().OutputExt, outputExt);
        // A loaded profile fills the codec list with its single choice; with nothing selected the
        // list stays empty and no file is remembered.
        QCOMPARE(s.dialog().cmbVcodec->count(), selected < 0 ? 0 : 1);
        QCOMPARE(s.dialog().ProfileFile.isEmpty(), selected < 0);
    }

    void missingType_givesAvi()
    {
        Started s;
        // With no Main section, the type falls back to avi.
        s.writeProfile(QStringLiteral("p.bpf"), "[Video Codec]\nItems=1\nCaption0=x\n");
        s.start();
        QCOMPARE(s.w().globals().OutputExt, QStringLiteral(".avi"));
    }

    void profileDeletedAfterStart_keepsTheLoadedOne()
    {
        Started s;
        // a.bpf is the example profile, of type mp4. After b.bpf is removed, picking it leaves the
        // extension, the remembered file and the user's PCM choice of a.bpf as they were, and
        // raises no message box.
        s.writeProfile(QStringLiteral("a.bpf"), exampleProfile());
        s.writeProfile(QStringLiteral("b.bpf"), profileOfType("flv", "flv"));
        s.start();
        TopSettingForm& d = s.dialog();
        pick(d.cmbAcodec, 1); // the user's own change, kept as well
        QVERIFY(QFile::remove(s.dir.file(QStringLiteral("Profiles/b.bpf"))));

        pick(s.w().cmbProfile, 1);
        QCOMPARE(s.w().globals().OutputExt, QStringLiteral(".mp4"));
        QCOMPARE(d.ProfileFile, s.dir.file(QStringLiteral("Profiles/a.bpf")));
        QCOMPARE(itemsOf(d.cmbAcodec), QStringList({"MP3", "PCM", "ac3"}));
        QCOMPARE(d.cmbAcodec->currentIndex(), 1);
        QVERIFY(s.platform.calls.isEmpty());
    }

    void loading_fillsTheListsAndRunsTheAudioHandlers()
    {
        Started s;
        QByteArray content = exampleProfile();
        // The replacements give indexes that cannot be used as they stand: "0x1" is read as 1
        // among three captions of which only the first exists, "one" cannot be read, and 7 lies
        // past the two sample rates.
        content.replace("[VBR Quality]\nItems=1\nCaption0=6\nvalue0=6\nIndex=0\n",
                        "[VBR Quality]\nItems=3\nCaption0=6\nIndex=0x1\n");
        content.replace("[Channels]\nItems=1\nCaption0=2\nvalue0=2\nIndex=0\n",
                        "[Channels]\nItems=2\nCaption0=2\nCaption1=1\nIndex=one\n");
        content.replace("[Sample Rate]\nItems=1\nCaption0=44100\nIndex=0\n",
                        "[Sample Rate]\nItems=2\nCaption0=44100\nCaption1=48000\nIndex=7\n");
        s.writeProfile(QStringLiteral("a.bpf"), content);
        s.writeProfile(QStringLiteral("b.bpf"), profileOfType("vob", "mpeg2video"));
        s.start(false);
        TopSettingForm& d = s.dialog();
        // Before any load: empty lists, both audio panels shown, the MP3 one on top.
        QVERIFY(!d.panLavc->isHidden());
        QVERIFY(!d.panMP3->isHidden());
        QCOMPARE(d.panMP3->geometry(), QRect(6, 251, 377, 46));
        QCOMPARE(d.panLavc->geometry().topLeft(), QPoint(6, 251));
        QCOMPARE(d.panLavc->width(), 377);
        QCOMPARE(d.cmbBitrate->pos(), d.cmbQuality->pos());
        QCOMPARE(d.labBitrate->y(), d.labQuality->y());

        // Manual size is the user's and survives loading.
        d.rdbManualSize->setChecked(true);
        d.edtWidth->setText(QStringLiteral("300"));
        d.edtHeight->setText(QStringLiteral("200"));
        s.program->show();

        // The list is padded to Items with empty captions, and index 1 selects one of them;
        // channels and sample rate end with no selection and empty text.
        QCOMPARE(itemsOf(d.cmbQuality), QStringList({"6", "", ""}));
        QCOMPARE(d.cmbQuality->currentIndex(), 1);
        QCOMPARE(d.cmbQuality->currentText(), QString());
        QCOMPARE(d.cmbChannels->currentIndex(), -1);
        QCOMPARE(d.cmbChannels->currentText(), QString());
        QCOMPARE(d.cmbSrate->currentIndex(), -1);
        QCOMPARE(d.cmbSrate->currentText(), QString());
        QCOMPARE(d.cmbVbitrate->currentText(), QStringLiteral("800"));
        // With MP3 chosen and the mode at vbr, the lavc panel hides and the quality box shows in
        // place of the bitrate box.
        QVERIFY(d.panLavc->isHidden());
        QVERIFY(!d.panMP3->isHidden());
        QVERIFY(!d.cmbQuality->isHidden());
        QVERIFY(d.cmbBitrate->isHidden());
        // The MP3 mode handler ran last.
        QCOMPARE(d.memDescription->toPlainText(),
                 QStringLiteral("Which MP3 mode\nCurrent Value: vbr"));
        QVERIFY(d.rdbManualSize->isChecked());
        QCOMPARE(d.edtWidth->text(), QStringLiteral("300"));

        // A profile without these lists empties them and shows the other audio panel.
        pick(s.w().cmbProfile, 1);
        // Profile b has no audio sections, so the lists are emptied and no audio codec is
        // selected. The lavc panel shows instead of the MP3 one, and the description has an empty
        // first line and value, while the manual height is still kept.
        QCOMPARE(d.cmbQuality->count(), 0);
        QCOMPARE(d.cmbAcodec->currentIndex(), -1);
        QVERIFY(!d.panLavc->isHidden());
        QVERIFY(d.panMP3->isHidden());
        QVERIFY(d.cmbQuality->isHidden());
        QVERIFY(!d.cmbBitrate->isHidden());
        QCOMPARE(d.memDescription->toPlainText(), QStringLiteral("\nCurrent Value: "));
        QCOMPARE(d.edtHeight->text(), QStringLiteral("200"));
    }

    void optionsOfTheMainWindow_followTheDialog()
    {
        Started s;
        QByteArray content = exampleProfile();
        s.writeProfile(QStringLiteral("Example.bpf"), content);
        s.start();
        TMainForm& w = s.w();
        const QString path = w.profilePath();
        // The example profile's size 640:480 goes into the scale filter, and the built options
        // begin with a blank.
        QCOMPARE(w.GetOutputSize(path), QStringLiteral("640:480"));
        QCOMPARE(w.BuildJoinOptions(path),
                 QStringLiteral(" -ovc lavc -lavcopts vcodec=mpeg4:vbitrate=800:mbd=2:autoaspect "
                                "-oac mp3lame -lameopts vbr=2:q=6 -channels 2 -vf scale=640:480 "
                                "-srate 44100"));
        TopSettingForm& d = s.dialog();
        // Choosing ac3 at index 2 moves the audio to -oac lavc with acodec=ac3 and audio bitrate
        // 128. Aspect index 1 puts aspect=16:9 in place of autoaspect, and the manual size
        // replaces the list size in -vf scale.
        pick(d.cmbAcodec, 2);
        pick(d.cmbAspect, 1);
        d.rdbManualSize->setChecked(true);
        typeInto(d.edtWidth, QStringLiteral("320"));
        typeInto(d.edtHeight, QStringLiteral("240"));
        QCOMPARE(w.GetOutputSize(path), QStringLiteral("320:240"));
        QCOMPARE(w.BuildJoinOptions(path),
                 QStringLiteral(" -ovc lavc -lavcopts vcodec=mpeg4:vbitrate=800:mbd=2:aspect=16:9 "
                                "-oac lavc -lavcopts acodec=ac3:abitrate=128 -channels 2 -vf "
                                "scale=320:240 -srate 44100"));
    }

    void typedMp3Bitrate_isUsed()
    {
        Started s;
        QByteArray content = exampleProfile();
        content.replace("[MP3 Encode]\nItems=1\n",
                        "[MP3 Encode]\nItems=2\nCaption1=cbr\nvalue1=cbr\n");
        content.replace("value0=224\n", "value0=96\n");
        s.writeProfile(QStringLiteral("Example.bpf"), content);
        s.start();
        TMainForm& w = s.w();
        TopSettingForm& d = s.dialog();
        const QString path = w.profilePath();
        pick(d.cmbEncodeTo, 1);
        QVERIFY(!d.cmbBitrate->isHidden());
        QVERIFY(d.cmbQuality->isHidden());
        // Picked, the choice gives its value 96, not its caption 224.
        QVERIFY(w.BuildJoinOptions(path).contains(QStringLiteral("-lameopts cbr:br=96 ")));
        // A bitrate typed instead of picked selects no choice, and is used as typed...
        typeInto(d.cmbBitrate, QStringLiteral("320"));
        QCOMPARE(d.cmbBitrate->currentIndex(), -1);
        QCOMPARE(d.cmbBitrate->currentText(), QStringLiteral("320"));
        QVERIFY(w.BuildJoinOptions(path).contains(QStringLiteral("-lameopts cbr:br=320 ")));
        // ...while typing a caption exactly selects that choice, whose value counts.
        typeInto(d.cmbBitrate, QStringLiteral("224"));
        QCOMPARE(d.cmbBitrate->currentIndex(), 0);
        QVERIFY(w.BuildJoinOptions(path).contains(QStringLiteral("-lameopts cbr:br=96 ")));
        // An emptied box gives the profile's default.
        typeInto(d.cmbBitrate, QString());
        // The emptied box gives 224, not the value 96 of choice 0.
        QVERIFY(w.BuildJoinOptions(path).contains(QStringLiteral("-lameopts cbr:br=224 ")));
    }

    // ---- The dialog ----

    void settingButton_showsTheDialogAndDisablesTheMainWindow()
    {
        Started s;
        s.writeProfile(QStringLiteral("Example.bpf"), exampleProfile());
        s.start();
        // While the dialog is open the main window is disabled; OK with valid values closes the
        // dialog and enables the window again.
        QTest::mouseClick(s.w().bbtnSetting, Qt::LeftButton);
        QVERIFY(s.dialog().isVisible());
        QCOMPARE(s.dialog().windowTitle(), QStringLiteral("Output Settings"));
        QCOMPARE(s.dialog().size(), QSize(413, 473));
        QCOMPARE(s.dialog().gpbDecription->title(), QStringLiteral("Decription"));
        QVERIFY(!s.w().isEnabled());
        QTest::mouseClick(s.dialog().btnOK, Qt::LeftButton);
        QVERIFY(!s.dialog().isVisible());
        QVERIFY(s.w().isEnabled());
        QVERIFY(s.platform.calls.isEmpty());
    }

    void ok_checksInOrder()
    {
        Started s;
        s.writeProfile(QStringLiteral("Example.bpf"), exampleProfile());
        s.start();
        TopSettingForm& d = s.dialog();
        QTest::mouseClick(s.w().bbtnSetting, Qt::LeftButton);

        // Five fields are made bad at once; each OK reports only the first remaining problem in
        // dialog order and leaves the rest for later clicks.
        typeInto(d.cmbVbitrate, QStringLiteral("fast"));
        d.rdbManualSize->setChecked(true);
        typeInto(d.edtWidth, QStringLiteral("wide"));
        typeInto(d.edtHeight, QStringLiteral("1.5"));
        typeInto(d.cmbSrate, QStringLiteral("44.1k"));
        typeInto(d.cmbAbitrate, QString());

        struct Step
        {
            const char* caption;
            QString text;
            QWidget* focus;
            std::function<void()> fix;
        };
        // Zero, negative and unreadable numbers are refused, naming the field with its unit;
        // blanks around a number do not count.
        const QString videoBitrate =
            QStringLiteral("Video bitrate must be a positive number of kbit/s.");
        const QString height = QStringLiteral("Height must be a positive number of pixels, or 0, "
                                              "-1, -2, -3 or -8 to -11 to keep the video's side "
                                              "or its proportions.");
        // Some steps do not fix the field: "0" and "-1" are refused in turn with the same message
        // before " 1000 " passes, and a width of "0x140" passes as hexadecimal 320.
        const QList<Step> steps{
            {"Invalid Video Bitrate", videoBitrate, d.cmbVbitrate,
             [&] { typeInto(d.cmbVbitrate, QStringLiteral("0")); }},
            {"Invalid Video Bitrate", videoBitrate, d.cmbVbitrate,
             [&] { typeInto(d.cmbVbitrate, QStringLiteral("-1")); }},
            {"Invalid Video Bitrate", videoBitrate, d.cmbVbitrate,
             [&] { typeInto(d.cmbVbitrate, QStringLiteral(" 1000 ")); }},
            {"Invalid Width",
             "Width must be a positive number of pixels, or 0, -1, -2, -3 or -8 to -11 to keep "
             "the video's side or its proportions.",
             d.edtWidth, [&] { typeInto(d.edtWidth, QStringLiteral("0x140")); }},
            {"Invalid Height", height, d.edtHeight,
             [&] { typeInto(d.edtHeight, QStringLiteral("-5")); }},
            {"Invalid Height", height, d.edtHeight,
             [&] { typeInto(d.edtHeight, QStringLiteral("240")); }},
            {"Invalid Sample Rate", "Sample rate must be a positive number of Hz.", d.cmbSrate,
             [&] { typeInto(d.cmbSrate, QStringLiteral("44100")); }},
            // MP3 is chosen: the audio bitrate box lies on the hidden panel, so the audio
            // codec box takes the focus.
            {"Invalid Audio Bitrate", "Audio bitrate must be a positive number of kbit/s.",
             d.cmbAcodec, [&] { typeInto(d.cmbAbitrate, QStringLiteral("192")); }},
        };
        for (const Step& step : steps) {
            // Clearing first makes messageBoxes hold only the box from this click.
            s.platform.clear();
            QTest::mouseClick(d.btnOK, Qt::LeftButton);
            QCOMPARE(s.platform.messageBoxes().size(), 1);
            const PlatformCall box = s.platform.messageBoxes().first();
            QCOMPARE(box.caption, QLatin1String(step.caption));
            QCOMPARE(box.text, step.text);
            QCOMPARE(box.owner, &d);
            QCOMPARE(box.icon, MsgIcon::Information);
            QCOMPARE(box.buttons, MsgButtons::Ok);
            // Each refusal moves the focus to the field at fault and keeps the dialog open.
            QCOMPARE(d.focusWidget(), step.focus);
            QVERIFY(d.isVisible());
            step.fix();
        }
        s.platform.clear();
        QTest::mouseClick(d.btnOK, Qt::LeftButton);
        // With every field good, OK raises nothing, closes the dialog and enables the main window.
        QVERIFY(s.platform.calls.isEmpty());
        QVERIFY(!d.isVisible());
        QVERIFY(s.w().isEnabled());
    }

    void ok_audioBitrateFocusWithTheLavcPanel()
    {
        Started s;
        s.writeProfile(QStringLiteral("Example.bpf"), exampleProfile());
        s.start();
        TopSettingForm& d = s.dialog();
        QTest::mouseClick(s.w().bbtnSetting, Qt::LeftButton);
        // With PCM the lavc panel shows, so this time the audio bitrate box itself takes the
        // focus.
        pick(d.cmbAcodec, 1); // PCM shows the audio bitrate
        typeInto(d.cmbAbitrate, QStringLiteral("x"));
        QTest::mouseClick(d.btnOK, Qt::LeftButton);
        QCOMPARE(s.platform.messages(),
                 QStringList{"Audio bitrate must be a positive number of kbit/s."});
        QCOMPARE(d.focusWidget(), d.cmbAbitrate);
    }

    void ok_limitsMp2To128()
    {
        Started s;
        QByteArray content = exampleProfile();
        // Only the caption is renamed to MP2, so the limit follows the caption of the chosen
        // codec.
        content.replace("Caption2=ac3\n", "Caption2=MP2\n");
        s.writeProfile(QStringLiteral("Example.bpf"), content);
        s.start();
        TopSettingForm& d = s.dialog();
        QTest::mouseClick(s.w().bbtnSetting, Qt::LeftButton);
        pick(d.cmbAcodec, 2);
        typeInto(d.cmbAbitrate, QStringLiteral("129"));
        QTest::mouseClick(d.btnOK, Qt::LeftButton);
        QCOMPARE(s.platform.messageBoxes().size(), 1);
        QCOMPARE(s.platform.messageBoxes().first().caption,
                 QStringLiteral("Invalid Audio Bitrate"));
        QCOMPARE(s.platform.messages(),
                 QStringList{"The maximum value of audio bitrate for MP2 codec is 128"});
        // OK puts 128 into the box, which matches the caption of choice 0 and so selects it; the
        // second OK accepts it, and the message box count stays at one.
        QCOMPARE(d.cmbAbitrate->currentText(), QStringLiteral("128"));
        QCOMPARE(d.cmbAbitrate->currentIndex(), 0); // the caption "128"
        QCOMPARE(d.focusWidget(), d.cmbAbitrate);
        QVERIFY(d.isVisible());
        QTest::mouseClick(d.btnOK, Qt::LeftButton);
        QCOMPARE(s.platform.messageBoxes().size(), 1);
        QVERIFY(!d.isVisible());
    }

    // A constant MP3 bitrate that LAME does not offer would be changed by LAME without a word:
    // OK puts the nearest offered one into the box for the user to see, and the next OK keeps
    // it. A typed bitrate that is no positive number is refused.
    void ok_mp3BitrateThatLameOffers_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sampleRate");
        QTest::addColumn<QString>("message");
        // inBox is the box text after the first OK: refused rows leave the typed text, and
        // accepted ones keep it, blanks and all.
        QTest::addColumn<QString>("inBox");
        QTest::newRow("offered") << 1 << "96"
                                 << "44100"
                                 << ""
                                 << "96";
        QTest::newRow("blanks around") << 1 << " 112 "
                                       << "44100"
                                       << ""
                                       << " 112 ";
        // At 44100, 100 is 4 from 96 and 12 from 112, so 96 goes into the box; at 48000, 500 is
        // cut to 320.
        QTest::newRow("not offered")
            << 1 << "100"
            << "44100"
            << "The MP3 bitrate 100 kbit/s is not one that LAME offers at a constant bitrate, so "
               "the nearest it offers, 96 kbit/s, is now in the box."
            << "96";
        QTest::newRow("above the highest")
            << 1 << "500"
            << "48000"
            << "The MP3 bitrate 500 kbit/s is not one that LAME offers at a constant bitrate, so "
               "the nearest it offers, 320 kbit/s, is now in the box."
            << "320";
        QTest::newRow("offered only at low sample rates")
            << 1 << "144"
            << "44100"
            << "The MP3 bitrate 144 kbit/s is not one that LAME offers at a constant bitrate, so "
               "the nearest it offers, 128 kbit/s, is now in the box."
            << "128";
        QTest::newRow("at a low sample rate") << 1 << "144"
                                              << "22050"
                                              << ""
                                              << "144";
        QTest::newRow("average bitrate takes any") << 2 << "100"
                                                   << "44100"
                                                   << ""
                                                   << "100";
        QTest::newRow("zero") << 1 << "0"
                              << "44100"
                              << "MP3 bitrate must be a positive number of kbit/s."
                              << "0";
        QTest::newRow("an option") << 2 << "-o"
                                   << "44100"
                                   << "MP3 bitrate must be a positive number of kbit/s."
                                   << "-o";
    }
    void ok_mp3BitrateThatLameOffers()
    {
        QFETCH(int, mode);
        QFETCH(QString, typed);
        QFETCH(QString, sampleRate);
        QFETCH(QString, message);
        QFETCH(QString, inBox);
        Started s;
        QByteArray content = exampleProfile();
        content.replace("[MP3 Encode]\nItems=1\n", "[MP3 Encode]\nItems=3\nCaption1=CBR\n"
                                                   "value1=cbr\nCaption2=ABR\nvalue2=abr\n");
        s.writeProfile(QStringLiteral("Example.bpf"), content);
        s.start();
        TopSettingForm& d = s.dialog();
        QTest::mouseClick(s.w().bbtnSetting, Qt::LeftButton);
        pick(d.cmbEncodeTo, mode);
        // The sample rate is typed before OK, so the offered list follows the rate in the dialog.
        typeInto(d.cmbSrate, sampleRate);
        typeInto(d.cmbBitrate, typed);
        QTest::mouseClick(d.btnOK, Qt::LeftButton);
        QCOMPARE(d.cmbBitrate->currentText(), inBox);
        // An accepted bitrate raises nothing and closes the dialog.
        if (message.isEmpty()) {
            QVERIFY(s.platform.calls.isEmpty());
            QVERIFY(!d.isVisible());
            return;
        }
        QCOMPARE(s.platform.messages(), QStringList{message});
        QCOMPARE(s.platform.messageBoxes().first().caption, QStringLiteral("Invalid MP3 Bitrate"));
        QCOMPARE(d.focusWidget(), d.cmbBitrate);
        QVERIFY(d.isVisible());
        // A refused number stays as typed, so there is nothing more to check.
        if (inBox == typed)
            return;
        // The bitrate put into the box is the one the job uses, and OK now keeps it.
        QVERIFY(s.w()
                    .BuildJoinOptions(s.w().profilePath())
                    .contains(QStringLiteral(":br=") + inBox + u' '));
        QTest::mouseClick(d.btnOK, Qt::LeftButton);
        // The second OK raises no new box: the count stays at one, as the records were not
        // cleared.
        QCOMPARE(s.platform.messageBoxes().size(), 1);
        QVERIFY(!d.isVisible());
    }

    void ok_edgeCases()
    {
        // Nothing loaded: the video bitrate fails first; the close box still closes.
        {
            Started s;
            s.start();
            QTest::mouseClick(s.w().bbtnSetting, Qt::LeftButton);
            // With no profile the video bitrate box is empty, which fails first; close() still
            // hides the dialog without those checks and enables the main window.
            QTest::mouseClick(s.dialog().btnOK, Qt::LeftButton);
            QCOMPARE(s.platform.messages(),
                     QStringList{"Video bitrate must be a positive number of kbit/s."});
            QVERIFY(s.dialog().isVisible());
            s.dialog().close();
            QVERIFY(!s.dialog().isVisible());
            QVERIFY(s.w().isEnabled());
        }
        // With the list size chosen, width and height are not checked.
        {
            Started s;
            s.writeProfile(QStringLiteral("Example.bpf"), exampleProfile());
            s.start();
            QTest::mouseClick(s.w().bbtnSetting, Qt::LeftButton);
            // With a size from the list chosen, even "abc" in the width passes.
            s.dialog().edtWidth->setText(QStringLiteral("abc"));
            QTest::mouseClick(s.dialog().btnOK, Qt::LeftButton);
            QVERIFY(s.platform.calls.isEmpty());
            QVERIFY(!s.dialog().isVisible());
        }
    }

    void cancel_putsTheSnapshotBack()
    {
        Started s;
        QByteArray content = exampleProfile();
        // Each list gains a second choice, so the test can pick something other than the profile's
        // index.
        content.replace("[Video Size]\nItems=1\n", "[Video Size]\nItems=2\nCaption1=320:240\n");
        content.replace("[MP3 Encode]\nItems=1\n", "[MP3 Encode]\nItems=2\nCaption1=cbr\n");
        content.replace("[ABR CBR Bitrate]\nItems=1\n",
                        "[ABR CBR Bitrate]\nItems=2\nCaption1=96\n");
        content.replace("[Channels]\nItems=1\n", "[Channels]\nItems=2\nCaption1=1\n");
        s.writeProfile(QStringLiteral("Example.bpf"), content);
        s.start();
        TopSettingForm& d = s.dialog();
        // A first session chooses the CBR bitrate box, and OK keeps it.
        QTest::mouseClick(s.w().bbtnSetting, Qt::LeftButton);
        pick(d.cmbEncodeTo, 1);
        // The first session's OK makes cbr part of what the next opening records.
        QTest::mouseClick(d.btnOK, Qt::LeftButton);

        QTest::mouseClick(s.w().bbtnSetting, Qt::LeftButton);
        // Opening the dialog takes a snapshot of the boxes into the Saved fields that Cancel puts
        // back: cbr mode, bitrate 224, video bitrate 800 and the list size.
        QCOMPARE(d.SavedEncodeTo, 1);
        QCOMPARE(d.SavedBitrate, QStringLiteral("224"));
        QCOMPARE(d.SavedVbitrate, QStringLiteral("800"));
        QVERIFY(d.SavedSelectSize);
        QVERIFY(!d.SavedManualSize);

        // Every box is changed, including clearing the video codec and quality with index -1;
        // choosing PCM hides the MP3 panel.
        pick(d.cmbVcodec, -1);
        typeInto(d.cmbVbitrate, QStringLiteral("1234"));
        pick(d.cmbAspect, 1);
        pick(d.cmbVideoSize, 1);
        QTest::mouseClick(d.rdbManualSize, Qt::LeftButton);
        QVERIFY(d.rdbManualSize->isChecked());
        typeInto(d.edtWidth, QStringLiteral("100"));
        typeInto(d.edtHeight, QStringLiteral("50"));
        pick(d.cmbAcodec, 1);
        typeInto(d.cmbAbitrate, QStringLiteral("64"));
        pick(d.cmbEncodeTo, 0);
        pick(d.cmbQuality, -1);
        pick(d.cmbBitrate, 1);
        pick(d.cmbChannels, 1);
        typeInto(d.cmbSrate, QStringLiteral("8000"));
        QVERIFY(d.panMP3->isHidden());
        QVERIFY(d.cmbBitrate->isHidden());

        // Cancel puts back each box's index and text, empty manual width and height included.
        QTest::mouseClick(d.btnCancel, Qt::LeftButton);
        QVERIFY(!d.isVisible());
        QVERIFY(s.w().isEnabled());
        QCOMPARE(d.cmbVcodec->currentIndex(), 0);
        QCOMPARE(d.cmbVbitrate->currentText(), QStringLiteral("800"));
        QCOMPARE(d.cmbAspect->currentIndex(), 0);
        QCOMPARE(d.cmbVideoSize->currentIndex(), 0);
        QVERIFY(d.rdbSelectSize->isChecked());
        QVERIFY(!d.rdbManualSize->isChecked());
        QCOMPARE(d.edtWidth->text(), QString());
        QCOMPARE(d.edtHeight->text(), QString());
        QCOMPARE(d.cmbAcodec->currentIndex(), 0);
        QCOMPARE(d.cmbAbitrate->currentText(), QStringLiteral("128"));
        QCOMPARE(d.cmbEncodeTo->currentIndex(), 1);
        QCOMPARE(d.cmbQuality->currentIndex(), 0);
        QCOMPARE(d.cmbBitrate->currentText(), QStringLiteral("224"));
        QCOMPARE(d.cmbBitrate->currentIndex(), 0);
        QCOMPARE(d.cmbChannels->currentIndex(), 0);
        QCOMPARE(d.cmbSrate->currentText(), QStringLiteral("44100"));
        // The panels follow what was put back.
        QVERIFY(!d.panMP3->isHidden());
        QVERIFY(d.panLavc->isHidden());
        QVERIFY(!d.cmbBitrate->isHidden());
        QVERIFY(d.cmbQuality->isHidden());
        QVERIFY(s.platform.calls.isEmpty());
    }

    // After a profile loads, the description tells about a setting the user can see: with
    // another audio codec than MP3 the hidden MP3 mode box does not have the last word.
    void description_afterLoadingNamesAVisibleSetting()
    {
        Started s;
        QByteArray content = exampleProfile();
        content.replace("Caption2=ac3\nvalue2=ac3\nIndex=0\n",
                        "Caption2=AAC\nvalue2=aac\nIndex=2\n");
        s.writeProfile(QStringLiteral("Example.bpf"), content);
        s.start();
        TopSettingForm& d = s.dialog();
        QVERIFY(d.panMP3->isHidden());
        QCOMPARE(d.memDescription->toPlainText(),
                 QStringLiteral("Which audio codec\nCurrent Value: AAC"));
        // Choosing MP3 shows its panel; the mode box then describes itself when it changes.
        pick(d.cmbAcodec, 0);
        QCOMPARE(d.memDescription->toPlainText(),
                 QStringLiteral("Which audio codec\nCurrent Value: MP3"));
        pick(d.cmbEncodeTo, 0);
        QCOMPARE(d.memDescription->toPlainText(),
                 QStringLiteral("Which MP3 mode\nCurrent Value: vbr"));
    }

    // The profile says how pictures fit; a profile without the key stretches them, as ever.
    // The dialog offers both ways, shows each size's shape, and Cancel puts the fit back.
    void fit_followsTheProfileAndTheDialog()
    {
        Started s;
        QByteArray keep = exampleProfile();
        // Keep.bpf sets Fit=keep and three sizes; Old.bpf is the example profile, with no Fit key.
        keep.replace("[Video Size]\nItems=1\nCaption0=640:480\n",
                     "[Video Size]\nItems=3\nFit=keep\nCaption0=640 x 480\nCaption1=1920 x 1080 "
                     "(Full HD)\nvalue1=1920:1080\nCaption2=Same as the first video\n"
                     "value2=0:0\n");
        s.writeProfile(QStringLiteral("Keep.bpf"), keep);
        s.writeProfile(QStringLiteral("Old.bpf"), exampleProfile());
        s.start();
        TopSettingForm& d = s.dialog();
        QCOMPARE(itemsOf(d.cmbFit),
                 QStringList({"Keep proportions (black bars)", "Stretch to the size"}));
        QCOMPARE(s.w().cmbProfile->currentText(), QStringLiteral("Keep"));
        // Each size caption gets its shape: "(4:3)" is added, an existing "(Full HD)" becomes
        // "(16:9, Full HD)", and the size with value 0:0 gets none.
        QCOMPARE(itemsOf(d.cmbVideoSize),
                 QStringList({"640 x 480 (4:3)", "1920 x 1080 (16:9, Full HD)",
                              "Same as the first video"}));
        QCOMPARE(d.cmbFit->currentIndex(), TopSettingForm::kFitKeep);
        const QString keepPath = s.w().profilePath();
        // Keeping proportions gives dsize with the target, scale=0:0 and expand to the target,
        // instead of a plain scale.
        QCOMPARE(s.w().GetConversionFilter(keepPath),
                 QStringLiteral("dsize=640:480:0,scale=0:0,expand=640:480"));

        // The user stretches for this run, then thinks better of it.
        QTest::mouseClick(s.w().bbtnSetting, Qt::LeftButton);
        // The fit is part of the snapshot taken on opening. Changing the box takes effect at once,
        // and Cancel puts kFitKeep back.
        QCOMPARE(d.SavedFit, TopSettingForm::kFitKeep);
        d.cmbFit->setCurrentIndex(TopSettingForm::kFitStretch);
        QCOMPARE(s.w().GetConversionFilter(keepPath), QStringLiteral("scale=640:480"));
        QTest::mouseClick(d.btnCancel, Qt::LeftButton);
        QCOMPARE(d.cmbFit->currentIndex(), TopSettingForm::kFitKeep);

        // The first video's size: each conversion keeps its own, the join fits them.
        pick(d.cmbVideoSize, 2);
        // With 0:0, each conversion keeps its own size, while the join options carry the keep
        // filters with 0:0.
        QCOMPARE(s.w().GetConversionFilter(keepPath), QStringLiteral("scale=0:0"));
        QVERIFY(s.w().BuildJoinOptions(keepPath).contains(
            QStringLiteral(" -vf dsize=0:0:0,scale=0:0,expand=0:0 ")));

        // A profile of before the fit existed stretches.
        pick(s.w().cmbProfile, s.w().cmbProfile->findText(QStringLiteral("Old")));
        // Old.bpf has no Fit key, so the box goes to stretch and the filter is a plain scale.
        QCOMPARE(d.cmbFit->currentIndex(), TopSettingForm::kFitStretch);
        QCOMPARE(s.w().GetConversionFilter(s.w().profilePath()), QStringLiteral("scale=640:480"));
        QVERIFY(s.platform.calls.isEmpty());
    }

    void description_followsTheBoxOnEveryKeystroke()
    {
        Started s;
        s.writeProfile(QStringLiteral("Example.bpf"), exampleProfile());
        s.start();
        TopSettingForm& d = s.dialog();
        QTest::mouseClick(s.w().bbtnSetting, Qt::LeftButton);

        QString typed;
        d.cmbVbitrate->lineEdit()->selectAll();
        // Each key press updates the description with the text typed so far; the Backspace after
        // the loop removes the last digit, leaving 150.
        for (QChar c : QStringLiteral("1500")) {
            QTest::keyClick(d.cmbVbitrate->lineEdit(), c.toLatin1());
            typed += c;
            QCOMPARE(d.memDescription->toPlainText(),
                     QStringLiteral("How many kilobits\nCurrent Value: ") + typed);
        }
        QTest::keyClick(d.cmbVbitrate->lineEdit(), Qt::Key_Backspace);
        QCOMPARE(d.memDescription->toPlainText(),
                 QStringLiteral("How many kilobits\nCurrent Value: 150"));

        // Picking shows the caption, not the encoder value; a section without a description
        // gives an empty first line.
        pick(d.cmbAspect, 1);
        // The aspect section has no Description key, so the first line is empty, and the value
        // shown is the caption.
        QCOMPARE(d.memDescription->toPlainText(), QStringLiteral("\nCurrent Value: 16:9"));
        pick(d.cmbAcodec, 2);
        QCOMPARE(d.memDescription->toPlainText(),
                 QStringLiteral("Which audio codec\nCurrent Value: ac3"));

        // The description is read anew from the file each time.
        QByteArray changed = exampleProfile();
        changed.replace("Description=Samples per second", "Description=Hertz");
        // Rewriting the file after start changes the description shown at the next pick, as it is
        // read anew from the file.
        s.writeProfile(QStringLiteral("Example.bpf"), changed);
        pick(d.cmbSrate, 0);
        QCOMPARE(d.memDescription->toPlainText(), QStringLiteral("Hertz\nCurrent Value: 44100"));

        // Entering a box shows its description too.
        d.activateWindow();
        // setFocus delivers focus events only to the active window, so the test waits for the
        // dialog to become active first.
        QVERIFY(QTest::qWaitForWindowActive(&d));
        d.cmbVcodec->setFocus(Qt::TabFocusReason);
        QCOMPARE(d.memDescription->toPlainText(),
                 QStringLiteral("Which video codec\nCurrent Value: mpeg4"));
        d.cmbVideoSize->setFocus(Qt::TabFocusReason);
        // The value shown is the caption 640:480 of the example profile.
        QCOMPARE(d.memDescription->toPlainText(),
                 QStringLiteral("How large\nCurrent Value: 640:480"));
    }
};

// Widgets are used here, so QTEST_MAIN builds a full application object.
QTEST_MAIN(TestOutputSettings)
#include "tst_outputsettings.moc"
