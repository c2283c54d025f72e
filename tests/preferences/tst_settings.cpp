#include "app/Main.h"
#include "app/OutputFile.h"
#include "app/StartUp.h"
#include "preferences/OverwritePolicy.h"
#include "preferences/Settings.h"

#include "Deadline.h"
#include "ScriptedPlatform.h"
#include "TestProgramDir.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <sys/stat.h>

namespace {

QString policyName(OverwritePolicy policy)
{
    switch (policy) {
    case OverwritePolicy::Ask:
        return QStringLiteral("Ask");
    case OverwritePolicy::Overwrite:
        return QStringLiteral("Overwrite");
    case OverwritePolicy::Rename:
        return QStringLiteral("Rename");
    case OverwritePolicy::None:
        break;
    }
    return QStringLiteral("none");
}

QString sign(bool on)
{
    return on ? QStringLiteral("+") : QStringLiteral("-");
}

// What the dialog's controls hold, as one text: "out=<file> temp=<dir> open+ exit- off- Ask".
// "<dir>" in a test's expectation stands for the test's program folder.
QString describe(const TSettingForm& s, const QString& programDir)
{
    // The output file offered when none is stored.
    QString out = s.edtOutputFile->text();
    if (out == defaultOutputFile(QString()))
        out = QStringLiteral("<default>");
    QString temp = s.edtTempDir->text();
    if (temp.startsWith(programDir))
        temp = QStringLiteral("<dir>") + temp.mid(programDir.size());
    return QStringLiteral("out=%1 temp=%2 open%3 exit%4 off%5 %6")
        .arg(out, temp, sign(s.chkOpenDir->isChecked()), sign(s.chkExit->isChecked()),
             sign(s.chkTurnoff->isChecked()), policyName(s.overwritePolicy()));
}

int checkedRadios(const TSettingForm& s)
{
    return int(s.rdbAsk->isChecked()) + int(s.rdbOverWrite->isChecked()) +
           int(s.rdbRename->isChecked());
}

// Clicks a check box or radio button where its indicator is, as a user would.
void clickIndicator(QAbstractButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}

// A user's settings as a start reads them back.
const QByteArray kUserSettings("[Main]\nOutput File=/m/out.avi\nAuto Exit=1\n");

// A damaged preferences file: its settings, then `size` bytes of junk (bytes of every value,
// lines of any length, brackets and "=" among them).
QByteArray junkAfter(const QByteArray& settings, qsizetype size)
{
    QByteArray junk = settings;
    junk.reserve(settings.size() + size);
    quint32 state = 12345;
    while (junk.size() < settings.size() + size) {
        state = state * 1664525u + 1013904223u;
        junk.append(char(state >> 24));
    }
    return junk;
}

// A started program on a folder of its own, with its Settings dialog at hand.
struct Run
{
    explicit Run(const QByteArray* preferences = nullptr)
    {
        if (preferences)
            dir.writePreferences(*preferences);
        program = std::make_unique<Program>(dir.path(), QStringList(), platform);
        program->show();
    }

    TMainForm& main() { return *program->MainForm; }
    TSettingForm& settings() { return *program->SettingForm; }
    QString describe() { return ::describe(settings(), dir.path()); }
    // Opens the dialog as the user does, with the "General Settings" button.
    void open()
    {
        QTest::mouseClick(main().tbtnSetting, Qt::LeftButton);
        QVERIFY(settings().isVisible());
        QVERIFY(!main().isEnabled());
    }
    bool preferencesExist() const { return QFileInfo::exists(dir.file("Preferences.ini")); }

    ScriptedPlatform platform;
    TestProgramDir dir;
    std::unique_ptr<Program> program;
};

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    // ---- The overwrite policy, without a window ----

    void policyOf_data()
    {
        QTest::addColumn<bool>("ask");
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<bool>("rename");
        QTest::addColumn<QString>("selected");

        QTest::newRow("none true") << false << false << false << "none";
        QTest::newRow("Ask") << true << false << false << "Ask";
        QTest::newRow("Overwrite") << false << true << false << "Overwrite";
        QTest::newRow("Rename") << false << false << true << "Rename";
        QTest::newRow("Ask and Overwrite: the later") << true << true << false << "Overwrite";
        QTest::newRow("Ask and Rename: the later") << true << false << true << "Rename";
        QTest::newRow("Overwrite and Rename") << false << true << true << "Rename";
        QTest::newRow("all three") << true << true << true << "Rename";
    }

    void policyOf()
    {
        QFETCH(bool, ask);
        QFETCH(bool, overwrite);
        QFETCH(bool, rename);
        QFETCH(QString, selected);
        QCOMPARE(policyName(overwritePolicyOf(ask, overwrite, rename)), selected);
    }

    // ---- The dialog ----

