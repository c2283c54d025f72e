// Adds a folder of small clips to the task list and sets the time per file against the
// MediaInfo library's own open-and-read time for the same files in a bare loop, and against
// running the `mediainfo` command once per file. Then the rows' pictures: adding with them and
// without (the rows are usable when the add returns), the time until every picture has
// arrived against FFmpeg making the same pictures two at a time alone, and the memory of
// `memory-rows` rows with their pictures against the same rows without.
//
// Usage: bench_adding [files=300] [command-runs=files] [memory-rows=10000]
//                     [picture-files=files]
// Needs ffmpeg (to make the clips) and, for the mediainfo figure, the mediainfo command.
// The pictures go to a cache folder of the run's own.
#include "app/Main.h"
#include "app/StartUp.h"
#include "platform/Platform.h"
#include "tasklist/MediaInfoDll.h"
#include "tasklist/RowDisplay.h"
#include "tasklist/TaskListView.h"
#include "tasklist/Thumbnails.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" {
void* MediaInfo_New();
void MediaInfo_Delete(void* handle);
std::size_t MediaInfo_Open(void* handle, const wchar_t* file);
void MediaInfo_Close(void* handle);
const wchar_t* MediaInfo_Get(void* handle, int streamKind, std::size_t streamNumber,
                             const wchar_t* parameter, int infoKind, int searchKind);
}

