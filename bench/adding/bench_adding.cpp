// Adds a folder of small clips to the task list and sets the time per file against the
// MediaInfo library's own open-and-read time for the same files in a bare loop, and against
// running the `mediainfo` command once per file.
//
// Usage: bench_adding [files=300] [command-runs=files]
// Needs ffmpeg (to make the clips) and, for the last figure, the mediainfo command.
#include "app/Main.h"
#include "app/StartUp.h"
#include "platform/Platform.h"
#include "tasklist/MediaInfoDll.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <string>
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
    QString browseForFolder(QWidget*, const QString&) override { return {}; }
    bool shellOpen(const QString&) override { return false; }
    bool powerOff() override { return false; }
};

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

// The library alone: the same calls the probe makes, each text copied, nothing else.
double bareLoopMs(const std::vector<std::wstring>& paths)
{
    QElapsedTimer timer;
    timer.start();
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
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (total == 0)
        std::fprintf(stderr, "the library read nothing\n");
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    useUtf8CharacterType();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    const int commandRuns = argc > 2 ? std::max(0, std::atoi(argv[2])) : files;

    QTemporaryDir work;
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
    Program program(programDir.path(), {}, platform);
    program.show();
    TMainForm& w = *program.MainForm;

    bareLoopMs(widePaths); // warm the file cache and the library
    double bestBare = 1e300;
    double bestAdd = 1e300;
    constexpr int rounds = 3;
    for (int round = 0; round < rounds; ++round) {
        bestBare = std::min(bestBare, bareLoopMs(widePaths));
        w.ltvTask->clear();
        QElapsedTimer timer;
        timer.start();
        w.AddTaskFolder(folder);
        bestAdd = std::min(bestAdd, double(timer.nsecsElapsed()) / 1e6);
        if (w.rowCount() != files || platform.boxes != 0) {
            std::fprintf(stderr, "the add gave %d rows and %d messages\n", w.rowCount(),
                         platform.boxes);
            return 1;
        }
    }

    const double addPerFile = bestAdd / files;
    const double barePerFile = bestBare / files;
    std::printf("files: %d (1 s, 160x120, the eight input formats in turn); best of %d rounds\n",
                files, rounds);
    std::printf("add folder (AddTaskFolder):   %8.3f ms per file\n", addPerFile);
    std::printf("bare MediaInfo loop:          %8.3f ms per file\n", barePerFile);
    std::printf("add / bare:                   %8.3f   (target: at most 1.2)\n",
                addPerFile / barePerFile);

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