    // Without a "Preferences.ini": the defaults, the dialog's captions and size, and the main
    // window disabled while it is shown. Nothing is written by showing or cancelling.
    void defaultsAndLayout()
    {
        Run run;
        TSettingForm& s = run.settings();
        QVERIFY(!s.isVisible());
        QCOMPARE(run.describe(),
                 QStringLiteral("out=<default> temp=<dir>temp/ open+ exit- off- Ask"));

        QCOMPARE(s.windowTitle(), QStringLiteral("Settings"));
        QCOMPARE(s.size(), QSize(391, 380));
        QCOMPARE(s.minimumSize(), s.maximumSize());
        QCOMPARE(s.labOutputFile->text(), QStringLiteral("Default Output File:"));
        QCOMPARE(s.labTempDir->text(), QStringLiteral("Temp Folder:"));
        QCOMPARE(s.chkOpenDir->text(),
                 QStringLiteral("Open the output directory when the task is completed. "));
        QCOMPARE(s.chkExit->text(), QStringLiteral("Exit the program when the task is completed."));
        QCOMPARE(s.chkTurnoff->text(),
                 QStringLiteral("Turn off the computer when the task is completed."));
        QCOMPARE(s.gpbOverWrite->title(), QStringLiteral("Output File Overwrite"));
        QCOMPARE(s.rdbAsk->text(), QStringLiteral("Ask me."));
        QCOMPARE(s.rdbOverWrite->text(), QStringLiteral("Overwrite"));
        QCOMPARE(s.rdbRename->text(),
                 QStringLiteral("Not overwrite (Rename to <Filename> + Index"));
        QCOMPARE(s.btnDefault->text(), QStringLiteral("&Load Default"));
        QCOMPARE(s.btnOK->text(), QStringLiteral("&OK"));
        QCOMPARE(s.btnCancel->text(), QStringLiteral("&Cancel"));
        for (QRadioButton* radio : {s.rdbAsk, s.rdbOverWrite, s.rdbRename})
            QCOMPARE(radio->parentWidget(), s.gpbOverWrite);
        // Top to bottom, and every control inside the window.
        QList<QWidget*> order = {s.edtOutputFile, s.edtTempDir,   s.chkOpenDir, s.chkExit,
                                 s.chkTurnoff,    s.gpbOverWrite, s.btnOK};
        for (qsizetype i = 1; i < order.size(); ++i)
            QVERIFY(order[i]->geometry().top() >= order[i - 1]->geometry().bottom());
        QVERIFY(s.btnOK->geometry().left() < s.btnCancel->geometry().left());
        QVERIFY(s.btnDefault->geometry().right() < s.btnOK->geometry().left());
        for (QWidget* child : s.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            QVERIFY2(s.rect().contains(child->geometry()), qPrintable(child->objectName()));
        for (const char* name : {"edtOutputFile", "SpeedButton1", "edtTempDir", "SpeedButton2",
                                 "chkOpenDir", "chkExit", "chkTurnoff", "gpbOverWrite", "rdbAsk",
                                 "rdbOverWrite", "rdbRename", "btnDefault", "btnOK", "btnCancel"})
            QVERIFY2(s.findChild<QWidget*>(QLatin1String(name)), name);

        run.open();
        QCOMPARE(run.describe(),
                 QStringLiteral("out=<default> temp=<dir>temp/ open+ exit- off- Ask"));
        // Centred on the main window (up to the window frame's few pixels).
        const QPoint offset = s.frameGeometry().center() - run.main().frameGeometry().center();
        QVERIFY(offset.manhattanLength() <= 4);

        QTest::mouseClick(s.btnCancel, Qt::LeftButton);
        QVERIFY(!s.isVisible());
        QVERIFY(run.main().isEnabled());
        QVERIFY(!run.preferencesExist());
        QVERIFY(run.platform.calls.isEmpty());
    }

    // What loading makes of the stored values.
    void loading_data()
    {
        QTest::addColumn<QByteArray>("preferences");
        QTest::addColumn<QString>("shown");

        QTest::newRow("all eight keys")
            << QByteArray("[Main]\nOutput File=/v/out.mpg\nTemp Dir=/scratch/\nAuto Open Dir=0\n"
                          "Auto Exit=1\nAuto Turn Off=1\nAsk=0\nOverwrite=1\nRename=0\n")
            << "out=/v/out.mpg temp=/scratch/ open- exit+ off+ Overwrite";
        QTest::newRow("Temp Dir present and empty stays empty")
            << QByteArray("[Main]\nTemp Dir=\n") << "out=<default> temp= open+ exit- off- Ask";
        QTest::newRow("all three policy keys 0: none selected")
            << QByteArray("[Main]\nAsk=0\nOverwrite=0\nRename=0\n")
            << "out=<default> temp=<dir>temp/ open+ exit- off- none";
        QTest::newRow("Ask and Rename 1: Rename")
            << QByteArray("[Main]\nAsk=1\nOverwrite=0\nRename=1\n")
            << "out=<default> temp=<dir>temp/ open+ exit- off- Rename";
        QTest::newRow("Ask 0 alone: none selected")
            << QByteArray("[Main]\nAsk=0\n")
            << "out=<default> temp=<dir>temp/ open+ exit- off- none";
        QTest::newRow("Overwrite 1 after the default Ask")
            << QByteArray("[Main]\nOverwrite=1\n")
            << "out=<default> temp=<dir>temp/ open+ exit- off- Overwrite";
        QTest::newRow("Auto Exit abc is the default, false")
            << QByteArray("[Main]\nAuto Exit=abc\n")
            << "out=<default> temp=<dir>temp/ open+ exit- off- Ask";
        QTest::newRow("Auto Exit 0x1 is true")
            << QByteArray("[Main]\nAuto Exit=0x1\n")
            << "out=<default> temp=<dir>temp/ open+ exit+ off- Ask";
        QTest::newRow("an empty boolean is the default")
            << QByteArray("[Main]\nAuto Open Dir=\nAsk=\n")
            << "out=<default> temp=<dir>temp/ open+ exit- off- Ask";
        QTest::newRow("names in other cases, hexadecimal with $")
            << QByteArray("[main]\nauto turn off=$1\nTEMP DIR=/t/\n")
            << "out=<default> temp=/t/ open+ exit- off+ Ask";
        QTest::newRow("the Default section is not read at start")
            << QByteArray("[Default]\nOutput File=/f.avi\nAuto Exit=1\nRename=1\n")
            << "out=<default> temp=<dir>temp/ open+ exit- off- Ask";
    }

    void loading()
    {
        QFETCH(QByteArray, preferences);
        QFETCH(QString, shown);
        Run run(&preferences);
        QCOMPARE(run.describe(), shown);
        QVERIFY(checkedRadios(run.settings()) <= 1);
        // Showing changes none of it but the output file, which the main window loaded from
        // the same key.
        run.open();
        QCOMPARE(run.describe(), shown);
        QCOMPARE(run.dir.preferences(), preferences);
    }

    // OK writes all eight keys, changed or not, in their order; every other line stays.
    void okRewritesAllKeys_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");

        QTest::newRow("no file")
            << false << QByteArray()
            << QByteArray("[Main]\nOutput File=<default>\nTemp Dir=<dir>temp/\nAuto Open Dir=1\n"
                          "Auto Exit=0\nAuto Turn Off=0\nAsk=1\nOverwrite=0\nRename=0\n");
        QTest::newRow("values written in other forms")
            << true
            << QByteArray("; mine\n[Main]\nVersion=3.1\nProfile=2\noutput file = /old/out.avi\n"
                          "Temp Dir=\"/tmp/x/\"\nAuto Open Dir=0x0\nAUTO EXIT=  1\n"
                          "Auto Turn Off=\nAsk=5\nOverwrite=0\nRename=abc\n\n"
                          "[Default]\nOutput File=/factory.avi\n")
            << QByteArray("; mine\n[Main]\nVersion=3.1\nProfile=2\noutput file=/old/out.avi\n"
                          "Temp Dir=/tmp/x/\nAuto Open Dir=0\nAUTO EXIT=1\n"
                          "Auto Turn Off=0\nAsk=1\nOverwrite=0\nRename=0\n\n"
                          "[Default]\nOutput File=/factory.avi\n");
        QTest::newRow("all three policy keys 0 are written as 0")
            << true << QByteArray("[Main]\nAsk=0\nOverwrite=0\nRename=0\n")
            << QByteArray("[Main]\nAsk=0\nOverwrite=0\nRename=0\nOutput File=<default>\n"
                          "Temp Dir=<dir>temp/\nAuto Open Dir=1\nAuto Exit=0\nAuto Turn Off=0\n");
    }

