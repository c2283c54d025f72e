// Adding inputs to the task list on the real main window: the open dialog, Add Directory,
// drops, the command line, the "Already Listed" question, unreadable files and the enabling
// rule. Clips are made by FFmpeg at test time; the desktop is the scripted platform.
#include "Clips.h"
#include "ScriptedPlatform.h"
#include "TestProgramDir.h"
#include "app/Main.h"
#include "app/StartUp.h"
#include "tasklist/InputRules.h"

#include <QAction>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads only the input-file field of each row (rfInputFile), in list order, so a case can compare
// the whole list against one QStringList; an empty list gives an empty QStringList.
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

// Fetches every field of one row (rfAll); the index goes straight to GetTaskRow, so callers keep
// it below rowCount().
ltvItemData rowAt(const TMainForm& w, int index)
{
    ltvItemData row;
    w.GetTaskRow(index, rfAll, row);
    return row;
}

// The five buttons that the enabling rule switches together; the two helpers below test them as
// one set.
QList<QToolButton*> listButtons(const TMainForm& w)
{
    return {w.tbtnUp, w.tbtnDown, w.tbtnRemove, w.tbtnClear, w.tbtnStart};
}

// True only when none of the five is disabled; the first disabled button ends the loop with false.
bool allListButtonsEnabled(const TMainForm& w)
{
    for (QToolButton* b : listButtons(w)) {
        if (!b->isEnabled())
            return false;
    }
    return true;
}

// Returns true at the first enabled button, so false means all five are off, the state the window
// shows for an empty list.
bool anyListButtonEnabled(const TMainForm& w)
{
    for (QToolButton* b : listButtons(w)) {
        if (b->isEnabled())
            return true;
    }
    return false;
}

void writeFile(const QString& path, const QByteArray& content)
{
    // The parent folders are made first, so a case can write into a folder that does not exist
    // yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A failing QVERIFY2 here records the failure with the path and returns from this helper only;
    // the calling case goes on and fails later on its own checks.
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(content);
}

} // namespace

class TestAdding : public QObject
{
    Q_OBJECT

private:
    // Holds the generated clips and the folders of every case; the folder and all files in it are
    // removed when the test object is destroyed.
    QTemporaryDir m_clips;
    QString m_video;  // 1 s, 160x120, with sound
    QString m_sound;  // 1 s, sound only
    QString m_minute; // 60 s at 640x480, one frame a second

    // A new folder in the clip folder for one case.
    QString folder(const QString& name)
    {
        // mkpath also returns normally when the folder already exists, so two calls with one name
        // share the same folder.
        const QString path = m_clips.filePath(name);
        QDir().mkpath(path);
        return path;
    }
    // A copy of a clip under a new path (MediaInfo reads the content, not the extension).
    QString place(const QString& path, const QString& from = {})
    {
        // The old file is removed first because QFile::copy does not overwrite an existing file;
        // without this, placing a clip twice at one path would fail and keep the old content.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile::remove(path);
        // With no source given the 1 s video clip is copied. A failed copy only warns, so the case
        // sees it later as a missing row or a failed probe.
        if (!QFile::copy(from.isEmpty() ? m_video : from, path))
            qWarning("could not copy to %s", qPrintable(path));
        return path;
    }
    // A folder holding b.avi, A.mpg and c.MOV, plus what a scan must leave out.
    QString sampleFolder(const QString& name)
    {
        // The supported names differ in letter case of name and extension, so the expected order
        // A.mpg, b.avi, c.MOV shows both a case-blind sort and a case-blind extension match; the
        // hidden files, sub/ and the folder named sub.avi are the entries a scan must not add.
        const QString dir = folder(name);
        place(dir + "/b.avi");
        place(dir + "/A.mpg");
        place(dir + "/c.MOV");
        place(dir + "/.hidden.avi");
        writeFile(dir + "/.hidden.txt", "notes");
        place(dir + "/sub/inner.avi");
        place(dir + "/sub.avi/inner.avi");
        return dir;
    }
    QStringList unreadableFiles(const QString& dir)
    {
        // An empty file with a supported extension: it passes the extension check but holds no
        // media to probe.
        writeFile(dir + "/empty.avi", QByteArray());
        // 32 KiB of pseudo-random bytes, so the file has content but no readable container.
        QByteArray noise(32 * 1024, '\0');
        // A fixed seed makes the noise, and so the probe's result, the same on each run; each byte
        // is the low 8 bits of the state after three shift-and-xor steps.
        quint32 x = 2463534242u;
        for (char& c : noise) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = char(x);
        }
        writeFile(dir + "/random.avi", noise);
        // Returned in this order, so cases use bad[0] for the empty file and bad[1] for the noise.
        return {dir + "/empty.avi", dir + "/random.avi"};
    }

