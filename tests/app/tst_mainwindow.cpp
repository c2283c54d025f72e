// The main window on a program folder of the test's own: start-up, the two preferences it
// keeps, task rows, the column rule, the dialogs' show/close rule and the error guard.
#include "Clips.h"
#include "Deadline.h"
#include "ScriptedPlatform.h"
#include "TestProgramDir.h"
#include "app/About.h"
#include "app/Main.h"
#include "app/StartUp.h"
#include "platform/Guard.h"
#include "platform/IniFile.h"
#include "tasklist/ColumnFit.h"
#include "tasklist/ColumnResize.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <sys/stat.h>

// Qt Test suite that drives the whole program through a Program built on a temporary program
// folder and a ScriptedPlatform, whose recorded calls, messages and message boxes the tests check.
// Each slot builds its own platform, folder and Program, so no state carries from one test to the
// next. Tests that read Preferences.ini back close the window inside a block, so the Program is
// gone before the file is opened. Task rows are written with SetTaskRow and read with GetTaskRow
// under a field selector, and the list-file tests pass the list's path as the one command-line
// argument.
class tst_MainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startUpWithoutPreferences();
    void versionFromPreferences();
    void closeWritesProfileAndOutputFile();
    void outputFileRestoredAtShow();
    void rowReadAndWrite_data();
    void rowReadAndWrite();
    void rowSelectorOutsideRangeChangesNothing();
    void columnsFollowTheListWidth();
    void aboutDisablesMainWindowWhileShown();
    void handlerErrorIsShownAndProgramGoesOn();
    void listFileReadInPart();
    void listFileNotRead();
};

void tst_MainWindow::startUpWithoutPreferences()
{
    ScriptedPlatform platform;
    TestProgramDir dir;
    Program program(dir.path(), {}, platform);
    program.show();
    TMainForm& w = *program.MainForm;

    // With no preferences file, the version falls back to 2.0 and the title is the program name
    // followed by "V" and that version.
    QCOMPARE(w.windowTitle(), QStringLiteral("Plaitwell V2.0"));
    QCOMPARE(program.globals.ProgramDir, dir.path());
    // dir.path() is joined to the file name with no separator, so the folder path must already end
    // in one for these to name files inside it.
    QCOMPARE(w.FEncoderPath, dir.path() + QStringLiteral("asapi.dll"));
    QCOMPARE(w.FHelpFile, dir.path() + QStringLiteral("Plaitdoc.chm"));
    QCOMPARE(w.labProgramName->text(), QStringLiteral("Plaitwell"));
    QCOMPARE(w.ltvTask->columnCount(), 4);
    QCOMPARE(w.ltvTask->headerItem()->text(0), QStringLiteral("Input File"));
    QCOMPARE(w.ltvTask->headerItem()->text(3), QStringLiteral("Status"));
    QVERIFY(w.panltvTask->isVisible());
    QVERIFY(w.panBottomCenter->isVisible());
    QVERIFY(!w.panBottomLeft->isVisible());
    // The left bottom panel is hidden but keeps its designed width, so a later show needs no
    // relayout of its size.
    QCOMPARE(w.panBottomLeft->width(), 607);
    for (QToolButton* b :
         {w.tbtnUp, w.tbtnDown, w.tbtnRemove, w.tbtnClear, w.tbtnStart, w.tbtnStop})
        QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
    for (QToolButton* b : {w.tbtnAddFile, w.tbtnAddDir, w.tbtnSetting, w.tbtnAbout, w.tbtnHelp})
        QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
    QCOMPARE(w.tbtnStart->toolTip(), QStringLiteral("Start (F5 or Ctrl+Enter)"));
    QCOMPARE(w.tbtnSetting->toolTip(), QStringLiteral("General Settings"));
    QCOMPARE(w.SaveDialog1.defaultExt, QStringLiteral("avi"));
    QCOMPARE(
        w.SaveDialog1.filter,
        QStringLiteral("AVI Files (*.avi)|*.avi|MPG Files (*.mpg)|*.mpg|MP4 Files (*.mp4)|*.mp4|"
                       "WMV Files (*.wmv)|*.wmv|MOV Files (*.mov)|*.mov|VOB Files (*.vob)|*.vob|"
                       "ASF Files (*.asf)|*.asf|FLV Files (*.flv)|*.flv|MKV Files "
                       "(*.mkv)|*.mkv|All Files (*.*)|*.*"));
    QVERIFY(!w.timerTime->isActive());
    QCOMPARE(w.timerTime->interval(), 1000);
    // The column widths are those of the start, whatever width the window got.
    w.resize(798, 542);
    QCoreApplication::processEvents();
    // Only a nonzero total is checked here; the exact share of the width is checked in
    // columnsFollowTheListWidth.
    int sum = 0;
    for (int c = 0; c < 4; ++c)
        sum += w.ltvTask->columnWidth(c);
    QVERIFY(sum > 0);
    // A start-up with no preferences must not reach the platform at all, neither a message box nor
    // any other call.
    QVERIFY(platform.calls.isEmpty());
}