    void okRewritesAllKeys()
    {
        QFETCH(bool, exists);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        Run run(exists ? &before : nullptr);
        const QString outputFile = run.main().edtOutputFile->text();
        run.open();
        QTest::mouseClick(run.settings().btnOK, Qt::LeftButton);
        QVERIFY(!run.settings().isVisible());
        QVERIFY(run.main().isEnabled());
        QCOMPARE(run.main().edtOutputFile->text(), outputFile);
        // Without a stored output file, the one offered at start is stored.
        QCOMPARE(run.dir.preferences(),
                 QByteArray(after)
                     .replace("<dir>", run.dir.path().toUtf8())
                     .replace("<default>", defaultOutputFile(QString()).toUtf8()));
        QVERIFY(run.platform.calls.isEmpty());
    }

    // Edits made with mouse and keyboard: OK stores them and hands the output file to the
    // main window; the controls keep them as the live settings.
    void okStoresEdits()
    {
        Run run;
        TSettingForm& s = run.settings();
        run.main().edtOutputFile->setText(QStringLiteral("/main/out.avi"));
        run.open();
        QCOMPARE(s.edtOutputFile->text(), QStringLiteral("/main/out.avi"));

        s.edtOutputFile->clear();
        QTest::keyClicks(s.edtOutputFile, QStringLiteral("/new/joined.mp4"));
        s.edtTempDir->clear();
        QTest::keyClicks(s.edtTempDir, QStringLiteral("/fast/disk/"));
        clickIndicator(s.chkOpenDir);
        clickIndicator(s.chkTurnoff);
        clickIndicator(s.rdbRename);
        QCOMPARE(run.describe(),
                 QStringLiteral("out=/new/joined.mp4 temp=/fast/disk/ open- exit- off+ Rename"));
        QCOMPARE(checkedRadios(s), 1);

        QTest::mouseClick(s.btnOK, Qt::LeftButton);
        QVERIFY(!s.isVisible());
        QVERIFY(run.main().isEnabled());
        QCOMPARE(run.main().edtOutputFile->text(), QStringLiteral("/new/joined.mp4"));
        QCOMPARE(run.dir.preferences(),
                 QByteArray("[Main]\nOutput File=/new/joined.mp4\nTemp Dir=/fast/disk/\n"
                            "Auto Open Dir=0\nAuto Exit=0\nAuto Turn Off=1\nAsk=0\n"
                            "Overwrite=0\nRename=1\n"));
        QCOMPARE(run.describe(),
                 QStringLiteral("out=/new/joined.mp4 temp=/fast/disk/ open- exit- off+ Rename"));
    }

