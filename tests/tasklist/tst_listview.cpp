// The task list as a user meets it with real clips: the input types of cameras, phones and the
// web (each added and converted by the encoder), the notice for a drop of other files, the
// summary line under the list, the pictures of the rows and their cache, and the sort by
// recording time.
#include "Clips.h"
#include "ScriptedPlatform.h"
#include "TestProgramDir.h"
#include "app/Main.h"
#include "app/StartUp.h"
#include "profiles/OutputSettings.h"
#include "tasklist/RecordingTime.h"
#include "tasklist/RowDisplay.h"
#include "tasklist/TaskListView.h"
#include "tasklist/TaskSummary.h"
#include "tasklist/Thumbnails.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTreeWidget>

namespace {

QStringList rowPaths(const TMainForm& w)
{
    QStringList paths;
    for (int i = 0; i < w.rowCount(); ++i) {
        ltvItemData row;
        w.GetTaskRow(i, rfInputFile, row);
        paths << row.InputFile;
    }
    return paths;
}

// A main window on a program folder of its own (with the shipped profiles), shown.
struct Session
{
    ScriptedPlatform platform;
    TestProgramDir dir{TestProgramDir::Encoder::None, true};
    Program program{dir.path(), {}, platform};
    TMainForm& w = *program.MainForm;
    TaskListView& list = *TaskListView::of(w.ltvTask);

    Session() { program.show(); }
};

} // namespace

