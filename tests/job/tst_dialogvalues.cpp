// What the Output Settings dialog and a profile can hold, run as a whole job on the real
// encoder: every value form either gives the output it promises, or is refused by the check
// before the first conversion, with the reason in a notice. A value holding blanks stays one
// argument: it can neither send the output elsewhere nor add an input. The encoder is started
// through a small script that logs each start, so a test can tell that no conversion ran.
#include "Clips.h"
#include "JobWait.h"
#include "ScriptedPlatform.h"
#include "TestProgramDir.h"
#include "app/Main.h"
#include "app/StartUp.h"
#include "profiles/OutputSettings.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>
#include <QtTest>

namespace {

// A profile of our own: MP4 with H.264 at 640:360, MP3, AAC and AC3 sound.
QByteArray trialProfile()
{
    return "[Main]\nType=mp4\n"
           "[Video Codec]\nItems=1\nCaption0=H.264\nvalue0=h264\nIndex=0\n"
           "[Video Size]\nItems=1\nCaption0=640 x 360\nvalue0=640:360\nIndex=0\n"
           "[Video Bitrate]\nItems=1\nCaption0=800\nIndex=0\n"
           "[Aspect]\nItems=1\nCaption0=Auto\nIndex=0\n"
           "[Audio Codec]\nItems=3\nCaption0=MP3\nCaption1=AAC\nvalue1=aac\nCaption2=AC3\n"
           "value2=ac3\nIndex=0\n"
           "[MP3 Encode]\nItems=1\nCaption0=VBR\nvalue0=vbr\nIndex=0\n"
           "[VBR Quality]\nItems=1\nCaption0=4\nvalue0=4\nIndex=0\n"
           "[ABR CBR Bitrate]\nItems=1\nCaption0=128\nvalue0=128\nIndex=0\n"
           "[Audio Bitrate]\nItems=1\nCaption0=128\nIndex=0\n"
           "[Sample Rate]\nItems=1\nCaption0=44100\nIndex=0\n"
           "[Channels]\nItems=1\nCaption0=Stereo\nvalue0=2\nIndex=0\n";
}

const QString kRefusal =
    QStringLiteral("The job cannot be done with these videos and output settings: ");

// A program folder with the logging encoder, the trial profile (and any others), two clips of
// different shapes in the task list and an output in a folder of its own.
class JobFixture
{
public:
    explicit JobFixture(const QByteArray& profile = trialProfile())
    {
        m_dir.writeFile(QStringLiteral("Profiles/Trial.bpf"), profile);
        m_dir.writeFile(
            QStringLiteral("asapi.dll"),
            QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '%1'\nexec '%2' \"$@\"\n")
                .arg(m_dir.file(QStringLiteral("starts.log")),
                     TestProgramDir::buildProgramDir() + QStringLiteral("asapi.dll"))
                .toUtf8());
        QFile::setPermissions(m_dir.file(QStringLiteral("asapi.dll")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_dir.writePreferences("[Main]\nAuto Open Dir=0\n");
        QDir().mkpath(m_dir.file(QStringLiteral("out")));
        m_clips = {m_dir.file(QStringLiteral("clips/wide.mp4")),
                   m_dir.file(QStringLiteral("clips/small.avi"))};
        QDir().mkpath(m_dir.file(QStringLiteral("clips")));
        QString error;
        m_ready = makeClip(m_clips[0], {1.0, 640, 360, 25, true, true, 44100}, &error) &&
                  makeClip(m_clips[1], {1.0, 320, 240, 30, true, true, 48000}, &error);
        m_error = error;

        m_program = std::make_unique<Program>(m_dir.path(), m_clips, m_platform);
        m_program->show();
        w().cmbProfile->setCurrentIndex(w().cmbProfile->findText(QStringLiteral("Trial")));
        w().cmbProfileChange();
        w().edtOutputFile->setText(output());
    }

    bool ready() const { return m_ready && w().rowCount() == 2; }
    QString error() const { return m_error; }
    TMainForm& w() const { return *m_program->MainForm; }
    TopSettingForm& d() const { return *m_program->opSettingForm; }
    ScriptedPlatform& platform() { return m_platform; }
    QString file(const QString& relative) const { return m_dir.file(relative); }
    QString output() const { return m_dir.file(QStringLiteral("out/joined.mp4")); }

    // Presses Start and waits until the job has ended and the window has shown its end.
    [[nodiscard]] bool start()
    {
        QTest::mouseClick(w().tbtnStart, Qt::LeftButton);
        return waitForJobEnd(w());
    }

    // The encoder's starts: checks of the join, and the others (conversions and the join).
    int starts(bool checks) const
    {
        int count = 0;
        for (const QByteArray& line : m_dir.readFile(QStringLiteral("starts.log")).split('\n'))
            if (!line.isEmpty() && line.contains(" -checkjoin ") == checks)
                ++count;
        return count;
    }

    QStringList statuses() const
    {
        QStringList list;
        for (int i = 0; i < w().rowCount(); ++i) {
            ltvItemData row;
            w().GetTaskRow(i, rfStatus, row);
            list << row.Status;
        }
        return list;
    }

private:
    TestProgramDir m_dir;
    ScriptedPlatform m_platform;
    QStringList m_clips;
    bool m_ready = false;
    QString m_error;
    std::unique_ptr<Program> m_program;
};

bool haveEncoder()
{
    return QFileInfo::exists(TestProgramDir::buildProgramDir() + QStringLiteral("asapi.dll"));
}

} // namespace

class tst_DialogValues : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void valueForms_data();
    void valueForms();
    void injectedValues_data();
    void injectedValues();
};

