// A job touches only what it made, with the real encoder on clips of one colour each (a
// frame's colour tells whose picture it is): files of the user's named as the temporary files
// are in the Temp Folder stay as they were whatever the job's end; a join the encoder refuses
// leaves an earlier output as it was under every overwrite choice; and Stop during a join
// leaves an output that plays.
#include "app/Main.h"
#include "app/StartUp.h"
#include "preferences/Settings.h"
#include "profiles/OutputSettings.h"

#include "Clips.h"
#include "JobWait.h"
#include "ScriptedPlatform.h"
#include "TestProgramDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <optional>

namespace {

// MP3 sound at 96000 Hz in MP4: a pair the encoder refuses before it writes anything.
const QByteArray kRefusedProfile = "[Main]\nType=mp4\n"
                                   "[Video Codec]\nItems=1\nCaption0=mpeg4\nvalue0=mpeg4\nIndex=0\n"
                                   "[Video Size]\nItems=1\nCaption0=160:120\nvalue0=160:120\n"
                                   "Index=0\n"
                                   "[Video Bitrate]\nItems=1\nCaption0=400\nIndex=0\n"
                                   "[Aspect]\nItems=1\nCaption0=autoaspect\nIndex=0\n"
                                   "[Audio Codec]\nItems=1\nCaption0=MP3\nvalue0=mp3\nIndex=0\n"
                                   "[MP3 Encode]\nItems=1\nCaption0=cbr\nvalue0=cbr\nIndex=0\n"
                                   "[VBR Quality]\nItems=1\nCaption0=6\nvalue0=6\nIndex=0\n"
                                   "[ABR CBR Bitrate]\nItems=1\nCaption0=128\nvalue0=128\nIndex=0\n"
                                   "[Audio Bitrate]\nItems=1\nCaption0=128\nIndex=0\n"
                                   "[Sample Rate]\nItems=1\nCaption0=96000\nIndex=0\n"
                                   "[Channels]\nItems=1\nCaption0=2\nvalue0=2\nIndex=0\n";

const QStringList kColours{"red", "green", "blue", "yellow"};

// A started program with the real encoder, the shipped profiles and one that the encoder
// refuses, a Temp Folder "work/" holding the user's own 0.avi, 1.avi and 2.avi, and the
// completion message as the only completion action.
class JobFixture
{
public:
    JobFixture() : dir(TestProgramDir::Encoder::Real, true)
    {
        dir.writeFile(QStringLiteral("Profiles/Refused.bpf"), kRefusedProfile);
        for (const QString& name : userFiles())
            dir.writeFile(QStringLiteral("work/") + name, userContent(name));
        QDir().mkpath(dir.file(QStringLiteral("in")));
        QDir().mkpath(dir.file(QStringLiteral("out")));
        program = std::make_unique<Program>(dir.path(), QStringList(), platform);
        program->show();
        settings().edtTempDir->setText(dir.file(QStringLiteral("work")));
        settings().chkOpenDir->setChecked(false);
        settings().chkExit->setChecked(false);
        settings().chkTurnoff->setChecked(false);
        settings().rdbOverWrite->setChecked(true);
        selectProfile(QStringLiteral("AVI - MPEG-4 Video"));
        w().edtOutputFile->setText(output());
    }

    TMainForm& w() { return *program->MainForm; }
    TSettingForm& settings() { return *program->SettingForm; }

    void selectProfile(const QString& name)
    {
        w().cmbProfile->setCurrentIndex(w().cmbProfile->findText(name));
        w().cmbProfileChange();
        program->opSettingForm->cmbVideoSize->setCurrentIndex(0); // the smallest
    }

    QString output() const { return dir.file(QStringLiteral("out/joined.") + ext()); }
    QString ext() const { return program->globals.OutputExt.mid(1); }

    // Adds a clip of one colour as a row (or, with an empty colour, a file no encoder reads).
    void addClip(const QString& colour, double seconds = 1)
    {
        const QString path =
            dir.file(QStringLiteral("in/%1.mp4").arg(colour.isEmpty() ? "broken" : colour));
        if (colour.isEmpty()) {
            dir.writeFile(path.mid(dir.path().size()), "not a video at all\n");
        } else {
            ClipSpec clip;
            clip.seconds = seconds;
            clip.colour = colour;
            QString error;
            QVERIFY2(makeClip(path, clip, &error), qPrintable(error));
        }
        ltvItemData row;
        row.InputFile = path;
        row.LengthText = QStringLiteral("00:00:0%1").arg(int(seconds));
        row.Status = RowStatus::OK;
        row.BaseName = QFileInfo(path).completeBaseName();
        w().SetTaskRow(w().appendEmptyRow(), rfAll, row);
        w().enableListButtonsIfRows();
    }

    QString status(int row)
    {
        ltvItemData data;
        w().GetTaskRow(row, rfAll, data);
        return data.Status;
    }