    // A group loaded with nothing selected still behaves as a group when the user clicks.
    void emptyGroupStillExclusive()
    {
        const QByteArray none("[Main]\nAsk=0\nOverwrite=0\nRename=0\n");
        Run run(&none);
        TSettingForm& s = run.settings();
        run.open();
        QCOMPARE(checkedRadios(s), 0);
        clickIndicator(s.rdbOverWrite);
        QCOMPARE(policyName(s.overwritePolicy()), QStringLiteral("Overwrite"));
        clickIndicator(s.rdbAsk);
        QCOMPARE(policyName(s.overwritePolicy()), QStringLiteral("Ask"));
        QCOMPARE(checkedRadios(s), 1);
        // The selected button cannot be cleared by clicking it again.
        clickIndicator(s.rdbAsk);
        QCOMPARE(policyName(s.overwritePolicy()), QStringLiteral("Ask"));
        // Cancel brings back the empty group, which again accepts a click.
        QTest::mouseClick(s.btnCancel, Qt::LeftButton);
        QCOMPARE(checkedRadios(s), 0);
        run.open();
        clickIndicator(s.rdbRename);
        clickIndicator(s.rdbOverWrite);
        QCOMPARE(checkedRadios(s), 1);
        QCOMPARE(policyName(s.overwritePolicy()), QStringLiteral("Overwrite"));
    }

    // Load Default asks first and then reads section "Default" only; the temporary folder is
    // left alone and nothing is written.
    void loadDefault_data()
    {
        QTest::addColumn<QByteArray>("preferences");
        QTest::addColumn<MsgAnswer>("answer");
        QTest::addColumn<QString>("shown");

        const QByteArray main("[Main]\nOutput File=/m/out.avi\nTemp Dir=/m/tmp/\n"
                              "Auto Open Dir=1\nAuto Exit=1\nAuto Turn Off=1\nAsk=0\n"
                              "Overwrite=1\nRename=0\n");
        QTest::newRow("no Default section")
            << main << MsgAnswer::Yes << "out= temp=/m/tmp/ open- exit- off- Ask";
        QTest::newRow("a Default section")
            << main + "[Default]\nOutput File=/d/joined.avi\nAuto Open Dir=1\nAuto Exit=0\n"
                      "Auto Turn Off=1\nAsk=1\nOverwrite=0\nRename=1\nTemp Dir=/d/tmp/\n"
            << MsgAnswer::Yes << "out=/d/joined.avi temp=/m/tmp/ open+ exit- off+ Rename";
        QTest::newRow("a Default section with all three policy keys 0")
            << main + "[Default]\nAsk=0\nOverwrite=0\nRename=0\n"
            << MsgAnswer::Yes << "out= temp=/m/tmp/ open- exit- off- none";
        QTest::newRow("No to the question")
            << main + "[Default]\nOutput File=/d/joined.avi\n"
            << MsgAnswer::No << "out=/m/out.avi temp=/m/tmp/ open+ exit+ off+ Overwrite";
    }

