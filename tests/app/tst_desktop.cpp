// The main window on a desktop: shell opens that say when they fail, the help window for the
// HTML help, whole paths for inputs, columns that fill the list, the minimum size, dialogs that
// hold the window, the keys, the "File Exists" default, the notice for a folder without
// videos and Esc on the dialogs. The desktop is the scripted platform.
#include "Clips.h"
#include "JobWait.h"
#include "ScriptedPlatform.h"
#include "TestProgramDir.h"
#include "app/About.h"
#include "app/Main.h"
#include "app/StartUp.h"
#include "desktop/HelpWindow.h"
#include "preferences/Settings.h"
#include "profiles/OutputSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>

namespace {

// A started program on a folder of its own, shown and active.
struct Session
{
    // Members are built in declaration order, so the platform and the folder exist before the
    // program is made with them, and the program is destroyed first, before the two it uses.
    explicit Session(const QStringList& args = {},
                     TestProgramDir::Encoder encoder = TestProgramDir::Encoder::None)
        : dir(encoder)
    {
        // The program gets the folder's path, `args` as its command line and the scripted
        // platform, so each shell open, dialog and message box of the session is recorded in
        // `platform` instead of reaching the desktop.
        program = std::make_unique<Program>(dir.path(), args, platform);
        program->show();
        // Key clicks only reach an active window; tests that send keys still wait for it with
        // qWaitForWindowActive.
        w().activateWindow();
    }
    // Valid only while `program` lives.
    TMainForm& w() { return *program->MainForm; }

    // Puts in a row as if a video of `length` had been added and checked: an empty row is
    // appended, every field is written through rfAll, and the list buttons are set for the new
    // count, which is what enables Start once a row is there.
    void addRow(const QString& path, const QString& length = QStringLiteral("00:00:01"))
    {
        ltvItemData row;
        row.InputFile = path;
        row.LengthText = length;
        row.Status = RowStatus::OK;
        w().SetTaskRow(w().appendEmptyRow(), rfAll, row);
        w().enableListButtonsIfRows();
    }

    // The last message box, checked to be a notice.
    PlatformCall lastNotice() const
    {
        // An empty PlatformCall when no box was shown, so the comparisons on its caption or text
        // fail instead of reading past the list.
        const QList<PlatformCall> boxes = platform.messageBoxes();
        return boxes.isEmpty() ? PlatformCall() : boxes.constLast();
    }

    // Records what the program asked of the desktop; its fields (shellResult, answers,
    // folderAnswers) script the desktop's replies.
    ScriptedPlatform platform;
    TestProgramDir dir;
    std::unique_ptr<Program> program;
};

// Changes the working folder for as long as it lives.
class WorkingFolder
{
public:
    // The folder in use before is kept first, so the destructor can go back to it whatever the
    // test does in between.
    explicit WorkingFolder(const QString& path) : m_before(QDir::currentPath())
    {
        QDir::setCurrent(path);
    }
    ~WorkingFolder() { QDir::setCurrent(m_before); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    QString m_before;
};

// The widths of the list's four columns added up, for comparison with the viewport's width.
int columnSum(const TMainForm& w)
{
    int sum = 0;
    for (int c = 0; c < 4; ++c)
        sum += w.ltvTask->columnWidth(c);
    return sum;
}

} // namespace

// Each test makes its own Session, so no program, folder or recorded call carries over from one
// test to the next.
class tst_Desktop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shellFailureGivesNotice_data();
    void shellFailureGivesNotice();
    void outputFolderAfterJobThatCannotOpen();
    void helpFallsBackToHtml();
    void relativeInputsStoredWhole();
    void columnsFillTheList_data();
    void columnsFillTheList();
    void draggedColumnIsKept();
    void minimumSizeKeepsControlsApart();
    void closeRequestWhileDialogShown_data();
    void closeRequestWhileDialogShown();
    void keysStartTheirActions_data();
    void keysStartTheirActions();
    void escapeStopsRunningJob();
    void enterOnFileExistsAnswersNo();
    void folderWithoutVideosGivesNotice();
    void escapeClosesDialogsAsCancel_data();
    void escapeClosesDialogsAsCancel();
};