void tst_MainWindow::versionFromPreferences()
{
    ScriptedPlatform platform;
    TestProgramDir dir;
    // The spaces around the equals sign are dropped, as the title ends in V2.1b and VersionText
    // holds just 2.1b.
    dir.writePreferences("[main]\nversion = 2.1b\n");
    Program program(dir.path(), {}, platform);
    QCOMPARE(program.MainForm->windowTitle(), QStringLiteral("Plaitwell V2.1b"));
    QCOMPARE(program.globals.VersionText, QStringLiteral("2.1b"));
}

void tst_MainWindow::closeWritesProfileAndOutputFile()
{
    ScriptedPlatform platform;
    TestProgramDir dir;
    {
        // The block makes the Program be destroyed before the ini file is read back, so whatever
        // the close wrote is already on disk.
        Program program(dir.path(), {}, platform);
        program.show();
        program.MainForm->close();
    }
    // No profiles: nothing selected, written as -1; the output file is written even empty.
    IniFile ini(dir.file(QStringLiteral("Preferences.ini")));
    // The default of 99 differs from the expected -1, so the check fails if the Profile key was
    // never written.
    QCOMPARE(ini.readInteger(QStringLiteral("Main"), QStringLiteral("Profile"), 99), -1);
    QVERIFY(dir.preferences().contains("Output File="));
    QVERIFY(platform.calls.isEmpty());
}

void tst_MainWindow::outputFileRestoredAtShow()
{
    ScriptedPlatform platform;
    TestProgramDir dir;
    // The Other key shows that writing Output File at close keeps the other keys of the same
    // section.
    dir.writePreferences("[Main]\nOutput File=/videos/joined.avi\nOther=kept\n");
    {
        Program program(dir.path(), {}, platform);
        QCOMPARE(program.MainForm->edtOutputFile->text(), QString()); // read at show, not before
        program.show();
        QCOMPARE(program.MainForm->edtOutputFile->text(), QStringLiteral("/videos/joined.avi"));
        program.MainForm->edtOutputFile->setText(QStringLiteral("/videos/other.mp4"));
        program.MainForm->close();
    }
    IniFile ini(dir.file(QStringLiteral("Preferences.ini")));
    QCOMPARE(ini.readString(QStringLiteral("Main"), QStringLiteral("Output File"), QString()),
             QStringLiteral("/videos/other.mp4"));
    QCOMPARE(ini.readString(QStringLiteral("Main"), QStringLiteral("Other"), QString()),
             QStringLiteral("kept"));
}