    void loadDefault()
    {
        QFETCH(QByteArray, preferences);
        QFETCH(MsgAnswer, answer);
        QFETCH(QString, shown);
        Run run(&preferences);
        TSettingForm& s = run.settings();
        run.open();
        QCOMPARE(run.describe(),
                 QStringLiteral("out=/m/out.avi temp=/m/tmp/ open+ exit+ off+ Overwrite"));

        run.platform.answers << answer;
        QTest::mouseClick(s.btnDefault, Qt::LeftButton);
        QCOMPARE(run.platform.calls.size(), 1);
        const PlatformCall& box = run.platform.calls.constFirst();
        QCOMPARE(box.kind, PlatformCall::MessageBox);
        QCOMPARE(box.text, QStringLiteral("Are you sure to load the default preferences?"));
        QCOMPARE(box.caption, QStringLiteral("Load Default"));
        QCOMPARE(box.icon, MsgIcon::Question);
        QCOMPARE(box.buttons, MsgButtons::YesNo);
        QCOMPARE(box.owner, static_cast<QWidget*>(&s));

        QCOMPARE(run.describe(), shown);
        QVERIFY(checkedRadios(s) <= 1);
        QVERIFY(s.isVisible());
        QVERIFY(!run.main().isEnabled());
        QCOMPARE(run.main().edtOutputFile->text(), QStringLiteral("/m/out.avi"));
        QCOMPARE(run.dir.preferences(), preferences);
    }

    // Load Default, then Cancel: the values of the moment the dialog was shown come back, and
    // nothing is written.
    void loadDefaultThenCancel()
    {
        const QByteArray preferences("[Main]\nOutput File=/m/out.avi\nTemp Dir=/m/tmp/\n"
                                     "Auto Exit=1\nRename=1\n[Default]\nAuto Turn Off=1\n");
        Run run(&preferences);
        TSettingForm& s = run.settings();
        run.main().edtOutputFile->setText(QStringLiteral("/main/now.avi"));
        run.open();
        const QString atShow =
            QStringLiteral("out=/main/now.avi temp=/m/tmp/ open+ exit+ off- Rename");
        QCOMPARE(run.describe(), atShow);

        s.edtTempDir->setText(QStringLiteral("/edited/"));
        run.platform.answers << MsgAnswer::Yes;
        QTest::mouseClick(s.btnDefault, Qt::LeftButton);
        QCOMPARE(run.describe(), QStringLiteral("out= temp=/edited/ open- exit- off+ Ask"));

        QTest::mouseClick(s.btnCancel, Qt::LeftButton);
        QVERIFY(!s.isVisible());
        QVERIFY(run.main().isEnabled());
        QCOMPARE(run.describe(), atShow);
        QCOMPARE(checkedRadios(s), 1);
        QCOMPARE(run.main().edtOutputFile->text(), QStringLiteral("/main/now.avi"));
        QCOMPARE(run.dir.preferences(), preferences);
    }

    // The close box neither stores nor restores: the edits stay as this run's settings, the
    // main window's output file stays. The next showing takes the main window's output file
    // again, and its snapshot holds the unsaved values.
    void closeBoxKeepsEdits()
    {
        const QByteArray preferences("[Main]\nOutput File=/m/out.avi\n");
        Run run(&preferences);
        TSettingForm& s = run.settings();
        run.open();

        s.edtOutputFile->setText(QStringLiteral("/edited/out.avi"));
        s.edtTempDir->setText(QStringLiteral("/edited/tmp/"));
        clickIndicator(s.chkExit);
        clickIndicator(s.rdbRename);
        const QString edited =
            QStringLiteral("out=/edited/out.avi temp=/edited/tmp/ open+ exit+ off- Rename");
        QCOMPARE(run.describe(), edited);

        QVERIFY(s.close());
        QVERIFY(!s.isVisible());
        QVERIFY(run.main().isEnabled());
        QCOMPARE(run.describe(), edited);
        QCOMPARE(run.main().edtOutputFile->text(), QStringLiteral("/m/out.avi"));
        QCOMPARE(run.dir.preferences(), preferences);

        run.main().edtOutputFile->setText(QStringLiteral("/m/other.avi"));
        run.open();
        const QString reopened =
            QStringLiteral("out=/m/other.avi temp=/edited/tmp/ open+ exit+ off- Rename");
        QCOMPARE(run.describe(), reopened);
        clickIndicator(s.chkTurnoff);
        clickIndicator(s.rdbAsk);
        s.edtTempDir->setText(QStringLiteral("/again/"));
        QTest::mouseClick(s.btnCancel, Qt::LeftButton);
        QCOMPARE(run.describe(), reopened);
        QCOMPARE(run.dir.preferences(), preferences);
        QVERIFY(run.platform.calls.isEmpty());
    }