// Four ways to reach the shell: an output file that exists, an output file that does not (its
// folder is opened instead), a row's Open, and a row whose file was never written.
void tst_Desktop::shellFailureGivesNotice_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("open the output file") << "output file";
    QTest::newRow("open the output folder") << "output folder";
    QTest::newRow("row's Open") << "row";
    QTest::newRow("row whose file has gone") << "gone";
}

void tst_Desktop::shellFailureGivesNotice()
{
    QFETCH(QString, action);
    Session s;
    TMainForm& w = s.w();
    s.dir.writeFile(QStringLiteral("out/film.mp4"), "x");
    s.dir.writeFile(QStringLiteral("in/clip.avi"), "x");
    // From here the scripted desktop refuses every open, so each action must answer with a notice.
    s.platform.shellResult = false;

    QString target;
    if (action == QLatin1String("output file")) {
        target = s.dir.file(QStringLiteral("out/film.mp4"));
        w.edtOutputFile->setText(target);
        QTest::mouseClick(w.bbtnOpen, Qt::LeftButton);
    } else if (action == QLatin1String("output folder")) {
        // "out/new.mp4" is not there, so Open falls back to the output folder, and the folder's
        // path is what the shell is asked to open.
        target = s.dir.file(QStringLiteral("out/"));
        w.edtOutputFile->setText(s.dir.file(QStringLiteral("out/new.mp4")));
        QTest::mouseClick(w.bbtnOpen, Qt::LeftButton);
    } else {
        // Only "in/clip.avi" was written; "in/gone.avi" names a file that does not exist.
        target = s.dir.file(action == QLatin1String("row") ? QStringLiteral("in/clip.avi")
                                                           : QStringLiteral("in/gone.avi"));
        s.addRow(target);
        w.ltvTask->topLevelItem(0)->setSelected(true);
        w.Open1->trigger();
    }

    // Exactly one open, of the target, given as a file: URL.
    QCOMPARE(s.platform.shellOpens(), QStringList{target});
    QCOMPARE(s.platform.shellUrls().constFirst().scheme(), QStringLiteral("file"));
    const PlatformCall notice = s.lastNotice();
    QCOMPARE(notice.caption, QStringLiteral("Cannot Open"));
    QCOMPARE(notice.icon, MsgIcon::Information);
    QCOMPARE(notice.buttons, MsgButtons::Ok);
    // The notice names the path with the platform's own separators.
    QVERIFY2(notice.text.contains(QDir::toNativeSeparators(target)), qPrintable(notice.text));
    // Only the row whose file is missing gets the extra words.
    if (action == QLatin1String("gone"))
        QVERIFY(notice.text.contains(QStringLiteral("does not exist")));

    // The same action that the desktop can serve shows nothing.
    s.platform.clear();
    s.platform.shellResult = true;
    if (action.startsWith(QLatin1String("output")))
        QTest::mouseClick(w.bbtnOpen, Qt::LeftButton);
    else
        w.Open1->trigger();
    // One open and no box: a successful open is silent.
    QCOMPARE(s.platform.count(PlatformCall::ShellOpen), 1);
    QCOMPARE(s.platform.count(PlatformCall::MessageBox), 0);
}

