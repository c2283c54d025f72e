// Draws the program's windows in a few typical states and saves each as a PNG:
//   main-idle.png        the main window as it starts, with the welcome panel
//   main-rows.png        the main window with videos in the task list
//   main-job.png         the main window during a job, with the progress panel
//   settings.png         the Settings dialog
//   output-settings.png  the Output Settings dialog
//   toolbar.png          the toolbar alone, for the help
//   output-portrait.png  a picture of a joined output: a clip filmed upright, kept in
//                        proportion between black bars in a 16:9 frame (made by FFmpeg and the
//                        built encoder, as a job converts it)
// Usage: plaitwell_screenshots <output folder>
// The windows are started on a program folder of their own (the build's profiles, sample
// preferences); the rows are short clips that FFmpeg makes for the pictures (in a temporary
// "Videos-XXXXXX/Trip" folder, removed at the end), their lengths and sizes written straight
// into the list; no encoder runs. The pictures are made into a cache folder of the tool's own.
#include "app/Main.h"
#include "app/StartUp.h"
#include "platform/Platform.h"
#include "preferences/Settings.h"
#include "profiles/EncoderOptions.h"
#include "profiles/OutputSettings.h"
#include "tasklist/RowDisplay.h"
#include "tasklist/TaskListView.h"
#include "tasklist/Thumbnails.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QWidget>

namespace {

// The desktop, as far as a screenshot needs one: every question is answered No, every dialog
// is cancelled, nothing is opened.
class QuietPlatform final : public Platform
{
public:
    MsgAnswer messageBox(QWidget*, const QString&, const QString&, MsgIcon,
                         MsgButtons buttons) override
    {
        return buttons == MsgButtons::YesNo ? MsgAnswer::No : MsgAnswer::Ok;
    }
    QStringList openFileNames(QWidget*, const FileDialogSpec&) override { return {}; }
    QString saveFileName(QWidget*, const FileDialogSpec&) override { return {}; }
    QString browseForFolder(QWidget*, const QString&, const QString&) override { return {}; }
    bool shellOpen(const QString&) override { return false; }
    bool powerOff() override { return false; }
};

struct SampleRow
{
    const char* file;
    const char* length;
    const char* size;
    const char* picture; // FFmpeg's source of the clip's picture
};

constexpr SampleRow sampleRows[] = {
    {"01 Arrival.mp4", "00:02:14.6", "1280x720", "testsrc2=size=320x180"},
    {"02 Old town.avi", "00:04:03.2", "640x480", "mandelbrot=size=320x240"},
    {"03 Harbour at night.mov", "00:01:47", "1080x1920", "smptehdbars=size=180x320"},
    {"04 Boat ride.mpg", "00:03:30.4", "720x576", "life=size=320x256:mold=10:ratio=0.5"},
    {"05 Last evening.mkv", "00:02:58.9", "1280x720", "cellauto=size=320x180:rule=110"},
};

// The sample clips: one second each, so that their pictures can be made.
void makeSampleClips(const QString& folder)
{
    QDir().mkpath(folder);
    for (const SampleRow& sample : sampleRows) {
        QProcess ffmpeg;
        ffmpeg.start(
            QStringLiteral("ffmpeg"),
            {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
             QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
             QStringLiteral("-i"), QString::fromLatin1(sample.picture) + QStringLiteral(":rate=25"),
             QStringLiteral("-t"), QStringLiteral("1"), folder + QString::fromUtf8(sample.file)});
        ffmpeg.waitForFinished(60000);
    }
}

void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

bool save(QWidget* widget, const QString& folder, const QString& name)
{
    // No button shows the focus frame or a hover look in the pictures.
    if (QWidget* focus = QApplication::focusWidget())
        focus->clearFocus();
    settle();
    const QString path = folder + QLatin1Char('/') + name;
    if (!widget->grab().save(path)) {
        QTextStream(stderr) << "Cannot write " << path << '\n';
        return false;
    }
    QTextStream(stdout) << path << '\n';
    return true;
}

void copyProfiles(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files);
    while (it.hasNext()) {
        it.next();
        QFile::copy(it.filePath(), to + QLatin1Char('/') + it.fileName());
    }
}