    // Presses Start and waits until the job has ended and the window has shown its end.
    [[nodiscard]] bool start()
    {
        QTest::mouseClick(w().tbtnStart, Qt::LeftButton);
        return waitForJobEnd(w());
    }

    static QStringList userFiles() { return {"0.avi", "1.avi", "2.avi"}; }
    static QByteArray userContent(const QString& name)
    {
        return "the user's own video " + name.toUtf8() + "\n";
    }
    // The Temp Folder holds the user's files as they were, and nothing else.
    bool tempFolderAsBefore() const
    {
        const QStringList names =
            QDir(dir.file(QStringLiteral("work")))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        if (names != userFiles())
            return false;
        for (const QString& name : names) {
            if (dir.readFile(QStringLiteral("work/") + name) != userContent(name))
                return false;
        }
        return true;
    }

    ScriptedPlatform platform;
    TestProgramDir dir;
    std::unique_ptr<Program> program;
};

// Calls `act` once `ready` holds: looked at every few milliseconds, from the event loop that
// the running job goes on from, as the user's clicks come.
class When
{
public:
    When(std::function<bool()> ready, std::function<void()> act)
    {
        m_timer.setInterval(5);
        m_timer.callOnTimeout([this, ready = std::move(ready), act = std::move(act)] {
            if (!ready())
                return;
            m_timer.stop();
            m_done = true;
            act();
        });
        m_timer.start();
    }
    bool done() const { return m_done; }

private:
    QTimer m_timer;
    bool m_done = false;
};

// The position the encoder reported last in a chunk of its output, or -1.
double reportedPosition(const QString& chunk)
{
    static const QRegularExpression pos(QStringLiteral("Pos:\\s*([0-9.]+)s"));
    double last = -1;
    for (auto matches = pos.globalMatch(chunk); matches.hasNext();)
        last = matches.next().captured(1).toDouble();
    return last;
}

bool encoderBuilt()
{
    return QFileInfo(TestProgramDir::buildProgramDir() + QStringLiteral("asapi.dll")).isFile();
}

} // namespace