// The output folder, opened after a completed job, that the desktop cannot open.
void tst_Desktop::outputFolderAfterJobThatCannotOpen()
{
    // The session's folder gets the test encoder, so the job below runs for real.
    Session s({}, TestProgramDir::Encoder::Test);
    TMainForm& w = s.w();
    s.program->globals.OutputExt = QStringLiteral(".avi");
    const QString temp = s.dir.file(QStringLiteral("work/"));
    QDir().mkpath(temp);
    QDir().mkpath(s.dir.file(QStringLiteral("out")));
    // The open-folder end action is on and the two other end actions are off, so opening the
    // output folder is what the end of the job does.
    s.program->SettingForm->edtTempDir->setText(temp);
    s.program->SettingForm->chkOpenDir->setChecked(true);
    s.program->SettingForm->chkExit->setChecked(false);
    s.program->SettingForm->chkTurnoff->setChecked(false);
    w.edtOutputFile->setText(s.dir.file(QStringLiteral("out/all.avi")));
    // 80 characters before the extension, long enough that the progress panel cannot show it
    // whole.
    const QString longName = QString(80, QLatin1Char('n')) + QStringLiteral(".avi");
    s.addRow(s.dir.file(QStringLiteral("in/a.avi")));
    s.addRow(s.dir.file(QStringLiteral("in/")) + longName);
    s.platform.shellResult = false;

    // The job is driven by hand: controls locked, job begun, conversion, then the join, and
    // controls unlocked once the job has ended.
    w.LockControls();
    Job& job = w.beginJob();
    // The signal's first argument is the folder of the converted files, which the join is then
    // given.
    QSignalSpy converted(&job, &Job::converted);
    w.ConvertAll(QStringLiteral("320:240"));
    // Waits until the conversion reports or the job ends, within kJobLimitMs; a job that ends
    // without reporting fails the next comparison.
    QVERIFY(serveUntil([&] { return !converted.isEmpty() || job.hasFinished(); }, kJobLimitMs));
    QCOMPARE(converted.size(), 1);
    const QString folder = converted.constFirst().constFirst().toString();
    QVERIFY(!folder.isEmpty());
    // The progress panel's file name: shortened on screen, whole in the tool tip.
    QCOMPARE(w.labConvertingFile->toolTip(), longName);
    w.JoinAll(QStringLiteral(" -ovc lavc -oac pcm"), folder);
    QVERIFY(waitForJobEnd(w));
    w.UnlockControls();

    // The output folder is opened by its whole path, without a trailing separator, even though the
    // desktop then refuses it.
    QCOMPARE(s.platform.shellOpens(), QStringList{s.dir.file(QStringLiteral("out"))});
    // Two messages: the success first, then the Cannot Open notice for the refused folder.
    QCOMPARE(s.platform.messages().size(), 2);
    QCOMPARE(s.platform.messages().constFirst(),
             QStringLiteral("The joining is completed successfully."));
    QCOMPARE(s.lastNotice().caption, QStringLiteral("Cannot Open"));
    QVERIFY(s.lastNotice().text.contains(s.dir.file(QStringLiteral("out"))));
    // A refused open does not keep the job from going back to Idle.
    QCOMPARE(w.jobState(), JobState::Idle);
}