void fillRows(TMainForm& w, const QString& folder)
{
    for (const SampleRow& sample : sampleRows) {
        ltvItemData row;
        row.InputFile = folder + QString::fromUtf8(sample.file);
        row.LengthText = QString::fromUtf8(sample.length);
        row.SizeText = QString::fromUtf8(sample.size);
        row.Status = RowStatus::OK;
        row.BaseName = QFileInfo(row.InputFile).completeBaseName();
        w.SetTaskRow(w.appendEmptyRow(), rfAll, row);
    }
    // As after an add: the welcome panel goes, the list buttons come.
    w.panltvTask->hide();
    w.enableListButtonsIfRows();
    w.ltvTask->topLevelItem(1)->setSelected(true);
    // The pictures are made in the background; the summary line follows the rows.
    auto* list = TaskListView::of(w.ltvTask);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 300 || (!list->thumbnails().isIdle() && waited.elapsed() < 60000)) {
        // Sleeps between looks: FFmpeg runs at the lowest priority and needs the processor.
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// The window as the conversion stage shows it while the third of five videos is converted.
void showJob(TMainForm& w)
{
    w.LockControls();
    for (QWidget* control :
         {static_cast<QWidget*>(w.tbtnAddFile), static_cast<QWidget*>(w.tbtnAddDir),
          static_cast<QWidget*>(w.tbtnUp), static_cast<QWidget*>(w.tbtnDown),
          static_cast<QWidget*>(w.tbtnRemove), static_cast<QWidget*>(w.tbtnClear),
          static_cast<QWidget*>(w.tbtnStart), static_cast<QWidget*>(w.tbtnSetting)})
        control->setEnabled(false);
    w.tbtnStop->setEnabled(true);
    w.ltvTask->clearSelection();
    const QString statuses[] = {RowStatus::WaitingForJoining, RowStatus::WaitingForJoining,
                                RowStatus::Converting, RowStatus::OK, RowStatus::OK};
    for (int i = 0; i < w.rowCount(); ++i) {
        ltvItemData row;
        row.Status = statuses[i];
        w.SetTaskRow(i, rfStatus, row);
    }
    // The row being converted stands out, with its own percentage.
    showRowProgress(w.ltvTask, 2, 62);
    w.panBottomCenter->hide();
    w.panBottomLeft->show();
    w.labProcessTitle->setText(QStringLiteral("Prepare (Converting):"));
    w.labConvertingFile->setText(QStringLiteral("03 Harbour at night.mov"));
    w.labConvertingFile->show();
    w.labElapsed->setText(QStringLiteral("00:03:36"));
    w.labRemaining->setText(QStringLiteral("00:07:17"));
    w.pgbCurrent->setValue(62);
    w.labCurProgress->setText(QStringLiteral("62%"));
    w.pgbTotal->setValue(33);
    w.labTotalProgress->setText(QStringLiteral("33%"));
}

bool runQuietly(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    const bool ok =
        p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok)
        QTextStream(stderr) << program << ": " << p.readAllStandardError() << '\n';
    return ok;
}

// A clip filmed with the phone held upright, converted by the built encoder into a 16:9 frame
// with the filters a job passes when pictures keep their proportions; one picture of it.
bool savePortraitBetweenBars(const QString& folder, const QString& name)
{
    QTemporaryDir work;
    if (!work.isValid())
        return false;
    const QString clip = work.filePath(QStringLiteral("upright.mp4"));
    const QString converted = work.filePath(QStringLiteral("0.avi"));
    const QString path = folder + QLatin1Char('/') + name;
    const bool ok =
        runQuietly(QStringLiteral("ffmpeg"),
                   {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc2=s=360x640:r=25:d=1", "-c:v", "mpeg4", "-q:v", "2", clip}) &&
        runQuietly(QStringLiteral(PLAITWELL_BUILD_PROGRAM_DIR "/asapi.dll"),
                   {clip, "-o", converted, "-oac", "mp3lame", "-ovc", "lavc", "-ofps", "30", "-vf",
                    conversionFilterFor(QStringLiteral("640:360"), PictureFit::KeepProportions,
                                        QString())}) &&
        runQuietly(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-y", "-ss", "0.5", "-i",
                                              converted, "-frames:v", "1", path});
    if (ok)
        QTextStream(stdout) << path << '\n';
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "Usage: plaitwell_screenshots <output folder>\n";
        return 2;
    }
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(out);

    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    const QString programDir = folder.path() + QLatin1Char('/');
    copyProfiles(QStringLiteral(PLAITWELL_BUILD_PROGRAM_DIR "/Profiles"),
                 programDir + QStringLiteral("Profiles"));
    // The program reads the files it adds with the MediaInfo reader in its folder.
    QFile::link(QStringLiteral(PLAITWELL_BUILD_PROGRAM_DIR "/plaitwell-probe"),
                programDir + QStringLiteral("plaitwell-probe"));
    QFile preferences(programDir + QStringLiteral("Preferences.ini"));
    if (preferences.open(QIODevice::WriteOnly)) {
        preferences.write("[Main]\nProfile=0\nOutput File=/home/anna/Videos/Trip.mp4\n"
                          "Temp Dir=/home/anna/.cache/plaitwell/\n");
        preferences.close();
    }

    // The pictures' cache and the sample clips live in the temporary folder.
    qputenv("XDG_CACHE_HOME", (folder.path() + QStringLiteral("/cache")).toUtf8());
    QTemporaryDir videos(QDir::tempPath() + QStringLiteral("/Videos-XXXXXX"));
    const QString clips = videos.path() + QStringLiteral("/Trip/");
    makeSampleClips(clips);

    QuietPlatform platform;
    Program program(programDir, {}, platform);
    program.show();
    TMainForm& w = *program.MainForm;
    w.move(40, 40);

    bool ok = save(&w, out, QStringLiteral("main-idle.png"));
    fillRows(w, clips);
    ok = save(&w, out, QStringLiteral("main-rows.png")) && ok;
    ok = save(w.Toolbar1, out, QStringLiteral("toolbar.png")) && ok;

    program.SettingForm->show();
    ok = save(program.SettingForm.get(), out, QStringLiteral("settings.png")) && ok;
    program.SettingForm->close();
    program.opSettingForm->show();
    ok = save(program.opSettingForm.get(), out, QStringLiteral("output-settings.png")) && ok;
    program.opSettingForm->close();

    showJob(w);
    ok = save(&w, out, QStringLiteral("main-job.png")) && ok;
    ok = savePortraitBetweenBars(out, QStringLiteral("output-portrait.png")) && ok;

    // Leave the preferences of the temporary folder alone: nothing here is the user's.
    w.hide();
    return ok ? 0 : 1;
}