void tst_DialogValues::initTestCase()
{
    if (!haveEncoder())
        QSKIP("The encoder has not been built.");
}

void tst_DialogValues::valueForms_data()
{
    QTest::addColumn<QString>("vbitrate");
    QTest::addColumn<QString>("acodec");
    QTest::addColumn<QString>("abitrate");
    QTest::addColumn<QString>("srate");
    QTest::addColumn<QString>("width"); // with height: the manual size; both empty: the list's
    QTest::addColumn<QString>("height");
    // The check's refusal, or the words of Start's own refusal of a number the dialog's field
    // cannot hold (ending in "."); empty: the job goes through.
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("size"); // of the output, when it goes through
    QTest::addColumn<QString>("sampleRate");

    const QString none;
    QTest::newRow("0x video bitrate") << "0x3E8"
                                      << "MP3"
                                      << "128"
                                      << "44100" << none << none << none << "640x360"
                                      << "44100";
    QTest::newRow("$ sample rate") << "800"
                                   << "AAC"
                                   << "$80"
                                   << "$5DC0" << none << none << none << "640x360"
                                   << "24000";
    QTest::newRow("0:0 keeps the first video's size") << "800"
                                                      << "MP3"
                                                      << "128"
                                                      << "44100"
                                                      << "0"
                                                      << "0" << none << "640x360"
                                                      << "44100";
    QTest::newRow("-1:-10 keeps the width and rounds the height to 16")
        << "800"
        << "MP3"
        << "128"
        << "44100"
        << "-1"
        << "-10" << none << "640x368"
        << "44100";
    QTest::newRow("-2:240 keeps the proportions") << "800"
                                                  << "MP3"
                                                  << "128"
                                                  << "44100"
                                                  << "-2"
                                                  << "240" << none << "426x240"
                                                  << "44100";
    QTest::newRow("odd size with H.264")
        << "800"
        << "MP3"
        << "128"
        << "44100"
        << "321"
        << "241"
        << "h264 needs an even width and height, not 321x241" << none << none;
    QTest::newRow("size that MEncoder has no meaning for")
        << "800"
        << "MP3"
        << "128"
        << "44100"
        << "-5"
        << "240"
        << "Width must be a positive number of pixels, or 0, -1, -2, -3 or -8 to -11 to keep the "
           "video's side or its proportions."
        << none << none;
    QTest::newRow("zero video bitrate")
        << "0"
        << "MP3"
        << "128"
        << "44100" << none << none << "Video bitrate must be a positive number of kbit/s." << none
        << none;
    QTest::newRow("negative sample rate")
        << "800"
        << "MP3"
        << "128"
        << "-1" << none << none << "Sample rate must be a positive number of Hz." << none << none;
    QTest::newRow("zero audio bitrate")
        << "800"
        << "AAC"
        << "0"
        << "44100" << none << none << "Audio bitrate must be a positive number of kbit/s." << none
        << none;
    QTest::newRow("MP3 at 96000 Hz in MP4")
        << "800"
        << "MP3"
        << "128"
        << "96000" << none << none << "mp3 audio in MP4 cannot use the sample rate 96000 Hz" << none
        << none;
    QTest::newRow("AC3 at 22050 Hz")
        << "800"
        << "AC3"
        << "192"
        << "22050" << none << none << "ac3 audio in MP4 cannot use the sample rate 22050 Hz" << none
        << none;
}