void tst_Desktop::helpFallsBackToHtml()
{
    Session s;
    TMainForm& w = s.w();
    const QString chm = s.dir.file(QStringLiteral("Plaitdoc.chm"));
    const QString index = s.dir.file(QStringLiteral("Plaitdoc/index.html"));
    // Looked up each time: null until the first help window is made.
    auto helpWindow = [&] { return w.findChild<HelpWindow*>(); };

    // The CHM opens: nothing else is tried.
    QTest::mouseClick(w.tbtnHelp, Qt::LeftButton);
    QCOMPARE(s.platform.shellOpens(), QStringList{chm});
    QVERIFY(!helpWindow());

    // It cannot, and the HTML help is missing: a notice says so.
    s.platform.clear();
    s.platform.shellResult = false;
    // F1 is a key, and keys only reach the active window.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(w.ltvTask, Qt::Key_F1);
    QCOMPARE(s.platform.shellOpens(), QStringList{chm});
    QCOMPARE(s.lastNotice().caption, QStringLiteral("Help"));
    QVERIFY(s.lastNotice().text.contains(index));
    QVERIFY(!helpWindow());

    // With the HTML help beside the program, F1 and the logo (when no address was fixed at
    // build time) show it in the program's help window, at the index; no browser is asked.
    s.dir.writeFile(QStringLiteral("Plaitdoc/index.html"),
                    "<html><head><title>Contents</title></head><body>"
                    "<a href=\"job.html#end\">The job</a> "
                    "<a href=\"https://example.org/more\">More on the web</a></body></html>");
    s.dir.writeFile(QStringLiteral("Plaitdoc/job.html"),
                    "<html><head><title>The job</title></head><body><p>Jobs.</p>"
                    "<a name=\"end\">End</a></body></html>");
    // With a logo address fixed at build time the logo opens that address, so the logo pass is
    // skipped.
    const bool logoOpensHelp = QStringLiteral(PLAITWELL_LOGO_URL).isEmpty();
    // One pass with F1, one with a click on the logo; shellResult stays false, so the CHM is tried
    // and refused on each pass.
    for (QWidget* clicked : {static_cast<QWidget*>(w.tbtnHelp), static_cast<QWidget*>(w.imgLogo)}) {
        if (clicked == w.imgLogo && !logoOpensHelp)
            continue;
        s.platform.clear();
        if (clicked == w.tbtnHelp) {
            // Made active again, since the notice or the help window of before may have taken the
            // focus.
            w.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&w));
            QTest::keyClick(w.ltvTask, Qt::Key_F1);
        } else
            QTest::mouseClick(clicked, Qt::LeftButton);
        QCOMPARE(s.platform.shellOpens(), QStringList{chm});
        QCOMPARE(s.platform.count(PlatformCall::MessageBox), 0);
        HelpWindow* help = helpWindow();
        QVERIFY(help);
        QVERIFY(help->isVisible());
        // Opens at the index page, with the page's own title ahead of " - Help".
        QCOMPARE(help->txtHelp->source(), QUrl::fromLocalFile(index));
        QCOMPARE(help->windowTitle(), QStringLiteral("Contents - Help"));
        QVERIFY(!help->btnBack->isEnabled());

        // A page of the help opens inside; Back and Forward and Index move between them.
        emit help->txtHelp->anchorClicked(QUrl(QStringLiteral("job.html#end")));
        // The fragment is dropped before comparing, so only the page is checked.
        QCOMPARE(help->txtHelp->source().adjusted(QUrl::RemoveFragment),
                 QUrl::fromLocalFile(s.dir.file(QStringLiteral("Plaitdoc/job.html"))));
        QVERIFY(help->btnBack->isEnabled());
        QTest::mouseClick(help->btnBack, Qt::LeftButton);
        QCOMPARE(help->txtHelp->source(), QUrl::fromLocalFile(index));
        QVERIFY(help->btnForward->isEnabled());
        QTest::mouseClick(help->btnForward, Qt::LeftButton);
        QCOMPARE(help->txtHelp->source().fileName(), QStringLiteral("job.html"));
        QTest::mouseClick(help->btnIndex, Qt::LeftButton);
        QCOMPARE(help->txtHelp->source(), QUrl::fromLocalFile(index));

        // A web address goes to the browser; the window stays where it is.
        emit help->txtHelp->anchorClicked(QUrl(QStringLiteral("https://example.org/more")));
        // The web link is handed to the shell as it stands, and the help window keeps its page.
        QCOMPARE(s.platform.shellOpens().constLast(), QStringLiteral("https://example.org/more"));
        QCOMPARE(help->txtHelp->source(), QUrl::fromLocalFile(index));
        // Closing only hides it: the next pass and the final count find the same window.
        help->close();
    }
    // One help window, shown again each time.
    QCOMPARE(w.findChildren<HelpWindow*>().size(), 1);
}

// Inputs named relative to the working folder, on the command line or in a list file, are
// stored as whole, clean paths; the row's Open gives the desktop a file: URL, never a web
// address, and a name that looks like an option stays a file.
void tst_Desktop::relativeInputsStoredWhole()
{
    TestProgramDir clips;
    QString error;
    QVERIFY(QDir().mkpath(clips.file(QStringLiteral("sub"))));
    QVERIFY2(makeClip(clips.file(QStringLiteral("-o.avi")), {}, &error), qPrintable(error));
    QVERIFY2(makeClip(clips.file(QStringLiteral("sub/www.example.mov")), {}, &error),
             qPrintable(error));
    // A list file naming one clip by a path relative to the working folder, with a step down and
    // back up.
    clips.writeFile(QStringLiteral("list.tmp"), "sub/../sub/www.example.mov\n");
    const QString dashName = clips.file(QStringLiteral("-o.avi"));
    const QString webName = clips.file(QStringLiteral("sub/www.example.mov"));

    // Declared before both sessions, so the working folder is put back only after they are gone.
    WorkingFolder cwd(clips.path());
    {
        // The second argument has "./" and a doubled separator; the stored path is clean.
        Session s({QStringLiteral("-o.avi"), QStringLiteral("./sub//www.example.mov")});
        ltvItemData row;
        QCOMPARE(s.w().rowCount(), 2);
        s.w().GetTaskRow(0, rfAll, row);
        QCOMPARE(row.InputFile, dashName);
        // The base name is the file's name without folder or extension, leading dash kept.
        QCOMPARE(row.BaseName, QStringLiteral("-o"));
        s.w().GetTaskRow(1, rfInputFile, row);
        QCOMPARE(row.InputFile, webName);
        // The full path is the row's tool tip.
        QCOMPARE(s.w().ltvTask->topLevelItem(1)->toolTip(0), webName);
        // Long paths are shortened in the middle, so both the folder's start and the file's name
        // stay in view.
        QCOMPARE(s.w().ltvTask->textElideMode(), Qt::ElideMiddle);

        s.w().ltvTask->topLevelItem(1)->setSelected(true);
        s.w().Open1->trigger();
        // value(0) gives an empty URL when no open was made, so the comparison fails instead of
        // crashing.
        const QUrl url = s.platform.shellUrls().value(0);
        QCOMPARE(url.scheme(), QStringLiteral("file"));
        QCOMPARE(url.toLocalFile(), webName);
        QCOMPARE(s.platform.count(PlatformCall::MessageBox), 0);
    }
    {
        // The list file given alone yields the one clip it names, at the same clean path.
        Session s({QStringLiteral("list.tmp")});
        ltvItemData row;
        QCOMPARE(s.w().rowCount(), 1);
        s.w().GetTaskRow(0, rfInputFile, row);
        QCOMPARE(row.InputFile, webName);
    }
    // A relative path never reaches the desktop as a guess.
    QVERIFY(!shellUrl(QStringLiteral("clip.mov")).isValid());
    QCOMPARE(shellUrl(QStringLiteral("/v/-o.avi")),
             QUrl::fromLocalFile(QStringLiteral("/v/-o.avi")));
    QCOMPARE(shellUrl(QStringLiteral("https://example.org/")).scheme(), QStringLiteral("https"));
}