private slots:
    void initTestCase()
    {
        // Runs once before all cases; a failure here stops the whole test with the error text that
        // makeClip reports.
        QVERIFY(m_clips.isValid());
        m_video = m_clips.filePath("video.avi");
        m_sound = m_clips.filePath("sound.mp4");
        m_minute = m_clips.filePath("minute.avi");
        QString error;
        QVERIFY2(makeClip(m_video, {}, &error), qPrintable(error));
        QVERIFY2(makeClip(m_sound, {1, 160, 120, 25, false, true}, &error), qPrintable(error));
        QVERIFY2(makeClip(m_minute, {60, 640, 480, 1, true, false}, &error), qPrintable(error));
    }

    void startWithoutArguments()
    {
        ScriptedPlatform platform;
        TestProgramDir dir;
        Program program(dir.path(), {}, platform);
        program.show();
        TMainForm& w = *program.MainForm;
        // The starting state the other cases build on: no rows, the welcome panel visible and all
        // five list buttons off.
        QCOMPARE(w.rowCount(), 0);
        QVERIFY(!w.panltvTask->isHidden());
        QVERIFY(!anyListButtonEnabled(w));
        QCOMPARE(w.InputExtensions, defaultInputExtensions());
        // Each default extension written as "*.ext;", the last one also ending in ";".
        QCOMPARE(w.InputMask, QStringLiteral("*.avi;*.mpg;*.mpeg;*.mp4;*.wmv;*.mov;*.vob;*.asf;"
                                             "*.mkv;*.webm;*.m4v;*.mts;*.m2ts;*.ts;*.3gp;*.3g2;"
                                             "*.flv;*.ogv;*.dv;"));
        QCOMPARE(w.OpenDialog1.filter, openDialogFilterOf(defaultInputExtensions()));
        QCOMPARE(w.OpenDialog1.filterIndex, 1);
        // The window itself takes drops even when the list is empty.
        QVERIFY(w.acceptDrops());
        // Start-up without inputs asks no question and shows no dialog or notice.
        QCOMPARE(platform.calls.size(), 0);
    }

    void probeTexts()
    {
        ScriptedPlatform platform;
        TestProgramDir dir;
        Program program(dir.path(), {}, platform);
        TMainForm& w = *program.MainForm;
        // ProbeMedia keeps its results in the window's FLast fields; the 60 s clip gives
        // "00:01:00" as hours, minutes and seconds.
        QVERIFY(w.ProbeMedia(m_minute));
        QCOMPARE(w.FLastLengthText, QStringLiteral("00:01:00"));
        QCOMPARE(w.FLastSizeText, QStringLiteral("640x480"));
        QVERIFY(w.ProbeMedia(m_sound));
        // A file without picture still probes as true, with a bare "x" as its size text.
        QCOMPARE(w.FLastSizeText, QStringLiteral("x"));
        // A missing file returns false and leaves the length text empty, so nothing of the
        // previous probe is left behind.
        QVERIFY(!w.ProbeMedia(m_clips.filePath("missing.avi")));
        QCOMPARE(w.FLastLengthText, QString());
    }

    void commandLineFileThenFolder()
    {
        const QString file = place(m_clips.filePath("cmd1/first.avi"));
        const QString dirPath = sampleFolder("cmd1/folder");
        ScriptedPlatform platform;
        TestProgramDir dir;
        // Command-line arguments are taken in order: the file, then the folder's supported files
        // in case-blind name order.
        Program program(dir.path(), {file, dirPath}, platform);
        program.show();
        TMainForm& w = *program.MainForm;
        QCOMPARE(rowPaths(w),
                 QStringList({file, dirPath + "/A.mpg", dirPath + "/b.avi", dirPath + "/c.MOV"}));
        QVERIFY(allListButtonsEnabled(w));
        // Once rows exist the welcome panel is hidden.
        QVERIFY(w.panltvTask->isHidden());
        QCOMPARE(platform.calls.size(), 0);

        // Row 1 is the folder's A.mpg, a copy of the 1 s 160x120 clip; the duration range allows
        // for rounding in the container, and the length text is printed when it fails.
        const ltvItemData row = rowAt(w, 1);
        QCOMPARE(row.SizeText, QStringLiteral("160x120"));
        QVERIFY2(row.Duration >= 0.9 && row.Duration <= 1.3, qPrintable(row.LengthText));
        QCOMPARE(row.Status, QStringLiteral("OK"));
        QCOMPARE(row.BaseName, QStringLiteral("A"));
        // The six reserved fields stay empty after an add.
        for (const QString* reserved : {&row.Reserved4, &row.Reserved5, &row.Reserved6,
                                        &row.Reserved7, &row.Reserved8, &row.Reserved9})
            QVERIFY(reserved->isEmpty());
        // The tree shows the length in column 1, the size in column 2 and the status in column 3,
        // the same texts as the row data.
        QCOMPARE(w.ltvTask->topLevelItem(1)->text(1), row.LengthText);
        QCOMPARE(w.ltvTask->topLevelItem(1)->text(2), QStringLiteral("160x120"));
        QCOMPARE(w.ltvTask->topLevelItem(1)->text(3), QStringLiteral("OK"));
    }

    void commandLineListFile()
    {
        const QString a = place(m_clips.filePath("list/a.avi"));
        const QString b = place(m_clips.filePath("list/b.wmv"));
        const QString dirPath = sampleFolder("list/folder");
        const QString extra = place(m_clips.filePath("list/extra.avi"));
        writeFile(m_clips.filePath("list/notes.txt"), "x");
        // The mixed-case ".TmP" suffix shows that the list file is recognised without regard to
        // case.
        const QString list = m_clips.filePath("list/Paths.TmP");
        // CRLF lines: a listed file, a missing file, a text file, a blank line, a folder and
        // another file; the missing, text and blank lines must be skipped without any notice.
        const QByteArray content =
            (b + "\r\n" + m_clips.filePath("list/missing.avi") + "\r\n" +
             m_clips.filePath("list/notes.txt") + "\r\n\r\n" + dirPath + "\r\n" + a + "\r\n")
                .toUtf8();
        writeFile(list, content);

        ScriptedPlatform platform;
        TestProgramDir dir;
        Program program(dir.path(), {list, extra}, platform);
        TMainForm& w = *program.MainForm;
        // The listed folder's files come in the list's place, and extra.avi, given after the list
        // file on the command line, is not added.
        QCOMPARE(rowPaths(w),
                 QStringList({b, dirPath + "/A.mpg", dirPath + "/b.avi", dirPath + "/c.MOV", a}));
        QCOMPARE(platform.calls.size(), 0);
        QFile read(list);
        QVERIFY(read.open(QIODevice::ReadOnly));
        // Read back byte for byte: the program reads the list file but neither deletes nor
        // rewrites it.
        QCOMPARE(read.readAll(), content);
    }

    void commandLineSkipsSilently()
    {
        const QString dirPath = folder("skip");
        writeFile(dirPath + "/notes.txt", "x");
        writeFile(dirPath + "/clip.srt", "x");
        ScriptedPlatform platform;
        TestProgramDir dir;
        // A text file, a missing file, a subtitle file and an empty argument: each is dropped
        // without a notice at start-up.
        Program program(
            dir.path(),
            {dirPath + "/notes.txt", dirPath + "/missing.avi", dirPath + "/clip.srt", ""},
            platform);
        program.show();
        TMainForm& w = *program.MainForm;
        QCOMPARE(w.rowCount(), 0);
        QVERIFY(!anyListButtonEnabled(w));
        QVERIFY(!w.panltvTask->isHidden());
        QCOMPARE(platform.calls.size(), 0);
    }

    void commandLineSameFileTwice()
    {
        const QString file = place(m_clips.filePath("twice/clip.avi"));
        ScriptedPlatform platform;
        // Starts true so the check below fails if no platform call comes at all.
        bool shownWhenAsked = true;
        platform.onCall = [&](const PlatformCall& call) {
            // Records at each platform call whether the owning window was visible; the last call's
            // value is the one checked.
            shownWhenAsked = call.owner && call.owner->isVisible();
        };
        TestProgramDir dir;
        // The same path twice on the command line brings one "Already Listed" question during
        // start-up.
        Program program(dir.path(), {file, file}, platform);
        TMainForm& w = *program.MainForm;
        QCOMPARE(platform.messageBoxes().size(), 1);
        QCOMPARE(platform.messageBoxes().first().caption, QStringLiteral("Already Listed"));
        // The question came before program.show(), so its owner window was not yet visible.
        QVERIFY(!shownWhenAsked);
        QCOMPARE(w.rowCount(), 1); // answered No
        // Shown only after the checks, so the question above is known to come during construction.
        program.show();
    }

    void alreadyListed()
    {
        const QString file = place(m_clips.filePath("dup/Clip.avi"));
        const QString otherCase = place(m_clips.filePath("dup/clip.avi"));
        ScriptedPlatform platform;
        TestProgramDir dir;
        Program program(dir.path(), {}, platform);
        program.show();
        TMainForm& w = *program.MainForm;

        // One scripted dialog answer is used per opening and one message answer per question, both
        // in order: the first pick asks nothing, then Yes, No, no question for the other letter
        // case, and Yes.
        platform.openAnswers = {{file}, {file}, {file}, {otherCase}, {file}};
        platform.answers = {MsgAnswer::Yes, MsgAnswer::No, MsgAnswer::Yes};
        QTest::mouseClick(w.tbtnAddFile, Qt::LeftButton);
        QCOMPARE(w.rowCount(), 1);
        // The first add of a path asks nothing, so the first answer is still unused.
        QCOMPARE(platform.messageBoxes().size(), 0);

        // Yes adds a second row with the same path.
        QTest::mouseClick(w.tbtnAddFile, Qt::LeftButton);
        QCOMPARE(rowPaths(w), QStringList({file, file}));
        QCOMPARE(platform.messageBoxes().size(), 1);
        const PlatformCall question = platform.messageBoxes().first();
        QCOMPARE(question.caption, QStringLiteral("Already Listed"));
        QCOMPARE(question.text, QStringLiteral("This file has been added to the Task List "
                                               "already. Are you sure to add it again?"));
        QCOMPARE(question.icon, MsgIcon::Question);
        QCOMPARE(question.buttons, MsgButtons::YesNo);
        // The question is owned by the main window.
        QCOMPARE(question.owner, &w);

        // No leaves the list as it was.
        QTest::mouseClick(w.tbtnAddFile, Qt::LeftButton);
        QCOMPARE(rowPaths(w), QStringList({file, file}));
        QCOMPARE(platform.messageBoxes().size(), 2);

        // A path differing in letter case is another path: no question.
        QTest::mouseClick(w.tbtnAddFile, Qt::LeftButton);
        QCOMPARE(rowPaths(w), QStringList({file, file, otherCase}));
        QCOMPARE(platform.messageBoxes().size(), 2);

        // Listed twice already: one question all the same.
        QTest::mouseClick(w.tbtnAddFile, Qt::LeftButton);
        QCOMPARE(rowPaths(w), QStringList({file, file, otherCase, file}));
        // Three questions in all, one per add of an already listed path, however often it is
        // listed.
        QCOMPARE(platform.messageBoxes().size(), 3);
    }

    void openDialog()
    {
        const QString one = place(m_clips.filePath("dialog/one.avi"));
        const QString two = place(m_clips.filePath("dialog/two.mpg"));
        const QString three = place(m_clips.filePath("dialog/three.mov"));
        const QString flv = place(m_clips.filePath("dialog/clip.flv"));
        const QString plain = place(m_clips.filePath("dialog/noextension"));
        ScriptedPlatform platform;
        TestProgramDir dir;
        Program program(dir.path(), {}, platform);
        program.show();
        TMainForm& w = *program.MainForm;

        // Several chosen: in natural order of their names, whatever the dialog's order.
        platform.openAnswers = {{two, three, one}};
        QTest::mouseClick(w.tbtnAddFile, Qt::LeftButton);
        QCOMPARE(rowPaths(w), QStringList({one, three, two}));
        QCOMPARE(platform.count(PlatformCall::OpenDialog), 1);
        // The first recorded call is the dialog, as no other platform call has come before it.
        const PlatformCall call = platform.calls.first();
        QCOMPARE(call.owner, &w);
        QCOMPARE(call.dialog.filter, openDialogFilterOf(defaultInputExtensions()));
        QCOMPARE(call.dialog.filterIndex, 1);
        QVERIFY(w.panltvTask->isHidden());
        QVERIFY(allListButtonsEnabled(w));

        // Through "All Files" anything goes: no extension check.
        platform.openAnswers = {{flv, plain}};
        // The popup's Add Files action opens the same dialog as the button and uses the next
        // scripted answer.
        w.AddFiles1->trigger();
        // mid(3) skips the three rows from the first pick.
        QCOMPARE(rowPaths(w).mid(3), QStringList({flv, plain}));
        // The base name is the file name without its extension; a name without one stays whole.
        QCOMPARE(rowAt(w, 3).BaseName, QStringLiteral("clip"));
        QCOMPARE(rowAt(w, 4).BaseName, QStringLiteral("noextension"));
        QCOMPARE(platform.messageBoxes().size(), 0);
    }

    void enablingRuleAfterCancelledDialog()
    {
        ScriptedPlatform platform;
        TestProgramDir dir;
        Program program(dir.path(), {}, platform);
        program.show();
        TMainForm& w = *program.MainForm;

        // Cancelled on an empty list: nothing changes.
        QTest::mouseClick(w.tbtnAddFile, Qt::LeftButton);
        QTest::mouseClick(w.tbtnAddDir, Qt::LeftButton);
        QCOMPARE(w.rowCount(), 0);
        QVERIFY(!anyListButtonEnabled(w));
        QVERIFY(!w.panltvTask->isHidden());

        // With rows, a cancelled dialog still enables the five list buttons.
        w.AddTaskFile(place(m_clips.filePath("enable/clip.avi")));
        // The buttons are switched off by hand so the checks see the cancelled dialog switch them
        // on, not a state left from the add.
        for (QToolButton* b : listButtons(w))
            b->setEnabled(false);
        QTest::mouseClick(w.tbtnAddFile, Qt::LeftButton);
        QVERIFY(allListButtonsEnabled(w));
        for (QToolButton* b : listButtons(w))
            b->setEnabled(false);
        w.AddDirectorys1->trigger();
        QVERIFY(allListButtonsEnabled(w));
        QCOMPARE(w.rowCount(), 1);
        // Two of each: one before the row was added and one after.
        QCOMPARE(platform.count(PlatformCall::OpenDialog), 2);
        QCOMPARE(platform.count(PlatformCall::FolderPicker), 2);
        QCOMPARE(platform.messageBoxes().size(), 0);
    }

    void addDirectory()
    {
        const QString dirPath = sampleFolder("adddir");
        ScriptedPlatform platform;
        TestProgramDir dir;
        Program program(dir.path(), {}, platform);
        program.show();
        TMainForm& w = *program.MainForm;

        // Cancelled: the focus still goes to the task list.
        w.edtOutputFile->setFocus();
        QCOMPARE(w.focusWidget(), w.edtOutputFile);
        QTest::mouseClick(w.tbtnAddDir, Qt::LeftButton);
        QCOMPARE(w.focusWidget(), w.ltvTask);
        // The cancelled picker is the first platform call of this case.
        const PlatformCall picker = platform.calls.first();
        QCOMPARE(picker.kind, PlatformCall::FolderPicker);
        QCOMPARE(picker.text, QStringLiteral("Add a directory to the Task List"));
        QCOMPARE(picker.owner, &w);

        // The folder's supported files, by name without regard to case; subfolders (even
        // one named "sub.avi") and hidden files are left out.
        platform.folderAnswers = {dirPath};
        w.edtOutputFile->setFocus();
        QTest::mouseClick(w.tbtnAddDir, Qt::LeftButton);
        QCOMPARE(rowPaths(w),
                 QStringList({dirPath + "/A.mpg", dirPath + "/b.avi", dirPath + "/c.MOV"}));
        QCOMPARE(w.focusWidget(), w.ltvTask);
        QVERIFY(allListButtonsEnabled(w));

        // A folder given with its trailing "/" gives the same paths.
        w.ltvTask->clear();
        // A trailing "/" must not give doubled separators in the paths.
        platform.folderAnswers = {dirPath + "/"};
        QTest::mouseClick(w.tbtnAddDir, Qt::LeftButton);
        QCOMPARE(rowPaths(w),
                 QStringList({dirPath + "/A.mpg", dirPath + "/b.avi", dirPath + "/c.MOV"}));
        QCOMPARE(platform.messageBoxes().size(), 0);
    }

    void folderPumpsMessages()
    {
        const QString dirPath = sampleFolder("pump");
        ScriptedPlatform platform;
        TestProgramDir dir;
        Program program(dir.path(), {}, platform);
        program.show();
        TMainForm& w = *program.MainForm;
        QList<int> rowsSeen;
        QTimer timer;
        // A zero-interval timer fires each time the event loop runs; the case itself never enters
        // the loop, so any firing shows AddTaskFolder processing events while it adds.
        timer.setInterval(0);
        connect(&timer, &QTimer::timeout, this, [&] { rowsSeen << w.rowCount(); });
        timer.start();
        // Three files in the sample folder: a count of 0 is seen before the first add, 1 and 2
        // between adds.
        w.AddTaskFolder(dirPath);
        timer.stop();
        // The timer ran before each file: the window is served throughout.
        QVERIFY(rowsSeen.size() >= 3);
        QCOMPARE(rowsSeen.first(), 0);
        QVERIFY(rowsSeen.contains(1));
        QVERIFY(rowsSeen.contains(2));
        QCOMPARE(w.rowCount(), 3);
        QVERIFY(w.ltvTask->updatesEnabled()); // the list paints again afterwards
    }

    void drops()
    {
        const QString d = folder("drops");
        const QString upper = place(d + "/UPPER.AVI");
        const QString mpeg = place(d + "/clip.MPEG");
        const QString flv = place(d + "/clip.flv");
        writeFile(d + "/notes.txt", "x");
        const QString aviFolder = folder("drops/folder.avi");
        const QString inner = place(aviFolder + "/inner.mp4");
        ScriptedPlatform platform;
        TestProgramDir dir;
        Program program(dir.path(), {}, platform);
        program.show();
        TMainForm& w = *program.MainForm;

        // Dropped paths are taken in drop order; the upper-case extension and flv are accepted,
        // the folder named folder.avi is scanned in its place rather than added as a file, and
        // notes.txt is refused.
        w.WMDropFiles({upper, flv, d + "/notes.txt", aviFolder, mpeg});
        QCOMPARE(rowPaths(w), QStringList({upper, flv, inner, mpeg}));
        QVERIFY(allListButtonsEnabled(w));
        QVERIFY(w.panltvTask->isHidden());
        // The file of another type is named in one notice.
        QCOMPARE(platform.messageBoxes().size(), 1);
        QVERIFY(platform.messages().constFirst().contains(d + "/notes.txt"));
        // Resets the recorded calls so the next part counts from zero.
        platform.clear();

        // The same drop as the window gets it from a file manager.
        w.ltvTask->clear();
        // The same kind of drop through Qt's drag events: the URLs become local paths; the web URL
        // adds no row.
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(mpeg), QUrl::fromLocalFile(flv),
                      QUrl::fromLocalFile(aviFolder), QUrl("https://example.org/clip.avi")});
        QDragEnterEvent enter(QPoint(50, 120), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &enter);
        // The drag-enter must be accepted, otherwise a real drop would never reach the window.
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(50, 120), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &drop);
        QCOMPARE(rowPaths(w), QStringList({mpeg, flv, inner}));

        // While a job runs the list is disabled: drops add nothing.
        w.ltvTask->clear();
        // A disabled list stands for a running job.
        w.ltvTask->setEnabled(false);
        w.WMDropFiles({upper, aviFolder});
        QCOMPARE(w.rowCount(), 0);
        w.ltvTask->setEnabled(true);
    }

    void longDroppedPath()
    {
        QString d = m_clips.filePath("long");
        // Each pass adds 61 characters; the loop stops at the first length of 320 or more, while
        // each single name stays short.
        while (d.size() < 320)
            d += "/" + QString(60, QLatin1Char('d'));
        const QString file = place(d + "/" + QString(100, QLatin1Char('f')) + ".avi");
        QVERIFY(QFile::exists(file));
        ScriptedPlatform platform;
        TestProgramDir dir;
        Program program(dir.path(), {}, platform);
        TMainForm& w = *program.MainForm;
        platform.answers = {MsgAnswer::Yes}; // "Already Listed" when the folder gives it again
        // Dropping the file and then its folder gives the same path twice, so one question comes
        // and the scripted Yes adds a second row.
        w.WMDropFiles({file, d});
        QCOMPARE(rowPaths(w), QStringList({file, file}));
        QCOMPARE(platform.messageBoxes().size(), 1);
    }

    void unreadableFilesAreSkipped()
    {
        const QString d = folder("bad");
        const QStringList bad = unreadableFiles(d);
        const QString good = place(d + "/good.avi");
        const QString sound = place(d + "/sound.mp4", m_sound);
        ScriptedPlatform platform;
        TestProgramDir dir;
        Program program(dir.path(), {}, platform);
        program.show();
        TMainForm& w = *program.MainForm;

        // One drop: one notice for both files, naming the first and the count.
        w.WMDropFiles({bad[0], good, bad[1]});
        QCOMPARE(rowPaths(w), QStringList({good}));
        QCOMPARE(platform.messageBoxes().size(), 1);
        PlatformCall notice = platform.messageBoxes().first();
        QCOMPARE(notice.caption, QStringLiteral("Unsupported File"));
        QCOMPARE(notice.icon, MsgIcon::Information);
        QCOMPARE(notice.buttons, MsgButtons::Ok);
        QCOMPARE(notice.owner, &w);
        // The expected text is built with unsupportedFilesNotice from the first skipped path and
        // the count, so the case does not repeat the wording.
        QCOMPARE(notice.text, unsupportedFilesNotice(bad[0], 2));
        QVERIFY(notice.text.contains(bad[0]));
        QVERIFY(notice.text.contains("2"));

        // The folder as one action: one notice; the sound-only file is added with "x".
        platform.clear();
        w.ltvTask->clear();
        // In name order the folder gives empty.avi, good.avi, random.avi and sound.mp4, so the
        // notice names empty.avi with a count of 2.
        w.AddTaskFolder(d);
        QCOMPARE(rowPaths(w), QStringList({good, sound}));
        QCOMPARE(rowAt(w, 1).SizeText, QStringLiteral("x"));
        QVERIFY(rowAt(w, 1).Duration >= 0.9);
        QCOMPARE(platform.messages(), QStringList({unsupportedFilesNotice(bad[0], 2)}));

        // A dialog's single unreadable choice.
        platform.clear();
        platform.openAnswers = {{bad[1]}};
        QTest::mouseClick(w.tbtnAddFile, Qt::LeftButton);
        // The single unreadable choice adds nothing: the two rows stay.
        QCOMPARE(w.rowCount(), 2);
        QCOMPARE(platform.messages(), QStringList({unsupportedFilesNotice(bad[1], 1)}));

        // The command line: the notice comes during start-up.
        ScriptedPlatform platform2;
        Program program2(dir.path(), {bad[1], good}, platform2);
        QCOMPARE(rowPaths(*program2.MainForm), QStringList({good}));
        QCOMPARE(platform2.messages(), QStringList({unsupportedFilesNotice(bad[1], 1)}));
    }

    // A name that is not valid UTF-8 cannot be held as text, so its file cannot be added: each
    // way of adding names it in the skipped-files notice instead of leaving it out unseen.
    void namesNotUtf8AreNamed_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("folder scan") << "folder";
        QTest::newRow("command line") << "command line";
        QTest::newRow("list file") << "list";
        QTest::newRow("dropped folder") << "drop";
    }
    void namesNotUtf8AreNamed()
    {
        QFETCH(QString, how);
        const QString d = folder("utf8-" + how);
        const QString good = place(d + "/good.avi");
        const QByteArray native = QFile::encodeName(d);
        // For a drop the odd name is given to a folder holding inner.avi; in the other ways it is
        // the file's own name.
        QByteArray bad = native + (how == "drop" ? "/caf\xE9" : "/caf\xE9.avi");
        if (how == "drop") {
            QVERIFY(::mkdir(bad.constData(), 0755) == 0);
            // The clip is copied under an ordinary name and then renamed with POSIX rename, since
            // a QString path cannot carry the raw byte.
            QVERIFY(QFile::copy(m_video, QFile::decodeName(native) + "/video-copy.avi"));
            QVERIFY(::rename((native + "/video-copy.avi").constData(),
                             (bad + "/inner.avi").constData()) == 0);
        } else {
            QVERIFY(QFile::copy(m_video, d + "/video-copy.avi"));
            QVERIFY(::rename((native + "/video-copy.avi").constData(), bad.constData()) == 0);
        }
        // What the program is given for the name: replacement characters in place of the
        // bytes (as the command line, a list file and a drop's URL give it), or, where the
        // program reads the bytes itself (the folder scan), the bytes written as %XX.
        const QString lossy = QFile::decodeName(bad);
        // Confirms that decoding loses the byte, so the case covers a name that QString cannot
        // hold exactly.
        QVERIFY(lossy.contains(QChar::ReplacementCharacter));
        QString named = lossy;

        ScriptedPlatform platform;
        TestProgramDir dir;
        std::unique_ptr<Program> program;
        if (how == "folder") {
            program = std::make_unique<Program>(dir.path(), QStringList(), platform);
            program->MainForm->AddTaskFolder(d);
            // The folder scan names the byte as %E9 in the notice, so the expected text uses that
            // form.
            named = d + "/caf%E9.avi";
        } else if (how == "command line") {
            program = std::make_unique<Program>(dir.path(), QStringList{lossy, good}, platform);
        } else if (how == "list") {
            const QString list = m_clips.filePath("utf8-list.tmp");
            writeFile(list, bad + "\n" + good.toUtf8() + "\n");
            program = std::make_unique<Program>(dir.path(), QStringList{list}, platform);
        } else {
            program = std::make_unique<Program>(dir.path(), QStringList(), platform);
            // Everything but "/" is percent-encoded, so the URL carries the raw bytes; converting
            // it back must give the lossy text, as a real drop would.
            const QUrl url = QUrl::fromEncoded("file://" + bad.toPercentEncoding("/"));
            QCOMPARE(url.toLocalFile(), lossy);
            program->MainForm->WMDropFiles({url.toLocalFile(), good});
        }
        // In each way only the good file is added, and exactly one notice names the unreadable
        // path.
        QCOMPARE(rowPaths(*program->MainForm), QStringList{good});
        QCOMPARE(platform.messages(), QStringList{unsupportedFilesNotice(named, 1)});
    }

    void nameWithBlanksQuotesAndLetters()
    {
        // A name with an apostrophe, double quotes, blanks and letters outside ASCII, placed in a
        // folder whose name also holds quotes and a letter outside ASCII.
        const QString name = QStringLiteral("it's a \"clip\" \u00f1and\u00fa \u00c5ngstr\u00f6m "
                                            "\u0416\u0443\u043a.avi");
        const QString d = folder(QStringLiteral("f\u00fcr \"alle\""));
        const QString file = place(d + "/" + name);
        ScriptedPlatform platform;
        TestProgramDir dir;
        Program program(dir.path(), {file}, platform);
        TMainForm& w = *program.MainForm;
        QCOMPARE(rowPaths(w), QStringList({file}));
        QCOMPARE(rowAt(w, 0).SizeText, QStringLiteral("160x120"));
        // chopped(4) drops ".avi", so the base name is the rest of the name unchanged.
        QCOMPARE(rowAt(w, 0).BaseName, name.chopped(4));
        w.ltvTask->clear();
        // The folder dropped after clearing gives the same single file, with no question or
        // notice.
        w.WMDropFiles({d});
        QCOMPARE(rowPaths(w), QStringList({file}));
        QCOMPARE(platform.calls.size(), 0);
    }
};

// Creates the application object and runs initTestCase, then each private slot in declaration
// order.
QTEST_MAIN(TestAdding)
#include "tst_adding.moc"