void tst_DialogValues::valueForms()
{
    QFETCH(QString, vbitrate);
    QFETCH(QString, acodec);
    QFETCH(QString, abitrate);
    QFETCH(QString, srate);
    QFETCH(QString, width);
    QFETCH(QString, height);
    QFETCH(QString, reason);
    QFETCH(QString, size);
    QFETCH(QString, sampleRate);

    JobFixture job;
    QVERIFY2(job.ready(), qPrintable(job.error()));
    TopSettingForm& d = job.d();
    d.cmbVbitrate->setCurrentText(vbitrate);
    d.cmbAcodec->setCurrentIndex(d.cmbAcodec->findText(acodec));
    d.cmbAbitrate->setCurrentText(abitrate);
    d.cmbSrate->setCurrentText(srate);
    if (!width.isEmpty() || !height.isEmpty()) {
        d.rdbManualSize->setChecked(true);
        d.edtWidth->setText(width);
        d.edtHeight->setText(height);
    }
    QVERIFY(job.start());

    const QStringList messages = job.platform().messages();
    QCOMPARE(messages.size(), 1);
    // A number no field takes is refused at Start, before the encoder is asked.
    if (reason.endsWith(QLatin1Char('.'))) {
        QCOMPARE(messages.first(), reason);
        QCOMPARE(job.platform().messageBoxes().first().caption, QStringLiteral("Output Settings"));
        QCOMPARE(job.starts(true) + job.starts(false), 0);
        QVERIFY(!QFileInfo::exists(job.output()));
        return;
    }
    QVERIFY2(job.starts(true) == 1, qPrintable(messages.first()));
    if (!reason.isEmpty()) {
        QVERIFY2(messages.first().startsWith(kRefusal + reason), qPrintable(messages.first()));
        QCOMPARE(job.platform().messageBoxes().first().caption, QStringLiteral("Output Settings"));
        QCOMPARE(job.starts(false), 0); // no conversion started
        QCOMPARE(job.statuses(), QStringList(2, QStringLiteral("OK")));
        QVERIFY(!QFileInfo::exists(job.output()));
        QVERIFY(job.w().tbtnStart->isEnabled());
        return;
    }
    QCOMPARE(messages.first(), QStringLiteral("The joining is completed successfully."));
    QCOMPARE(job.starts(false), 3); // two conversions and the join
    const QStringList info =
        probe(job.output(), QStringLiteral("stream=codec_type,width,height,sample_rate"));
    const QStringList wh = size.split(QLatin1Char('x'));
    QVERIFY2(info.contains(QStringLiteral("width=") + wh[0]) &&
                 info.contains(QStringLiteral("height=") + wh[1]) &&
                 info.contains(QStringLiteral("sample_rate=") + sampleRate),
             qPrintable(info.join(QLatin1Char(' '))));
}

void tst_DialogValues::injectedValues_data()
{
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QString>("injected"); // a file the value would have written or read
    QTest::addColumn<QString>("reason");

    QTest::newRow("channels writing a document")
        << QByteArray("value0=2\n") << QByteArray("value0=2 -o \"%1/my notes.doc\"\n")
        << "my notes.doc"
        << "The Channels value \"2 -o \"";
    QTest::newRow("video size sending the output elsewhere")
        << QByteArray("value0=640:360\n") << QByteArray("value0=320:240 -o %1/x/y.avi\n")
        << "x/y.avi"
        << "The Output Size value \"320:240 -o ";
    QTest::newRow("channels turning the join into a check")
        << QByteArray("value0=2\n") << QByteArray("value0=-checkjoin\n") << QString()
        << "The Channels value \"-checkjoin\" in the profile cannot be used: it begins with "
           "\"-\", so it would be read as an option.";
    QTest::newRow("video size adding a hidden clip")
        << QByteArray("value0=640:360\n") << QByteArray("value0=320:240 %1/clips/small.avi\n")
        << QString() << "The Output Size value \"320:240 ";
}

void tst_DialogValues::injectedValues()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QString, injected);
    QFETCH(QString, reason);

    // The job's folder is known only once it exists: the profile is rewritten then, before
    // Start, which reads the encoder values anew.
    QByteArray profile = trialProfile();
    JobFixture job(profile);
    QVERIFY2(job.ready(), qPrintable(job.error()));
    QDir().mkpath(job.file(QStringLiteral("x")));
    profile.replace(from, QString::fromUtf8(to).arg(job.file(QString()).chopped(1)).toUtf8());
    QFile file(job.file(QStringLiteral("Profiles/Trial.bpf")));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(profile);
    file.close();

    QVERIFY(job.start());
    const QStringList messages = job.platform().messages();
    QCOMPARE(messages.size(), 1);
    // Refused at Start, naming the setting: the encoder is not even asked.
    QVERIFY2(messages.first().startsWith(reason), qPrintable(messages.first()));
    QCOMPARE(job.platform().messageBoxes().first().caption, QStringLiteral("Output Settings"));
    QCOMPARE(job.starts(true), 0);
    QCOMPARE(job.starts(false), 0);
    QVERIFY(!QFileInfo::exists(job.output()));
    if (!injected.isEmpty())
        QVERIFY(!QFileInfo::exists(job.file(injected)));
    QVERIFY(QDir(job.file(QStringLiteral("temp"))).entryList(QDir::Files).isEmpty());
}

QTEST_MAIN(tst_DialogValues)
#include "tst_dialogvalues.moc"