class TestListView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_clips.isValid());
        QVERIFY(m_cache.isValid());
        // The pictures go to a cache folder of this test's own.
        qputenv("XDG_CACHE_HOME", m_cache.path().toUtf8());
    }

    void inputTypes_data()
    {
        QTest::addColumn<QString>("ext");
        for (const char* ext :
             {"mkv", "webm", "m4v", "mts", "m2ts", "ts", "3gp", "3g2", "flv", "ogv", "dv"})
            QTest::newRow(ext) << QString::fromLatin1(ext);
    }
    // Each type is added by a drop (as by a folder, the dialog and the command line, which
    // share the extension list) and the encoder converts it as a job's first stage does.
    void inputTypes()
    {
        QFETCH(QString, ext);
        const QString clip = m_clips.filePath(QStringLiteral("Clip.") + ext.toUpper());
        QString error;
        QVERIFY2(makeClip(clip, {}, &error), qPrintable(error));

        Session s;
        s.w.WMDropFiles({clip});
        QCOMPARE(rowPaths(s.w), QStringList{clip});
        ltvItemData row;
        s.w.GetTaskRow(0, rfAll, row);
        QVERIFY2(row.Duration >= 0.9 && row.Duration <= 1.3, qPrintable(row.LengthText));
        QVERIFY2(row.SizeText.contains(QRegularExpression("^\\d+x\\d+$")),
                 qPrintable(row.SizeText));
        QVERIFY(s.platform.calls.isEmpty());

        const QString out = m_clips.filePath(ext + QStringLiteral(".avi"));
        QProcess encoder;
        encoder.setStandardInputFile(QProcess::nullDevice());
        encoder.start(TestProgramDir::buildProgramDir() + QStringLiteral("asapi.dll"),
                      {clip, "-o", out, "-oac", "mp3lame", "-ovc", "lavc", "-ofps", "30", "-vf",
                       "scale=320:240"});
        QVERIFY(encoder.waitForFinished(120000));
        QVERIFY2(encoder.exitStatus() == QProcess::NormalExit && encoder.exitCode() == 0,
                 encoder.readAllStandardError().constData());
        const double seconds = probeDuration(out);
        QVERIFY2(seconds >= 0.8 && seconds <= 1.4, qPrintable(QString::number(seconds)));
    }

    // Files a drop skips for their type are named in one notice after the drop.
    void dropOfOtherFiles()
    {
        const QString mkv = m_clips.filePath("drop/a.mkv");
        QDir().mkpath(m_clips.filePath("drop"));
        QVERIFY(makeClip(mkv));
        const QString text = m_clips.filePath("drop/notes.txt");
        QFile f(text);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a video");
        f.close();

        Session s;
        s.w.WMDropFiles({text, mkv});
        QCOMPARE(rowPaths(s.w), QStringList{mkv});
        QCOMPARE(s.platform.messageBoxes().size(), 1);
        QVERIFY2(s.platform.messages().constFirst().contains(text),
                 qPrintable(s.platform.messages().constFirst()));
        QVERIFY(!s.platform.messages().constFirst().contains(mkv));
    }

    // A folder's files of other types are named in the add's one notice; hidden ones are not.
    void folderOfOtherFiles()
    {
        const QString d = m_clips.filePath("mixed");
        QDir().mkpath(d);
        QVERIFY(makeClip(d + "/clip10.mkv"));
        QVERIFY(makeClip(d + "/Clip2.flv"));
        for (const char* name : {"/notes.txt", "/.hidden.txt", "/clip10.srt"}) {
            QFile f(d + QLatin1String(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        Session s;
        s.w.AddTaskFolder(d);
        QCOMPARE(rowPaths(s.w), QStringList({d + "/Clip2.flv", d + "/clip10.mkv"}));
        QCOMPARE(s.platform.messageBoxes().size(), 1);
        const QString notice = s.platform.messages().constFirst();
        QVERIFY2(notice.contains(QStringLiteral("2 files")) && notice.contains(d + "/clip10.srt"),
                 qPrintable(notice));
    }

    // Three clips of known length: the line under the list counts them, adds their lengths and
    // gives the output's size at the profile's bitrates.
    void summaryLine()
    {
        QStringList clips;
        for (int seconds : {1, 2, 3}) {
            const QString clip = m_clips.filePath(QStringLiteral("sum%1.mp4").arg(seconds));
            QVERIFY(makeClip(clip, {double(seconds)}));
            clips << clip;
        }
        Session s;
        auto* label = s.w.findChild<TaskSummaryLabel*>(QStringLiteral("labTaskSummary"));
        QVERIFY(label);
        QVERIFY(label->isHidden()); // nothing to sum up yet
        s.w.WMDropFiles(clips);
        QCOMPARE(s.w.rowCount(), 3);
        const OutputChoices choices = s.w.opSettingForm->choices();
        const OutputRate rate = outputRateFor(choices, s.w.profilePath());
        QVERIFY2(rate.kbps > 0, qPrintable(s.w.profilePath() + " " + choices.vbitrate + " " +
                                           choices.acodecText + " " + choices.abitrate));
        double total = 0;
        for (int i = 0; i < 3; ++i) {
            ltvItemData row;
            s.w.GetTaskRow(i, rfLength, row);
            total += row.Duration;
        }
        QVERIFY2(total >= 5.9 && total <= 6.3, qPrintable(QString::number(total)));
        const QString expected = taskSummaryText(3, total, expectedOutputBytes(total, rate, 0));
        QVERIFY(expected.startsWith(QStringLiteral("3 videos, 00:00:0")));
        QVERIFY(expected.contains(QStringLiteral(", output about ")));
        QTRY_COMPARE(label->text(), expected);
        QVERIFY(label->isVisible());

        // Another profile, another size; an emptied list hides the line.
        const QString before = label->text();
        const int other = s.w.cmbProfile->currentIndex() == 0 ? 1 : 0;
        s.w.cmbProfile->setCurrentIndex(other);
        s.w.cmbProfileChange();
        const OutputRate otherRate = outputRateFor(s.w.opSettingForm->choices(), s.w.profilePath());
        QTRY_COMPARE(label->text(),
                     taskSummaryText(3, total, expectedOutputBytes(total, otherRate, 0)));
        if (otherRate.kbps != rate.kbps)
            QVERIFY(label->text() != before);

        // A profile that joins without re-encoding: about the inputs' sizes together.
        const int copy = s.w.cmbProfile->findText(QStringLiteral("MKV - Same as the videos"),
                                                  Qt::MatchStartsWith);
        QVERIFY(copy >= 0);
        s.w.cmbProfile->setCurrentIndex(copy);
        s.w.cmbProfileChange();
        qint64 inputs = 0;
        for (const QString& clip : clips)
            inputs += QFileInfo(clip).size();
        QTRY_COMPARE(label->text(), taskSummaryText(3, total, inputs));

        s.w.tbtnClearClick();
        QTRY_VERIFY(label->isHidden());
    }

    // A row's picture is made in the background after the add, kept in the cache under the
    // video's path, size and time, and found there at once by the next start.
    void pictures()
    {
        const QString clip = m_clips.filePath("picture.mp4");
        QVERIFY(makeClip(clip, {4.0, 320, 180}));
        // A cache of this case's own: the other cases' pictures are not in it.
        qputenv("XDG_CACHE_HOME", (m_cache.path() + QStringLiteral("/pictures")).toUtf8());
        const QString folder = thumbnailCacheFolder();
        QVERIFY(folder.startsWith(m_cache.path()));
        {
            Session s;
            s.w.WMDropFiles({clip});
            QCOMPARE(s.w.rowCount(), 1);
            QTRY_VERIFY_WITH_TIMEOUT(!s.list.thumbnails().pictureFile(clip).isEmpty(), 30000);
            const QFileInfo info(clip);
            const QString file =
                folder + thumbnailKey(info.absoluteFilePath(), info.size(), info.lastModified()) +
                QStringLiteral(".jpg");
            QCOMPARE(s.list.thumbnails().pictureFile(clip), file);
            QImage picture(file);
            QVERIFY(!picture.isNull());
            QVERIFY(picture.width() <= ThumbnailFileWidth &&
                    picture.height() <= ThumbnailFileHeight);
            QCOMPARE(picture.width(), ThumbnailFileWidth); // 16:9 fills the width
            // Only pictures in the cache folder: no half-written file is left.
            QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QFileInfo(file).fileName()});
            // The row draws it.
            auto* delegate = qobject_cast<RowDelegate*>(s.w.ltvTask->itemDelegate());
            QVERIFY(delegate);
            s.w.ltvTask->viewport()->repaint();
            QCOMPARE(delegate->decodedCount(), 1);
        }
        {
            Session s;
            s.w.WMDropFiles({clip});
            // Found in the cache: no FFmpeg run.
            QTRY_VERIFY_WITH_TIMEOUT(!s.list.thumbnails().pictureFile(clip).isEmpty(), 5000);
            QCOMPARE(s.list.thumbnails().runningCount(), 0);
        }
    }

    // A video without pictures (sound only) gets none and is not tried again.
    void soundOnlyHasNoPicture()
    {
        const QString clip = m_clips.filePath("sound.mp4");
        QVERIFY(makeClip(clip, {1, 160, 120, 25, false, true}));
        Session s;
        s.w.WMDropFiles({clip});
        QCOMPARE(s.w.rowCount(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(s.list.thumbnails().isIdle(), 30000);
        QVERIFY(s.list.thumbnails().pictureFile(clip).isEmpty());
    }

    void recordingTimes()
    {
        const QString tagged = m_clips.filePath("times/b-tagged.mp4");
        const QString untagged = m_clips.filePath("times/a-untagged.avi");
        const QString later = m_clips.filePath("times/c-tagged.mkv");
        QDir().mkpath(m_clips.filePath("times"));
        ClipSpec recipe;
        recipe.creationTime = QStringLiteral("2021-03-04T05:06:07Z");
        QVERIFY(makeClip(tagged, recipe));
        recipe.creationTime = QStringLiteral("2023-01-01T00:00:00Z");
        QVERIFY(makeClip(later, recipe));
        QVERIFY(makeClip(untagged));
        const QDateTime modified(QDate(2022, 6, 1), QTime(12, 0), QTimeZone::utc());
        {
            QFile f(untagged);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(modified, QFileDevice::FileModificationTime));
        }
        QCOMPARE(
            readRecordingTime(tagged).toMSecsSinceEpoch(),
            QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7), QTimeZone::utc()).toMSecsSinceEpoch());
        QCOMPARE(readRecordingTime(untagged).toMSecsSinceEpoch(), modified.toMSecsSinceEpoch());

        // Through the menu: by time the tagged 2021 clip comes first, then the untagged one
        // of 2022, then 2023; by name a, b, c. Ctrl+Z takes a sort back.
        Session s;
        s.w.WMDropFiles({later, untagged, tagged});
        QCOMPARE(rowPaths(s.w), QStringList({later, untagged, tagged}));
        s.w.ppmTaskPopup();
        s.w.ppmTask->findChild<QAction*>(QStringLiteral("SortByTime1"))->trigger();
        QCOMPARE(rowPaths(s.w), QStringList({tagged, untagged, later}));
        s.w.ppmTask->findChild<QAction*>(QStringLiteral("SortByName1"))->trigger();
        QCOMPARE(rowPaths(s.w), QStringList({untagged, tagged, later}));
        QTest::keyClick(s.w.ltvTask, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(rowPaths(s.w), QStringList({tagged, untagged, later}));
        QTest::keyClick(s.w.ltvTask, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(rowPaths(s.w), QStringList({later, untagged, tagged}));
    }

    // During a job: the running row is highlighted with its percentage; after it, rows left
    // waiting say so no longer.
    void rowStatusDuringJob()
    {
        Session s;
        for (const char* name : {"/v/a.mp4", "/v/b.mp4", "/v/c.mp4"}) {
            ltvItemData row;
            row.InputFile = QString::fromLatin1(name);
            row.LengthText = QStringLiteral("00:00:01");
            row.Status = RowStatus::OK;
            s.w.SetTaskRow(s.w.appendEmptyRow(), rfAll, row);
        }
        showRowProgress(s.w.ltvTask, 1, 42);
        QTreeWidgetItem* second = s.w.ltvTask->topLevelItem(1);
        QCOMPARE(second->data(3, RowPercentRole).toInt(), 42);
        QVERIFY(second->font(0).bold());
        QVERIFY(second->data(0, Qt::BackgroundRole).isValid());
        showActiveRowProgress(s.w.ltvTask, 43);
        QCOMPARE(second->data(3, RowPercentRole).toInt(), 43);
        showRowProgress(s.w.ltvTask, 2, 5);
        QVERIFY(!second->font(0).bold());
        QVERIFY(!second->data(3, RowPercentRole).isValid());
        QVERIFY(s.w.ltvTask->topLevelItem(2)->font(0).bold());
        clearRowProgress(s.w.ltvTask);
        QVERIFY(!s.w.ltvTask->topLevelItem(2)->font(0).bold());
        showActiveRowProgress(s.w.ltvTask, 50); // no row highlighted: nothing changes
        for (int i = 0; i < 3; ++i)
            QVERIFY(!s.w.ltvTask->topLevelItem(i)->data(3, RowPercentRole).isValid());

        s.w.ltvTask->topLevelItem(0)->setText(3, RowStatus::WaitingForJoining);
        s.w.ltvTask->topLevelItem(1)->setText(3, RowStatus::Stop);
        QCOMPARE(resetWaitingRows(s.w.ltvTask), 1);
        ltvItemData row;
        s.w.GetTaskRow(0, rfStatus, row);
        QCOMPARE(row.Status, RowStatus::OK);
        s.w.GetTaskRow(1, rfStatus, row);
        QCOMPARE(row.Status, RowStatus::Stop);
    }

private:
    QTemporaryDir m_clips;
    QTemporaryDir m_cache;
};

QTEST_MAIN(TestListView)
#include "tst_listview.moc"