void tst_Desktop::columnsFillTheList_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("rows");
    // 40 rows bring the vertical scroll bar, which takes width from the viewport; a size of 0 by 0
    // is raised to the minimum below.
    QTest::newRow("designed size") << QSize(798, 542) << 0;
    QTest::newRow("designed size, scroll bar for rows") << QSize(798, 542) << 40;
    QTest::newRow("smallest") << QSize(0, 0) << 40;
    QTest::newRow("wider") << QSize(1024, 700) << 3;
    QTest::newRow("large") << QSize(1500, 1000) << 0;
}

void tst_Desktop::columnsFillTheList()
{
    QFETCH(QSize, size);
    QFETCH(int, rows);
    Session s;
    TMainForm& w = s.w();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    for (int i = 0; i < rows; ++i)
        s.addRow(QStringLiteral("/videos/clip %1.avi").arg(i));
    // The pending layout is run first; the columns fill when their sum is at most the viewport's
    // width and at most 3 pixels under it, with no horizontal scroll bar.
    auto fills = [&] {
        QCoreApplication::processEvents();
        const int viewport = w.ltvTask->viewport()->width();
        const int sum = columnSum(w);
        return sum <= viewport && sum >= viewport - 3 &&
               !w.ltvTask->horizontalScrollBar()->isVisible();
    };
    // At the first show already.
    QTRY_VERIFY(fills());
    // expandedTo keeps the window at least at its minimum, so 0 by 0 becomes the minimum size.
    w.resize(size.expandedTo(w.minimumSize()));
    QTRY_VERIFY2(fills(), qPrintable(QStringLiteral("%1 columns, %2 viewport")
                                         .arg(columnSum(w))
                                         .arg(w.ltvTask->viewport()->width())));
    // Many small steps do not add up their rounding.
    for (int step = 0; step < 30; ++step)
        w.resize(w.width() + 1, w.height());
    QTRY_VERIFY(fills());
    // The welcome panel covers the list, header and scroll bars included.
    QCOMPARE(w.panltvTask->geometry(), w.ltvTask->contentsRect());
}