void tst_MainWindow::rowReadAndWrite_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("expectInputFile");
    QTest::addColumn<QString>("expectLength");
    QTest::addColumn<double>("expectDuration");
    QTest::addColumn<QString>("expectStatus");
    QTest::addColumn<QString>("expectReserved5");
    // Each row gives the selector, then the six fields expected after a read that starts from the
    // "old" record of rowReadAndWrite.
    QTest::addColumn<double>("expectValue5");
    // The record starts out holding another row's data; only the selected part changes.
    QTest::newRow("all") << int(rfAll) << "/v/a.avi"
                         << "00:03:25.4" << 205.4 << "OK"
                         << "00:00:01" << 1.0;
    // Only InputFile changes for this selector; the two numbers stay 7.0 because they belong to
    // other selectors.
    QTest::newRow("input file") << int(rfInputFile) << "/v/a.avi"
                                << "old" << 7.0 << "old"
                                << "old" << 7.0;
    // Duration is never set on the written row, so the 205.4 is derived from the text 00:03:25.4,
    // that is 3 × 60 + 25.4 seconds, and it travels with the length selector.
    QTest::newRow("length") << int(rfLength) << "old"
                            << "00:03:25.4" << 205.4 << "old"
                            << "old" << 7.0;
    QTest::newRow("status") << int(rfStatus) << "old"
                            << "old" << 7.0 << "OK"
                            << "old" << 7.0;
    // Likewise ReservedValue5 is derived from 00:00:01 as 1.0 and comes with the Reserved5 text.
    QTest::newRow("reserved 5") << int(rfReserved5) << "old"
                                << "old" << 7.0 << "old"
                                << "00:00:01" << 1.0;
    // Selectors above and below the defined range read nothing, so the record comes back exactly
    // as it went in.
    QTest::newRow("outside") << 10 << "old"
                             << "old" << 7.0 << "old"
                             << "old" << 7.0;
    QTest::newRow("below") << -3 << "old"
                           << "old" << 7.0 << "old"
                           << "old" << 7.0;
}

void tst_MainWindow::rowReadAndWrite()
{
    QFETCH(int, field);
    ScriptedPlatform platform;
    TestProgramDir dir;
    Program program(dir.path(), {}, platform);
    TMainForm& w = *program.MainForm;

    ltvItemData row;
    row.InputFile = QStringLiteral("/v/a.avi");
    row.LengthText = QStringLiteral("00:03:25.4");
    row.SizeText = QStringLiteral("640x480");
    row.Status = QStringLiteral("OK");
    row.BaseName = QStringLiteral("a");
    row.Reserved5 = QStringLiteral("00:00:01");
    // appendEmptyRow returns the index of the new row, which SetTaskRow then fills in full with
    // rfAll.
    const int index = w.appendEmptyRow();
    w.SetTaskRow(index, rfAll, row);

    ltvItemData read;
    // Presetting every checked field to "old" and 7.0 shows which fields GetTaskRow leaves alone
    // for the selector under test.
    read.InputFile = read.LengthText = read.Status = read.Reserved5 = QStringLiteral("old");
    read.Duration = read.ReservedValue5 = 7.0;
    w.GetTaskRow(index, field, read);
    QTEST(read.InputFile, "expectInputFile");
    QTEST(read.LengthText, "expectLength");
    QTEST(read.Duration, "expectDuration");
    QTEST(read.Status, "expectStatus");
    QTEST(read.Reserved5, "expectReserved5");
    QTEST(read.ReservedValue5, "expectValue5");
}

void tst_MainWindow::rowSelectorOutsideRangeChangesNothing()
{
    ScriptedPlatform platform;
    TestProgramDir dir;
    Program program(dir.path(), {}, platform);
    TMainForm& w = *program.MainForm;
    const int index = w.appendEmptyRow();
    ltvItemData row;
    row.InputFile = QStringLiteral("/v/a.avi");
    row.Status = QStringLiteral("OK");
    w.SetTaskRow(index, rfAll, row);

    ltvItemData other;
    other.InputFile = QStringLiteral("changed");
    other.Status = QStringLiteral("changed");
    // Out-of-range selectors, above and below, must write nothing to the row.
    w.SetTaskRow(index, 10, other);
    w.SetTaskRow(index, -3, other);
    w.SetTaskRow(index, rfStatus, other); // only the status
    ltvItemData read;
    // Reading with rfAll after the three writes shows that only the status write took effect.
    w.GetTaskRow(index, rfAll, read);
    QCOMPARE(read.InputFile, QStringLiteral("/v/a.avi"));
    QCOMPARE(read.Status, QStringLiteral("changed"));
    QCOMPARE(w.ltvTask->topLevelItem(index)->text(4), QStringLiteral("")); // hidden sub-item 3
}