    // Enter is bound to no button; Esc does what Cancel does.
    void enterDoesNothingEscapeCancels()
    {
        Run run;
        TSettingForm& s = run.settings();
        run.open();
        const QString shown = run.describe();
        s.edtTempDir->setText(QStringLiteral("/edited/"));
        s.edtTempDir->setFocus();
        for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(s.edtTempDir, Qt::Key(key));
            QTest::keyClick(&s, Qt::Key(key));
        }
        QVERIFY(s.isVisible());
        QVERIFY(!run.main().isEnabled());
        QTest::keyClick(s.edtTempDir, Qt::Key_Escape);
        QVERIFY(!s.isVisible());
        QVERIFY(run.main().isEnabled());
        QCOMPARE(run.describe(), shown);
        QVERIFY(!run.preferencesExist());
        QVERIFY(run.platform.calls.isEmpty());
    }

    // The output file comes from the main window's save dialog, the same filter and default
    // extension; cancelling changes nothing.
    void chooseOutputFile()
    {
        Run run;
        TSettingForm& s = run.settings();
        run.open();
        run.platform.saveAnswers << QStringLiteral("/videos/joined.mp4");
        QTest::mouseClick(s.SpeedButton1, Qt::LeftButton);
        QCOMPARE(s.edtOutputFile->text(), QStringLiteral("/videos/joined.mp4"));
        QCOMPARE(run.platform.calls.size(), 1);
        const PlatformCall& call = run.platform.calls.constFirst();
        QCOMPARE(call.kind, PlatformCall::SaveDialog);
        QCOMPARE(call.owner, static_cast<QWidget*>(&s));
        QCOMPARE(call.dialog.filter, run.main().SaveDialog1.filter);
        QVERIFY(call.dialog.filter.contains(QStringLiteral("AVI Files (*.avi)|*.avi")));
        QCOMPARE(call.dialog.defaultExt, QStringLiteral("avi"));
        QCOMPARE(call.dialog.filterIndex, run.main().SaveDialog1.filterIndex);

        QTest::mouseClick(s.SpeedButton1, Qt::LeftButton);
        QCOMPARE(run.platform.count(PlatformCall::SaveDialog), 2);
        QCOMPARE(s.edtOutputFile->text(), QStringLiteral("/videos/joined.mp4"));
        // Only OK hands it to the main window.
        QCOMPARE(run.main().edtOutputFile->text(), defaultOutputFile(QString()));
        QVERIFY(!run.preferencesExist());
    }

    // The temporary folder comes from the folder picker with one trailing separator.
    void chooseTempFolder_data()
    {
        QTest::addColumn<QString>("picked");
        QTest::addColumn<QString>("tempDir");
        QTest::newRow("a folder") << "/media/disk/work"
                                  << "/media/disk/work/";
        QTest::newRow("the root gets no second separator") << "/"
                                                           << "/";
        QTest::newRow("a folder given with its separator") << "/srv/tmp/"
                                                           << "/srv/tmp/";
        QTest::newRow("a folder with blanks") << "/home/me/My Videos"
                                              << "/home/me/My Videos/";
        QTest::newRow("cancel changes nothing") << ""
                                                << "/before/";
    }

    void chooseTempFolder()
    {
        QFETCH(QString, picked);
        QFETCH(QString, tempDir);
        Run run;
        TSettingForm& s = run.settings();
        run.open();
        s.edtTempDir->setText(QStringLiteral("/before/"));
        run.platform.folderAnswers << picked;
        QTest::mouseClick(s.SpeedButton2, Qt::LeftButton);
        QCOMPARE(s.edtTempDir->text(), tempDir);
        QCOMPARE(run.platform.calls.size(), 1);
        const PlatformCall& call = run.platform.calls.constFirst();
        QCOMPARE(call.kind, PlatformCall::FolderPicker);
        QCOMPARE(call.text, QStringLiteral("Select the output directory."));
        QCOMPARE(call.owner, static_cast<QWidget*>(&s));
        QVERIFY(!run.preferencesExist());
    }

    // A "Preferences.ini" that is a pipe or a device is never read: the start-up neither waits
    // for a writer nor reads until memory ends, the defaults apply, and the user is told why.
    // One larger than 4 MB (a damaged file, its settings followed by junk) is read up to the
    // bound: the user's settings come back, and the notice says the rest was ignored.
    void preferencesNotReadWhole_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("settingsRead");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("notice");
        const QString left = QStringLiteral(" It is left as it is: settings changed now are not "
                                            "stored.");
        const QString notRegular =
            QStringLiteral("The preferences file \"%1\" is not a regular file (it is a pipe or a "
                           "device, or a link to one), so it was not read and the default "
                           "settings apply.") +
            left;
        QTest::newRow("pipe") << "pipe" << false << "Preferences Not Read" << notRegular;
        QTest::newRow("link to /dev/zero")
            << "zero" << false << "Preferences Not Read" << notRegular;
        QTest::newRow("settings, then 10 MB of junk")
            << "junk" << true << "Preferences Read in Part"
            << QStringLiteral("The preferences file \"%1\" is larger than 4 MB: only its first 4 "
                              "MB were read and the rest was ignored.") +
                   left;
    }
    void preferencesNotReadWhole()
    {
        QFETCH(QString, kind);
        QFETCH(bool, settingsRead);
        QFETCH(QString, caption);
        QFETCH(QString, notice);
        ScriptedPlatform platform;
        TestProgramDir dir;
        const QString path = dir.file(QStringLiteral("Preferences.ini"));
        notice = notice.arg(path);
        if (kind == QLatin1String("pipe")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        } else if (kind == QLatin1String("zero")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        } else {
            dir.writePreferences(junkAfter(kUserSettings, 10 * 1024 * 1024));
        }
        // What a program without any preferences file shows.
        QString defaultMain;
        QString defaultSetting;
        {
            ScriptedPlatform quiet;
            TestProgramDir fresh;
            Program program(fresh.path(), QStringList(), quiet);
            program.show();
            defaultMain = program.MainForm->edtOutputFile->text();
            defaultSetting = program.SettingForm->edtOutputFile->text();
        }
        const Deadline deadline(20000, "starting with that preferences file");
        Program program(dir.path(), QStringList(), platform);
        program.show();
        QCOMPARE(platform.messages(), QStringList{notice});
        QCOMPARE(platform.messageBoxes().first().caption, caption);
        QCOMPARE(program.MainForm->edtOutputFile->text(),
                 settingsRead ? QStringLiteral("/m/out.avi") : defaultMain);
        QCOMPARE(program.SettingForm->edtOutputFile->text(),
                 settingsRead ? QStringLiteral("/m/out.avi") : defaultSetting);
        QCOMPARE(program.SettingForm->chkExit->isChecked(), settingsRead);
        QCOMPARE(QFileInfo(path).isSymLink(), kind == QLatin1String("zero"));
    }

    // A preferences file that was not read whole at start-up is left as it is by the whole
    // run: neither the close (which stores the profile, the output file and the window's
    // place) nor the Settings dialog's OK writes the run's values over the user's, not even
    // when the file can be read by then (a pipe in its place at the start, the user's own
    // file back before the close), and nothing complains.
    void unreadPreferencesLeftAsTheyAre_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("pipe") << "pipe";
        QTest::newRow("pipe, the user's file back before the close") << "pipe, then file";
        // Zero bytes, as a disk leaves a file cut short by a crash (random junk costs the
        // start-up more, and is read in the case above).
        QTest::newRow("settings, then 10 MB of zero bytes") << "zeros";
    }
    void unreadPreferencesLeftAsTheyAre()
    {
        QFETCH(QString, kind);
        ScriptedPlatform platform;
        TestProgramDir dir;
        const QString path = dir.file(QStringLiteral("Preferences.ini"));
        const QByteArray zeros = kUserSettings + QByteArray(10 * 1024 * 1024, '\0');
        if (kind == QLatin1String("zeros"))
            dir.writePreferences(zeros);
        else
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        {
            const Deadline deadline(20000, "a run with that preferences file");
            Program program(dir.path(), QStringList(), platform);
            program.show();
            QCOMPARE(platform.messages().size(), 1);
            if (kind == QLatin1String("pipe, then file")) {
                QVERIFY(QFile::remove(path));
                dir.writePreferences(kUserSettings);
            }
            // OK in the Settings dialog: the dialog closes, its values last for this run.
            QTest::mouseClick(program.MainForm->tbtnSetting, Qt::LeftButton);
            QVERIFY(program.SettingForm->isVisible());
            program.SettingForm->chkTurnoff->setChecked(true);
            QTest::mouseClick(program.SettingForm->btnOK, Qt::LeftButton);
            QVERIFY(!program.SettingForm->isVisible());
            QVERIFY(program.SettingForm->chkTurnoff->isChecked());
            program.MainForm->edtOutputFile->setText(QStringLiteral("/other/new.avi"));
            QVERIFY(program.MainForm->close());
        }
        QCOMPARE(platform.messages().size(), 1);
        if (kind == QLatin1String("pipe")) {
            struct stat info = {};
            QCOMPARE(::lstat(QFile::encodeName(path).constData(), &info), 0);
            QVERIFY(S_ISFIFO(info.st_mode));
        } else {
            QCOMPARE(dir.preferences(), kind == QLatin1String("zeros") ? zeros : kUserSettings);
        }
        // Nothing else was left beside it (no temporary file of a write).
        QCOMPARE(QDir(dir.path())
                     .entryList({QStringLiteral("Preferences*")},
                                QDir::AllEntries | QDir::Hidden | QDir::System),
                 QStringList{QStringLiteral("Preferences.ini")});
    }

    // A "Preferences.ini" that cannot be written: OK reports it through the error display,
    // stops there and leaves the file exactly as it was. The main window's output file is
    // already set; the dialog stays open and the main window disabled until Cancel.
    void unwritablePreferences_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("read-only file") << "file";
        QTest::newRow("a folder in its place") << "folder";
        QTest::newRow("read-only program folder") << "program folder";
    }

    void unwritablePreferences()
    {
        QFETCH(QString, how);
        const QByteArray preferences("[Main]\r\nOutput File=/m/out.avi\r\nAuto Exit=1\r\n");
        Run run(how == QLatin1String("folder") ? nullptr : &preferences);
        const QString path = run.dir.file(QStringLiteral("Preferences.ini"));
        const QString programDir = QDir(run.dir.path()).absolutePath();
        const auto readOnly = QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                              QFileDevice::ReadOther | QFileDevice::ExeOwner |
                              QFileDevice::ExeGroup | QFileDevice::ExeOther;
        // Lets the test folder go, however the test ends.
        const auto restore = qScopeGuard([&] {
            QFile::setPermissions(programDir, readOnly | QFileDevice::WriteOwner);
            if (QFileInfo(path).isFile())
                QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        });
        if (how == QLatin1String("file"))
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                                    QFileDevice::ReadOther));
        else if (how == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
        else
            QVERIFY(QFile::setPermissions(programDir, readOnly));
        const auto permissions = QFileInfo(path).permissions();

        TSettingForm& s = run.settings();
        run.open();
        const QString atShow = run.describe();
        s.edtOutputFile->setText(QStringLiteral("/new/out.avi"));
        clickIndicator(s.chkTurnoff);
        QTest::mouseClick(s.btnOK, Qt::LeftButton);

        QCOMPARE(run.platform.messages(),
                 QStringList{QStringLiteral("Unable to write to ") + path});
        const PlatformCall& box = run.platform.calls.constFirst();
        QCOMPARE(box.caption, QStringLiteral("Plaitwell"));
        QCOMPARE(box.icon, MsgIcon::Error);
        QCOMPARE(box.buttons, MsgButtons::Ok);
        QCOMPARE(box.owner, static_cast<QWidget*>(&s));
        QVERIFY(s.isVisible());
        QVERIFY(!run.main().isEnabled());
        QCOMPARE(run.main().edtOutputFile->text(), QStringLiteral("/new/out.avi"));

        if (how == QLatin1String("folder")) {
            QVERIFY(QFileInfo(path).isDir());
            QCOMPARE(QDir(path).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                     QStringList{QStringLiteral("inside")});
        } else {
            QCOMPARE(run.dir.preferences(), preferences);
            QCOMPARE(QFileInfo(path).permissions(), permissions);
        }
        // Beside the preferences only the reader that the test's program folder holds.
        QCOMPARE(
            QDir(programDir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
            QStringList({QStringLiteral("plaitwell-probe"), QStringLiteral("Preferences.ini")}));

        QTest::mouseClick(s.btnCancel, Qt::LeftButton);
        QVERIFY(!s.isVisible());
        QVERIFY(run.main().isEnabled());
        QCOMPARE(run.describe(), atShow);
        QCOMPARE(run.platform.messages().size(), 1);
    }

    // OK stops at the key that cannot be written; the keys before it are stored, the ones
    // after it are not, and nothing else lands in the file.
    void okStopsAtTheFailingKey()
    {
        const QByteArray preferences("[Main]\nAuto Exit=1\n");
        Run run(&preferences);
        TSettingForm& s = run.settings();
        run.open();
        s.edtOutputFile->setText(QStringLiteral("/new/out.avi"));
        // A folder name may hold a line break; written as it stands it would add a section.
        s.edtTempDir->setText(QStringLiteral("/tmp/odd\n[Default]\nAuto Exit=1/"));
        QCOMPARE(s.edtTempDir->text(), QStringLiteral("/tmp/odd\n[Default]\nAuto Exit=1/"));
        clickIndicator(s.chkExit);
        QTest::mouseClick(s.btnOK, Qt::LeftButton);

        QCOMPARE(run.platform.messages(), QStringList{QStringLiteral("Unable to write to ") +
                                                      run.dir.file("Preferences.ini")});
        QCOMPARE(run.dir.preferences(),
                 QByteArray("[Main]\nAuto Exit=1\nOutput File=/new/out.avi\n"));
        QVERIFY(s.isVisible());
        QVERIFY(s.close());
        QVERIFY(run.main().isEnabled());
    }
};

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