// A column whose edge the user dragged keeps its width; later resizes share out from there.
void tst_Desktop::draggedColumnIsKept()
{
    Session s;
    TMainForm& w = s.w();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCoreApplication::processEvents();
    // The first column is made 100 pixels narrower, as a drag of its edge in the header would.
    w.ltvTask->header()->resizeSection(0, w.ltvTask->columnWidth(0) - 100);
    const QList<int> dragged{w.ltvTask->columnWidth(0), w.ltvTask->columnWidth(1),
                             w.ltvTask->columnWidth(2), w.ltvTask->columnWidth(3)};
    // The added 100 pixels go to the columns from the dragged widths: 49 + 17 + 15 + 19 = 100,
    // nothing lost to rounding.
    w.resize(w.width() + 100, w.height());
    // Retried, since the layout follows the resize later; the three other widths are right once
    // the first is.
    QTRY_COMPARE(w.ltvTask->columnWidth(0), dragged[0] + 49);
    QCOMPARE(w.ltvTask->columnWidth(1), dragged[1] + 17);
    QCOMPARE(w.ltvTask->columnWidth(2), dragged[2] + 15);
    QCOMPARE(w.ltvTask->columnWidth(3), dragged[3] + 19);
}

void tst_Desktop::minimumSizeKeepsControlsApart()
{
    Session s;
    TMainForm& w = s.w();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The minimum is no larger than the designed size of 798 by 542.
    QVERIFY(w.minimumWidth() <= 798 && w.minimumHeight() <= 542);
    // 500 by 350 is asked for; the window keeps at least its minimum in each direction.
    w.resize(500, 350);
    QCoreApplication::processEvents();
    QCOMPARE(w.size(), w.size().expandedTo(w.minimumSize()));
    QVERIFY(w.width() >= w.minimumWidth() && w.height() >= w.minimumHeight());

    // A widget's rectangle in the window's coordinates, so widgets of different parents can be
    // compared.
    auto inWindow = [&](QWidget* widget) {
        return QRect(widget->mapTo(&w, QPoint(0, 0)), widget->size());
    };
    // The logo beside the profile panel and the progress panel, never over them.
    QVERIFY(!inWindow(w.imgLogo).intersects(inWindow(w.panBottomCenter)));
    // The other bottom panel in the place of the first, checked the same way.
    w.panBottomCenter->hide();
    w.panBottomLeft->show();
    QCoreApplication::processEvents();
    QVERIFY(!inWindow(w.imgLogo).intersects(inWindow(w.panBottomLeft)));
    QVERIFY(inWindow(w.imgLogo).right() < w.width());
    // Every toolbar button is inside the window, and the list keeps some room.
    QVERIFY(inWindow(w.tbtnHelp).right() < w.width());
    QVERIFY(w.ltvTask->viewport()->height() > 100);
}

void tst_Desktop::closeRequestWhileDialogShown_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::newRow("About") << "about";
    QTest::newRow("Settings") << "settings";
    QTest::newRow("Output Settings") << "output settings";
}

void tst_Desktop::closeRequestWhileDialogShown()
{
    QFETCH(QString, dialog);
    Session s;
    TMainForm& w = s.w();
    QWidget* shown = nullptr;
    if (dialog == QLatin1String("about")) {
        QTest::mouseClick(w.tbtnAbout, Qt::LeftButton);
        shown = s.program->AboutForm.get();
    } else if (dialog == QLatin1String("settings")) {
        QTest::mouseClick(w.tbtnSetting, Qt::LeftButton);
        shown = s.program->SettingForm.get();
    } else {
        QTest::mouseClick(w.bbtnSetting, Qt::LeftButton);
        shown = s.program->opSettingForm.get();
    }
    QVERIFY(shown->isVisible());

    // What the window manager's close button sends.
    QVERIFY(!w.close());
    QVERIFY(w.isVisible());
    QVERIFY(shown->isVisible());
    QVERIFY(!w.isEnabled());
    // The preferences have no "Output File" yet: the refused close wrote nothing.
    QVERIFY(!s.dir.preferences().contains("Output File"));

    // Once the dialog is gone the window is enabled again and the same close goes through.
    shown->close();
    QVERIFY(w.isEnabled());
    QVERIFY(w.close());
}