void tst_MainWindow::columnsFollowTheListWidth()
{
    ScriptedPlatform platform;
    TestProgramDir dir;
    Program program(dir.path(), {}, platform);
    program.show();
    TMainForm& w = *program.MainForm;
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto widths = [&] {
        QList<int> list;
        for (int c = 0; c < 4; ++c)
            list << w.ltvTask->columnWidth(c);
        return list;
    };
    // The designed columns (350, 90, 80, 150) are shared out over the list's real width at
    // the first show.
    const int viewport = w.ltvTask->viewport()->width();
    // FListWidth records the list width the columns were last fitted to.
    QCOMPARE(w.columnFit()->FListWidth, viewport);
    const QList<int> before = widths();
    // 670 is the sum of the designed widths, 350 + 90 + 80 + 150, so the difference from the real
    // width is handed to distributeWidthChange.
    QCOMPARE(before, distributeWidthChange({350, 90, 80, 150}, viewport - 670));

    w.resize(w.width() + 100, w.height());
    // The resize takes effect through the event loop, so the width is polled until it has grown by
    // the 100 pixels.
    QTRY_COMPARE(w.ltvTask->viewport()->width(), viewport + 100);
    QCOMPARE(w.columnFit()->FListWidth, viewport + 100);
    const QList<int> after = widths();
    // The four gains add up to 100, so the whole width change is shared among the columns and none
    // is lost to rounding.
    QCOMPARE(after, (QList<int>{before[0] + 49, before[1] + 17, before[2] + 15, before[3] + 19}));

    // A resize that leaves the width as it was changes nothing.
    const int height = w.ltvTask->height();
    // A change of height alone must leave the column widths untouched.
    w.resize(w.width(), w.height() + 10);
    QTRY_COMPARE(w.ltvTask->height(), height + 10);
    QCOMPARE(widths(), after);
}

void tst_MainWindow::aboutDisablesMainWindowWhileShown()
{
    ScriptedPlatform platform;
    TestProgramDir dir;
    Program program(dir.path(), {}, platform);
    program.show();
    TMainForm& w = *program.MainForm;
    // Clicking the About button shows the About window and disables the main window behind it.
    QTest::mouseClick(w.tbtnAbout, Qt::LeftButton);
    QVERIFY(program.AboutForm->isVisible());
    QVERIFY(!w.isEnabled());
    QCOMPARE(program.AboutForm->labProduct->text(), QStringLiteral("Plaitwell"));
    // The About window shows the same version as the title, with the same V prefix.
    QCOMPARE(program.AboutForm->labVersion->text(), QStringLiteral("V2.0"));
    QTest::mouseClick(program.AboutForm->btnOK, Qt::LeftButton);
    QVERIFY(!program.AboutForm->isVisible());
    QVERIFY(w.isEnabled());
    // The close box too.
    program.AboutForm->show();
    QVERIFY(!w.isEnabled());
    program.AboutForm->close();
    QVERIFY(w.isEnabled());
}

void tst_MainWindow::handlerErrorIsShownAndProgramGoesOn()
{
    ScriptedPlatform platform;
    TestProgramDir dir;
    Program program(dir.path(), {}, platform);
    bool after = false;
    // handle runs the function and catches the PlaitError it throws, so the line after the throw
    // never runs and the test itself goes on.
    program.MainForm->handle([&] {
        throw PlaitError(QStringLiteral("Unable to write to /x/Preferences.ini"));
        after = true;
    });
    QVERIFY(!after);
    QCOMPARE(platform.messages(),
             QStringList{QStringLiteral("Unable to write to /x/Preferences.ini")});
    // The message box takes the program name as its caption and the error icon.
    QCOMPARE(platform.messageBoxes().first().caption, QStringLiteral("Plaitwell"));
    QCOMPARE(platform.messageBoxes().first().icon, MsgIcon::Error);

    // A close whose preferences cannot be written reports it and still closes.
    QDir().mkpath(dir.file(QStringLiteral("Preferences.ini"))); // a folder where the file should be
    // Clearing the record first leaves only the messages from the close to be counted.
    platform.clear();
    program.show();
    // close still returns true, so the failed write is reported once but does not keep the window
    // open.
    QVERIFY(program.MainForm->close());
    QCOMPARE(platform.messages().size(), 1);
    QVERIFY(platform.messages().first().startsWith(QStringLiteral("Unable to write to ")));
}