class TestOwnFiles : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        if (!encoderBuilt())
            QSKIP("The encoder is not built (no asapi.dll in the build's program folder).");
    }

    // The user's 0.avi, 1.avi and 2.avi in the Temp Folder after a job that completes, one
    // stopped in its second conversion, and one whose second conversion fails (its input is
    // spoilt after the check before the conversions has passed it).
    void userFilesInTempFolder_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("message");
        QTest::newRow("completed") << "completed"
                                   << "The joining is completed successfully.";
        QTest::newRow("stopped") << "stopped"
                                 << "The Coversion is canceled.";
        QTest::newRow("failed") << "failed"
                                << "Conversion Failed";
    }

    void userFilesInTempFolder()
    {
        QFETCH(QString, end);
        QFETCH(QString, message);
        JobFixture job;
        job.addClip(QStringLiteral("red"));
        job.addClip(QStringLiteral("green"), end == QLatin1String("stopped") ? 3 : 1);
        job.addClip(QStringLiteral("blue"));
        TMainForm& w = job.w();
        When stop(
            [&] {
                return end == QLatin1String("stopped") && w.job() && w.job()->FEncoder &&
                       job.status(1) == RowStatus::Converting;
            },
            [&] { QTest::mouseClick(w.tbtnStop, Qt::LeftButton); });
        When spoil(
            [&] {
                return end == QLatin1String("failed") && job.status(0) == RowStatus::Converting;
            },
            [&] { job.dir.writeFile(QStringLiteral("in/green.mp4"), "not a video at all\n"); });

        QVERIFY(job.start());

        const QList<PlatformCall> boxes = job.platform.messageBoxes();
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].text == message || boxes[0].caption == message,
                 qPrintable(boxes[0].text));
        QVERIFY(job.tempFolderAsBefore());
        if (end == QLatin1String("completed")) {
            QCOMPARE(colourRuns(job.output(), kColours), (QStringList{"red", "green", "blue"}));
        } else {
            QVERIFY(!QFileInfo::exists(job.output()));
        }
    }

    // A join that cannot be done: the file at the output path before the job (with the rename
    // choice the "_1" file that would be overwritten) stays byte for byte, under each choice
    // for an existing output. Settings the output cannot hold are refused by the check before
    // the conversions; a join that fails on its own (a temporary file spoilt meanwhile) is
    // refused by the encoder at the join.
    void refusedJoinKeepsEarlierOutput_data()
    {
        QTest::addColumn<QString>("policy");
        QTest::addColumn<bool>("atJoin");
        for (const bool atJoin : {false, true}) {
            const char* stage = atJoin ? "at the join" : "by the check";
            QTest::addRow("ask, answered yes, %s", stage) << "ask" << atJoin;
            QTest::addRow("overwrite, %s", stage) << "overwrite" << atJoin;
            QTest::addRow("rename, _1 exists, %s", stage) << "rename" << atJoin;
        }
    }

    void refusedJoinKeepsEarlierOutput()
    {
        QFETCH(QString, policy);
        QFETCH(bool, atJoin);
        JobFixture job;
        job.selectProfile(atJoin ? QStringLiteral("MP4 - MPEG-4 Video")
                                 : QStringLiteral("Refused"));
        QCOMPARE(job.ext(), QStringLiteral("mp4"));
        job.w().edtOutputFile->setText(job.output());
        job.addClip(QStringLiteral("red"));
        job.addClip(QStringLiteral("green"));
        TMainForm& w = job.w();
        When spoil(
            [&] {
                return atJoin && job.status(1) == RowStatus::Converting && w.job()->FJobFolder &&
                       QFileInfo::exists(w.job()->FJobFolder->path() + QStringLiteral("0.avi"));
            },
            [&] {
                QFile file(w.job()->FJobFolder->path() + QStringLiteral("0.avi"));
                QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write("no longer a video\n");
            });
        const QByteArray earlier = "the earlier output\n";
        const QByteArray earlierRenamed = "the earlier _1 output\n";
        job.dir.writeFile(QStringLiteral("out/joined.mp4"), earlier);
        job.dir.writeFile(QStringLiteral("out/joined_1.mp4"), earlierRenamed);
        (policy == QLatin1String("ask")      ? job.settings().rdbAsk
         : policy == QLatin1String("rename") ? job.settings().rdbRename
                                             : job.settings().rdbOverWrite)
            ->setChecked(true);
        job.platform.answers = {MsgAnswer::Yes};

        QVERIFY(job.start());

        QStringList captions;
        for (const PlatformCall& box : job.platform.messageBoxes())
            captions << box.caption;
        const QString failure =
            atJoin ? QStringLiteral("Joining Failed") : QStringLiteral("Output Settings");
        QCOMPARE(captions, policy == QLatin1String("ask") ? (QStringList{"File Exists", failure})
                                                          : QStringList{failure});
        QVERIFY2(job.platform.messages().constLast().contains(atJoin ? QLatin1String("0.avi")
                                                                     : QLatin1String("96000")),
                 qPrintable(job.platform.messages().constLast()));
        QVERIFY(spoil.done() == atJoin);
        QCOMPARE(job.dir.readFile(QStringLiteral("out/joined.mp4")), earlier);
        QCOMPARE(job.dir.readFile(QStringLiteral("out/joined_1.mp4")), earlierRenamed);
        QCOMPARE(QDir(job.dir.file(QStringLiteral("out")))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{"joined.mp4", "joined_1.mp4"}));
        QVERIFY(job.tempFolderAsBefore());
    }

    // Stop while the encoder joins into MP4: the encoder is asked to stop and closes the
    // output, which then plays (it has its index) as far as it got.
    void stopDuringMp4Join()
    {
        JobFixture job;
        job.selectProfile(QStringLiteral("MP4 - MPEG-4 Video"));
        job.w().edtOutputFile->setText(job.output());
        job.addClip(QStringLiteral("red"), 3);
        job.addClip(QStringLiteral("green"), 3);
        TMainForm& w = job.w();
        // Once the join's own output (not the last conversion's) reports half a second: a
        // chunk read after the join's encoder was first seen running.
        std::optional<QString> beforeJoin;
        When stop(
            [&] {
                if (!(w.job() && w.job()->FEncoder && job.status(0) == RowStatus::Joining))
                    return false;
                if (!beforeJoin) {
                    beforeJoin = w.job()->FLastChunk;
                    return false;
                }
                return w.job()->FLastChunk != *beforeJoin &&
                       reportedPosition(w.job()->FLastChunk) >= 0.5;
            },
            [&] { QTest::mouseClick(w.tbtnStop, Qt::LeftButton); });

        QVERIFY(job.start());

        QVERIFY(stop.done());
        // What was joined so far plays, under a name of its own; the output's name stays free.
        const QString kept = QFileInfo(job.output()).path() + QStringLiteral("/") +
                             QFileInfo(job.output()).completeBaseName() +
                             QStringLiteral(" (incomplete).") + QFileInfo(job.output()).suffix();
        QCOMPARE(job.platform.messages(),
                 QStringList{QStringLiteral("The Joining is canceled. The part joined so far is "
                                            "kept in \"%1\".")
                                 .arg(kept)});
        QVERIFY(!QFileInfo::exists(job.output()));
        const double duration = probeDuration(kept);
        QVERIFY2(duration > 0, qPrintable(QStringLiteral("%1 s; the encoder ended %2 %3: %4")
                                              .arg(duration)
                                              .arg(int(w.job()->FLastExit.kind))
                                              .arg(w.job()->FLastExit.code)
                                              .arg(w.job()->FLastLines.join(u'|'))));
        QVERIFY(job.tempFolderAsBefore());
    }
};

QTEST_MAIN(TestOwnFiles)
#include "tst_ownfiles.moc"