void tst_Desktop::keysStartTheirActions_data()
{
    // Each row: the key, the kind of the first platform call its action makes, the button, and the
    // key's name as that button's tool tip shows it.
    QTest::addColumn<QKeyCombination>("key");
    QTest::addColumn<int>("call");       // the platform call the action makes first
    QTest::addColumn<QString>("button"); // whose tool tip names the key
    QTest::addColumn<QString>("named");
    QTest::newRow("F1 Help") << QKeyCombination(Qt::Key_F1) << int(PlatformCall::ShellOpen)
                             << "tbtnHelp"
                             << "F1";
    QTest::newRow("Ctrl+O Add Video Files") << QKeyCombination(Qt::ControlModifier, Qt::Key_O)
                                            << int(PlatformCall::OpenDialog) << "tbtnAddFile"
                                            << "Ctrl+O";
    QTest::newRow("Insert Add Video Files")
        << QKeyCombination(Qt::Key_Insert) << int(PlatformCall::OpenDialog) << "tbtnAddFile"
        << "Insert";
    QTest::newRow("Ctrl+Shift+O Add Directory")
        << QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_O)
        << int(PlatformCall::FolderPicker) << "tbtnAddDir"
        << "Ctrl+Shift+O";
    // Start with one row: its first check answers with a notice.
    QTest::newRow("F5 Start") << QKeyCombination(Qt::Key_F5) << int(PlatformCall::MessageBox)
                              << "tbtnStart"
                              << "F5";
    QTest::newRow("Ctrl+Return Start") << QKeyCombination(Qt::ControlModifier, Qt::Key_Return)
                                       << int(PlatformCall::MessageBox) << "tbtnStart"
                                       << "Ctrl+Enter";
}

void tst_Desktop::keysStartTheirActions()
{
    QFETCH(QKeyCombination, key);
    QFETCH(int, call);
    QFETCH(QString, button);
    QFETCH(QString, named);
    Session s;
    TMainForm& w = s.w();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto* tool = w.findChild<QToolButton*>(button);
    QVERIFY(tool->toolTip().contains(named));

    // Start does nothing while it is disabled, keys included.
    QTest::keyClick(w.ltvTask, key.key(), key.keyboardModifiers());
    if (button == QLatin1String("tbtnStart")) {
        QVERIFY(s.platform.calls.isEmpty());
        s.addRow(QStringLiteral("/videos/a.avi"));
        QTest::keyClick(w.ltvTask, key.key(), key.keyboardModifiers());
    }
    QVERIFY(!s.platform.calls.isEmpty());
    QCOMPARE(int(s.platform.calls.constFirst().kind), call);
    // One row is one short of a join, so Start's first check answers with a notice.
    if (button == QLatin1String("tbtnStart"))
        QCOMPARE(s.platform.messages().constFirst(),
                 QStringLiteral("Please add at least 2 videos to the task for joining."));
}

void tst_Desktop::escapeStopsRunningJob()
{
    Session s;
    TMainForm& w = s.w();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QVERIFY(w.tbtnStop->toolTip().contains(QStringLiteral("Esc")));
    // Esc with no job does nothing.
    QTest::keyClick(&w, Qt::Key_Escape); // no job: nothing
    QCOMPARE(w.jobState(), JobState::Idle);
    s.addRow(QStringLiteral("/videos/a.avi"));
    // A job begun and put in its converting stage, with no encoder behind it.
    w.beginJob().enterStage(JobState::Converting);
    QTest::keyClick(&w, Qt::Key_Escape);
    // Esc asks the job to stop; it is Stopping until abandon() ends it.
    QCOMPARE(w.jobState(), JobState::Stopping);
    w.job()->abandon();
    // The window shows the end once the job's other listeners have heard of it.
    QTRY_VERIFY(w.tbtnStart->isEnabled());
}

void tst_Desktop::enterOnFileExistsAnswersNo()
{
    Session s;
    TMainForm& w = s.w();
    s.program->globals.OutputExt = QStringLiteral(".avi");
    // When the output exists, the user is asked.
    s.program->SettingForm->rdbAsk->setChecked(true);
    s.dir.writeFile(QStringLiteral("out/all.avi"), "the user's file");
    w.edtOutputFile->setText(s.dir.file(QStringLiteral("out/all.avi")));
    s.addRow(QStringLiteral("/videos/a.avi"));
    s.addRow(QStringLiteral("/videos/b.avi"));
    // The next box is answered as Enter would, with its default button, which must be No.
    s.platform.answers = {ScriptedPlatform::enter()};

    QTest::mouseClick(w.tbtnStart, Qt::LeftButton);
    QCOMPARE(s.platform.count(PlatformCall::MessageBox), 1);
    const PlatformCall question = s.lastNotice();
    QCOMPARE(question.caption, QStringLiteral("File Exists"));
    QCOMPARE(question.buttons, MsgButtons::YesNo);
    QCOMPARE(question.icon, MsgIcon::Question);
    QCOMPARE(question.defaultButton, MsgAnswer::No);
    // No: nothing ran, the file is untouched, the output box has the focus.
    QCOMPARE(w.jobState(), JobState::Idle);
    QVERIFY(w.tbtnStart->isEnabled());
    QCOMPARE(s.dir.readFile(QStringLiteral("out/all.avi")), QByteArray("the user's file"));
    // The question is the only call: no dialog or other box follows the No.
    QCOMPARE(s.platform.calls.size(), 1);
}