// A list file larger than 4 MB (its names, then megabytes of empty lines) named on the command
// line: the videos it names within the first 4 MB are added, and the user is told the rest was
// ignored.
void tst_MainWindow::listFileReadInPart()
{
    ScriptedPlatform platform;
    TestProgramDir dir;
    const QString first = dir.file(QStringLiteral("first.mp4"));
    const QString second = dir.file(QStringLiteral("second.mp4"));
    QString error;
    // The clip is made once and copied, so both listed names point to playable videos.
    QVERIFY2(makeClip(first, {0.2, 64, 48, 10, true, false}, &error), qPrintable(error));
    QVERIFY(QFile::copy(first, second));
    // The names, then 5 MB of empty lines (which name nothing), then a name past the bound.
    dir.writeFile(QStringLiteral("list.tmp"), first.toUtf8() + "\n" + second.toUtf8() + "\n" +
                                                  QByteArray(5 * 1024 * 1024, '\n') +
                                                  dir.file(QStringLiteral("late.mp4")).toUtf8());
    // late.mp4 exists, so it is missing from the task list only because its name lies past the 4
    // MB read bound.
    QVERIFY(QFile::copy(first, dir.file(QStringLiteral("late.mp4"))));
    const QString list = dir.file(QStringLiteral("list.tmp"));

    const Deadline deadline(30000, "starting with a large list file");
    Program program(dir.path(), {list}, platform);
    program.show();
    // The rows may arrive after show returns, so the count is polled; it is 2 because the name of
    // late.mp4 comes after the 5 MB of empty lines.
    QTRY_COMPARE(program.MainForm->rowCount(), 2);
    QCOMPARE(
        platform.messages(),
        QStringList{QStringLiteral("The list file \"%1\" is larger than 4 MB: only its first 4 "
                                   "MB were read and the rest was ignored.")
                        .arg(list)});
    // The caption tells a partly read list apart from a list that was not read at all.
    QCOMPARE(platform.messageBoxes().first().caption, QStringLiteral("List File Read in Part"));
    // The list is left as it was.
    QVERIFY(QFileInfo(list).size() > 5 * 1024 * 1024);
}

// A list file that is a pipe names no videos, and the user hears why instead of seeing an
// empty list without a word.
void tst_MainWindow::listFileNotRead()
{
    ScriptedPlatform platform;
    TestProgramDir dir;
    const QString list = dir.file(QStringLiteral("list.tmp"));
    // mkfifo puts a named pipe where the list file should be and returns 0 when it is made.
    QCOMPARE(::mkfifo(QFile::encodeName(list).constData(), 0644), 0);
    const Deadline deadline(30000, "starting with a pipe as the list file");
    Program program(dir.path(), {list}, platform);
    program.show();
    // The count is checked right after show, without polling, since a list that is not read adds
    // no rows.
    QCOMPARE(program.MainForm->rowCount(), 0);
    QCOMPARE(
        platform.messages(),
        QStringList{QStringLiteral("The list file \"%1\" is not a regular file (it is a pipe or "
                                   "a device, or a link to one), so it was not read and no "
                                   "videos were added from it.")
                        .arg(list)});
    // The pipe case uses its own caption, distinct from the one for a list read in part.
    QCOMPARE(platform.messageBoxes().first().caption, QStringLiteral("List File Not Read"));
}

// QTEST_MAIN supplies main, creates the application object and runs each private slot in turn; the
// moc include is needed because the QObject class is declared in this .cpp file.
QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