namespace {

// A desktop that is never asked anything during the run.
class SilentPlatform final : public Platform
{
public:
    int boxes = 0;
    MsgAnswer messageBox(QWidget*, const QString&, const QString&, MsgIcon,
                         MsgButtons buttons) override
    {
        ++boxes;
        return buttons == MsgButtons::YesNo ? MsgAnswer::No : MsgAnswer::Ok;
    }
    QStringList openFileNames(QWidget*, const FileDialogSpec&) override { return {}; }
    QString saveFileName(QWidget*, const FileDialogSpec&) override { return {}; }
    QString browseForFolder(QWidget*, const QString&, const QString&) override { return {}; }
    bool shellOpen(const QString&) override { return false; }
    bool powerOff() override { return false; }
};

// The program reads the files it adds with the MediaInfo reader in its folder.
void placeReader(const QTemporaryDir& programDir)
{
    QFile::link(QStringLiteral(PLAITWELL_BUILD_PROGRAM_DIR "/plaitwell-probe"),
                programDir.filePath(QStringLiteral("plaitwell-probe")));
}

bool makeClip(const QString& path)
{
    const QString ext = path.section(QLatin1Char('.'), -1);
    QStringList codecs{"-c:v", "mpeg4", "-c:a", "libmp3lame"};
    if (ext == "wmv" || ext == "asf")
        codecs = {"-c:v", "wmv2", "-c:a", "wmav2"};
    else if (ext == "mpg" || ext == "mpeg")
        codecs = {"-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg"};
    else if (ext == "vob")
        codecs = {"-c:v", "mpeg2video", "-c:a", "ac3", "-f", "vob"};
    else if (ext == "mov" || ext == "mp4")
        codecs = {"-c:v", "mpeg4", "-c:a", "aac"};
    QStringList args{"-nostdin", "-y",    "-v", "error",
                     "-f",       "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1",
                     "-f",       "lavfi", "-i", "sine=frequency=440:duration=1"};
    args << codecs << "-q:v"
         << "5"
         << "-t"
         << "1" << path;
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", args);
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0 && QFile::exists(path);
}

// The processor time of the whole process (all its threads), in milliseconds.
double cpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Wall-clock and processor time of one measured run.
struct Span
{
    double wallMs = 1e300;
    double cpuMs = 1e300;
};

// Keeps the shorter of each time.
void keepBest(Span& best, const Span& run)
{
    best.wallMs = std::min(best.wallMs, run.wallMs);
    best.cpuMs = std::min(best.cpuMs, run.cpuMs);
}

template <class Work> Span measure(Work&& work)
{
    QElapsedTimer timer;
    const double cpuStart = cpuMs();
    timer.start();
    work();
    return {double(timer.nsecsElapsed()) / 1e6, cpuMs() - cpuStart};
}

// The library alone: the same calls the probe makes, each text copied, nothing else.
void bareLoop(const std::vector<std::wstring>& paths)
{
    std::size_t total = 0;
    for (const std::wstring& path : paths) {
        void* handle = MediaInfo_New();
        MediaInfo_Open(handle, path.c_str());
        std::wstring playTime = MediaInfo_Get(handle, 0, 0, L"PlayTime", 1, 0);
        std::wstring width = MediaInfo_Get(handle, 1, 0, L"Width", 1, 0);
        std::wstring height = MediaInfo_Get(handle, 1, 0, L"Height", 1, 0);
        MediaInfo_Close(handle);
        MediaInfo_Delete(handle);
        total += playTime.size() + width.size() + height.size();
    }
    if (total == 0)
        std::fprintf(stderr, "the library read nothing\n");
}

// The resident memory of this process in kB.
long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Waits, serving the window, until the list's pictures have all been made or found.
void waitForPictures(TaskListView& list)
{
    // The list asks for its rows' pictures shortly after they change.
    QElapsedTimer settle;
    settle.start();
    // Bounded, so that a machine too busy to give the pictures any time still ends the run.
    while (settle.elapsed() < 300 ||
           (!list.thumbnails().isIdle() && settle.elapsed() < 20 * 60 * 1000)) {
        // Sleeps between looks, as a window waiting for input does: FFmpeg runs at the lowest
        // priority and needs the processor.
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// FFmpeg alone making the pictures of `paths`, two runs at a time at the lowest priority (as
// the program runs them), into `folder`.
double ffmpegAloneMs(const QStringList& paths, const QString& folder)
{
    QDir().mkpath(folder);
    QElapsedTimer timer;
    timer.start();
    std::vector<std::unique_ptr<QProcess>> running;
    int next = 0;
    while (next < paths.size() || !running.empty()) {
        while (running.size() < 2 && next < paths.size()) {
            auto process = std::make_unique<QProcess>();
            // At the priority the program gives its pictures, so the two figures compare.
            process->setChildProcessModifier([] {
                if (::nice(19) == -1) {
                }
            });
            process->start("ffmpeg", thumbnailArguments(paths[next], 0.1,
                                                        folder + QString::number(next) + ".jpg"));
            running.push_back(std::move(process));
            ++next;
        }
        running.front()->waitForFinished(60000);
        running.erase(running.begin());
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

// One child run: `rows` rows of distinct files (links to one clip), their pictures already in
// the cache when `pictures` is on, every row scrolled into view once; prints the growth of
// resident memory in kB over the empty window.
int memoryRun(int rows, bool pictures, const QString& clip, const QString& work)
{
    SilentPlatform platform;
    QTemporaryDir programDir;
    placeReader(programDir);
    Program program(programDir.path(), {}, platform);
    program.show();
    TMainForm& w = *program.MainForm;
    TaskListView& list = *TaskListView::of(w.ltvTask);
    list.setPicturesShown(pictures);
    QCoreApplication::processEvents();
    const long before = residentKb();

    ltvItemData row;
    row.LengthText = QStringLiteral("00:00:01");
    row.SizeText = QStringLiteral("160x120");
    row.Status = QStringLiteral("OK");
    for (int i = 0; i < rows; ++i) {
        row.InputFile = work + QStringLiteral("/links/clip%1.mp4").arg(i, 5, 10, QChar('0'));
        row.BaseName = QStringLiteral("clip%1").arg(i);
        w.SetTaskRow(w.appendEmptyRow(), rfAll, row);
    }
    w.enableListButtonsIfRows();
    if (pictures)
        waitForPictures(list);
    // Every row shown once, a screenful at a time.
    for (int i = 0; i < rows; i += 10) {
        list.scrollToItem(list.topLevelItem(i));
        list.viewport()->repaint();
    }
    QCoreApplication::processEvents();
    const long after = residentKb();
    auto* delegate = qobject_cast<RowDelegate*>(list.itemDelegate());
    std::printf("%ld %d\n", after - before, delegate ? delegate->decodedCount() : -1);
    (void)clip;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    useUtf8CharacterType();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 6 && std::string(argv[1]) == "memory-run") {
        QApplication app(argc, argv);
        return memoryRun(std::atoi(argv[2]), std::string(argv[3]) == "on", argv[4], argv[5]);
    }
    QApplication app(argc, argv);
    const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    const int commandRuns = argc > 2 ? std::max(0, std::atoi(argv[2])) : files;
    const int memoryRows = argc > 3 ? std::max(1, std::atoi(argv[3])) : 10000;
    const int pictureFiles = argc > 4 ? std::max(1, std::atoi(argv[4])) : files;

    QTemporaryDir work;
    qputenv("XDG_CACHE_HOME", work.filePath("cache").toUtf8());
    const QString folder = work.filePath("clips");
    QDir().mkpath(folder);
    const QStringList extensions{"avi", "mpg", "mpeg", "mp4", "wmv", "mov", "vob", "asf"};
    QStringList samples;
    for (const QString& ext : extensions) {
        const QString sample = work.filePath("sample." + ext);
        if (!makeClip(sample)) {
            std::fprintf(stderr, "ffmpeg could not make %s\n", qPrintable(sample));
            return 1;
        }
        samples << sample;
    }
    QStringList paths;
    for (int i = 0; i < files; ++i) {
        const QString ext = extensions[i % extensions.size()];
        const QString path =
            folder + QStringLiteral("/clip%1.%2").arg(i, 4, 10, QChar('0')).arg(ext);
        QFile::copy(samples[i % samples.size()], path);
        paths << path;
    }
    paths.sort(Qt::CaseInsensitive);
    std::vector<std::wstring> widePaths;
    for (const QString& path : paths)
        widePaths.push_back(path.toStdWString());

    SilentPlatform platform;
    QTemporaryDir programDir;
    placeReader(programDir);
    Program program(programDir.path(), {}, platform);
    program.show();
    TMainForm& w = *program.MainForm;
    TaskListView& list = *TaskListView::of(w.ltvTask);
    // The classic figures are taken without pictures; the pictures' own figures follow.
    list.setPicturesShown(false);

    bareLoop(widePaths); // warm the file cache and the library
    Span bare;
    Span add;
    Span filesOnly; // AddTaskFile file after file, without the folder's message pump
    constexpr int rounds = 3;
    for (int round = 0; round < rounds; ++round) {
        keepBest(bare, measure([&] { bareLoop(widePaths); }));
        w.ltvTask->clear();
        keepBest(add, measure([&] { w.AddTaskFolder(folder); }));
        const int added = w.rowCount();
        w.ltvTask->clear();
        keepBest(filesOnly, measure([&] {
                     for (const QString& path : paths)
                         w.AddTaskFile(path);
                 }));
        if (added != files || w.rowCount() != files || platform.boxes != 0) {
            std::fprintf(stderr, "the add gave %d rows and %d messages\n", added, platform.boxes);
            return 1;
        }
    }

    std::printf("files: %d (1 s, 160x120, the eight input formats in turn); best of %d rounds\n",
                files, rounds);
    std::printf("                              wall ms/file   cpu ms/file\n");
    auto line = [&](const char* what, const Span& span) {
        std::printf("%-30s %10.3f %13.3f\n", what, span.wallMs / files, span.cpuMs / files);
    };
    line("add folder (AddTaskFolder)", add);
    line("AddTaskFile alone, no pump", filesOnly);
    line("bare MediaInfo loop", bare);
    std::printf("add / bare: %.3f wall, %.3f cpu   (target: at most 1.2)\n",
                add.wallMs / bare.wallMs, add.cpuMs / bare.cpuMs);
    const double addPerFile = add.wallMs / files;

    // ---- Pictures ----
    // The add with pictures on, from an empty cache: the rows are usable when it returns; the
    // pictures come in the background (emptying the list drops the ones not yet made).
    Span addPictures;
    Span addPlain;
    for (int round = 0; round < rounds; ++round) {
        list.setPicturesShown(false);
        w.ltvTask->clear();
        keepBest(addPlain, measure([&] { w.AddTaskFolder(folder); }));
        w.ltvTask->clear();
        QCoreApplication::processEvents();
        QDir(thumbnailCacheFolder()).removeRecursively();
        list.setPicturesShown(true);
        keepBest(addPictures, measure([&] { w.AddTaskFolder(folder); }));
        w.ltvTask->clear();
        waitForPictures(list); // the runs already started end
    }
    std::printf("\npictures (%d files, best of %d rounds, empty cache each round)\n", files,
                rounds);
    std::printf("add without pictures:          %8.3f ms/file wall\n", addPlain.wallMs / files);
    std::printf(
        "add with pictures:             %8.3f ms/file wall (%+.1f %%; target within 5 %%)\n",
        addPictures.wallMs / files,
        100.0 * (addPictures.wallMs - addPlain.wallMs) / addPlain.wallMs);

    // Every picture of the first `pictureFiles` files: from the add's start until the last has
    // arrived, against FFmpeg making the same pictures alone, two at a time.
    {
        const QString some = work.filePath("some");
        QDir().mkpath(some);
        QStringList somePaths;
        for (int i = 0; i < std::min<int>(pictureFiles, int(paths.size())); ++i) {
            somePaths << some + QLatin1Char('/') + QFileInfo(paths[i]).fileName();
            QFile::copy(paths[i], somePaths.last());
        }
        w.ltvTask->clear();
        QDir(thumbnailCacheFolder()).removeRecursively();
        QElapsedTimer sinceAdd;
        sinceAdd.start();
        const Span run = measure([&] { w.AddTaskFolder(some); });
        waitForPictures(list);
        const double allMs = double(sinceAdd.nsecsElapsed()) / 1e6;
        const int made = int(QDir(thumbnailCacheFolder()).entryList({"*.jpg"}, QDir::Files).size());
        const double aloneMs = ffmpegAloneMs(somePaths, work.filePath("alone/"));
        std::printf("%d files: rows shown after %.0f ms; all %d pictures after %.0f ms\n",
                    int(somePaths.size()), run.wallMs, made, allMs);
        std::printf("FFmpeg alone, two at a time:   %8.0f ms (all pictures / FFmpeg: %.2f; both at "
                    "the lowest priority, so a busy machine slows both)\n",
                    aloneMs, allMs / aloneMs);
    }

    // ---- Memory of many rows with and without their pictures, each in a process of its own ----
    {
        const QString links = work.filePath("links");
        QDir().mkpath(links);
        const QString clip = samples.first();
        // One picture, filed in the cache under every link's name: as if all had been made.
        const QString picture = work.filePath("one.jpg");
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", thumbnailArguments(samples[3], 0.1, picture));
        ffmpeg.waitForFinished(60000);
        QDir().mkpath(thumbnailCacheFolder());
        for (int i = 0; i < memoryRows; ++i) {
            const QString link = links + QStringLiteral("/clip%1.mp4").arg(i, 5, 10, QChar('0'));
            QFile::link(samples[3], link);
            const QFileInfo info(link);
            QFile::copy(picture, thumbnailCacheFolder() +
                                     thumbnailKey(info.absoluteFilePath(), info.size(),
                                                  info.lastModified()) +
                                     ".jpg");
        }
        auto child = [&](bool pictures) {
            QProcess run;
            run.start(QCoreApplication::applicationFilePath(),
                      {"memory-run", QString::number(memoryRows), pictures ? "on" : "off", clip,
                       work.path()});
            run.waitForFinished(600000);
            return QString::fromLatin1(run.readAllStandardOutput()).trimmed().split(' ');
        };
        const QStringList off = child(false);
        const QStringList on = child(true);
        std::printf("\n%d rows, every row scrolled into view once\n", memoryRows);
        std::printf("memory growth without pictures: %8s kB\n", qPrintable(off.value(0)));
        std::printf("memory growth with pictures:    %8s kB (%s pictures held decoded)\n",
                    qPrintable(on.value(0)), qPrintable(on.value(1)));
        std::printf("difference:                     %8ld kB (target: at most 50 MB)\n",
                    on.value(0).toLong() - off.value(0).toLong());
    }

    const QString command = QStandardPaths::findExecutable("mediainfo");
    if (command.isEmpty() || commandRuns == 0) {
        std::printf("mediainfo command: not run\n");
        return 0;
    }
    QElapsedTimer timer;
    timer.start();
    const int runs = std::min<int>(commandRuns, int(paths.size()));
    for (int i = 0; i < runs; ++i) {
        QProcess mediainfo;
        mediainfo.start(command, {"--Inform=General;%PlayTime%", paths[i]});
        mediainfo.waitForFinished(60000);
        mediainfo.readAllStandardOutput();
    }
    const double commandPerFile = double(timer.nsecsElapsed()) / 1e6 / runs;
    std::printf("mediainfo command per file:   %8.3f ms per file (%d runs)\n", commandPerFile,
                runs);
    std::printf("command / add:                %8.3f   (target: at least 5)\n",
                commandPerFile / addPerFile);
    return 0;
}