void tst_Desktop::folderWithoutVideosGivesNotice()
{
    Session s;
    TMainForm& w = s.w();
    s.dir.writeFile(QStringLiteral("empty/notes.txt"), "not a video");
    // Only the subfolder has a video, and a folder is not searched below itself.
    s.dir.writeFile(QStringLiteral("empty/sub/inner.avi"), "below, not in it");
    const QString folder = s.dir.file(QStringLiteral("empty"));
    // The picker answers with this folder, as if the user had chosen it.
    s.platform.folderAnswers = {folder};

    QTest::mouseClick(w.tbtnAddDir, Qt::LeftButton);
    QCOMPARE(w.rowCount(), 0);
    QCOMPARE(s.platform.count(PlatformCall::MessageBox), 1);
    QCOMPARE(s.lastNotice().caption, QStringLiteral("No Videos Found"));
    QCOMPARE(s.lastNotice().icon, MsgIcon::Information);
    // The folder is named in the notice between double quotes.
    QVERIFY(s.lastNotice().text.contains(QLatin1Char('"') + folder + QLatin1Char('"')));
    // No rows were added, so Start stays disabled.
    QVERIFY(!w.tbtnStart->isEnabled());

    // Cancelling the picker says nothing.
    s.platform.clear();
    // With the recorded calls and answers cleared, the picker returns no folder, as on Cancel.
    QTest::mouseClick(w.tbtnAddDir, Qt::LeftButton);
    QCOMPARE(s.platform.count(PlatformCall::MessageBox), 0);
}

void tst_Desktop::escapeClosesDialogsAsCancel_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::newRow("About") << "About";
    QTest::newRow("Settings") << "Settings";
    QTest::newRow("Output Settings") << "Output Settings";
}

void tst_Desktop::escapeClosesDialogsAsCancel()
{
    QFETCH(QString, dialog);
    Session s;
    TMainForm& w = s.w();
    QWidget* shown = nullptr;
    QLineEdit* edited = nullptr; // an edit box that Cancel puts back
    QString before;
    if (dialog == QLatin1String("About")) {
        QTest::mouseClick(w.tbtnAbout, Qt::LeftButton);
        shown = w.AboutForm;
    } else if (dialog == QLatin1String("Settings")) {
        QTest::mouseClick(w.tbtnSetting, Qt::LeftButton);
        shown = w.SettingForm;
        edited = w.SettingForm->edtTempDir;
    } else {
        QTest::mouseClick(w.bbtnSetting, Qt::LeftButton);
        shown = w.opSettingForm;
        edited = w.opSettingForm->edtWidth;
    }
    QVERIFY(shown->isVisible());
    QVERIFY(!w.isEnabled());
    // The Esc is sent to the edited box when there is one, so it has to travel up to the dialog.
    QWidget* focus = shown;
    if (edited) {
        before = edited->text();
        // A changed value that Cancel must undo.
        edited->setText(QStringLiteral("123"));
        edited->setFocus();
        focus = edited;
    }
    // Esc reaches the dialog from the control that has the focus.
    QTest::keyClick(focus, Qt::Key_Escape);
    QVERIFY(!shown->isVisible());
    QVERIFY(w.isEnabled());
    if (edited)
        QCOMPARE(edited->text(), before);
    QCOMPARE(s.platform.count(PlatformCall::MessageBox), 0);
    // "Temp Dir" is not in the preferences: the dialog was cancelled, not saved.
    QVERIFY(!s.dir.preferences().contains("Temp Dir"));
}

// Makes the test's main, which runs each private slot; the moc file is included because the test
// class is declared in this file.
QTEST_MAIN(tst_Desktop)
#include "tst_desktop.moc"
