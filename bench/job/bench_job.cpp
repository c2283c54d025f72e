// The whole job on three 60-second clips, timed three ways:
//   1. the program: Start pressed on the main window (real encoder, MediaInfo, shipped profile);
//   2. the same encoder command lines run one after another from a shell script;
//   3. a one-pass FFmpeg join of the same inputs to the same output settings (concat filter).
// The program should add at most 2 % to (2); the two-stage road itself costs about 1.7 times
// (3) when done by hand.
//
// Usage: bench_job [runs=1] [seconds=60]   (offscreen; prints the figures)

#include "Clips.h"
#include "ScriptedPlatform.h"
#include "TestProgramDir.h"
#include "app/Main.h"
#include "app/StartUp.h"
#include "job/CommandLines.h"
#include "platform/CommandLine.h"
#include "profiles/OutputSettings.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>

namespace {

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values[values.size() / 2];
}

QString shellQuote(const QString& argument)
{
    QString quoted = argument;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

double timeCommand(const QString& program, const QStringList& args)
{
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, args);
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return -1;
    return clock.elapsed() / 1000.0;
}

QString option(const QString& options, const QString& pattern, const QString& fallback)
{
    const QRegularExpressionMatch m = QRegularExpression(pattern).match(options);
    return m.hasMatch() && !m.captured(1).isEmpty() ? m.captured(1) : fallback;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 1;
    const double seconds = argc > 2 ? atof(argv[2]) : 60.0;

    TestProgramDir dir(TestProgramDir::Encoder::Real, true);
    QDir().mkpath(dir.file(QStringLiteral("clips")));
    QDir().mkpath(dir.file(QStringLiteral("out")));
    const QStringList clips{dir.file(QStringLiteral("clips/a.mpg")),
                            dir.file(QStringLiteral("clips/b.mov")),
                            dir.file(QStringLiteral("clips/c.wmv"))};
    std::printf("making three %.0f-second clips...\n", seconds);
    makeClip(clips[0], {seconds, 320, 240, 25, true, true, 44100});
    makeClip(clips[1], {seconds, 640, 360, 30, true, true, 48000});
    makeClip(clips[2], {seconds, 480, 360, 15, true, true, 22050});

    ScriptedPlatform platform;
    Program program(dir.path(), clips, platform);
    program.show();
    TMainForm& w = *program.MainForm;
    w.cmbProfile->setCurrentIndex(w.cmbProfile->findText(QStringLiteral("AVI - MPEG-4 Video")));
    w.cmbProfileChange();
    const QString output = dir.file(QStringLiteral("out/joined.avi"));
    w.edtOutputFile->setText(output);

    // The command lines of both stages, as the program builds them.
    const QString scale = w.GetOutputSize(w.profilePath());
    const QString options = w.BuildJoinOptions(w.profilePath());
    const QString temp = dir.file(QStringLiteral("script-temp/"));
    QDir().mkpath(temp);
    QString script = QStringLiteral("set -e\n");
    const QString encoder = shellQuote(dir.file(QStringLiteral("asapi.dll")));
    for (int i = 0; i < clips.size(); ++i) {
        const QStringList args =
            splitCommandLine(conversionCommandLine(clips[i], temporaryFile(temp, i), scale));
        script += encoder;
        for (const QString& a : args)
            script += QLatin1Char(' ') + shellQuote(a);
        script += QStringLiteral(" >/dev/null\n");
    }
    const QStringList joinArgs =
        splitCommandLine(joinCommandLine(joinInputList(temp, int(clips.size())),
                                         dir.file(QStringLiteral("out/script.avi")), options));
    script += encoder;
    for (const QString& a : joinArgs)
        script += QLatin1Char(' ') + shellQuote(a);
    script += QStringLiteral(" >/dev/null\n");
    dir.writeFile(QStringLiteral("job.sh"), script.toUtf8());

    // The one-pass join to the same settings.
    const QStringList size = scale.split(QLatin1Char(':'));
    const QString vcodec =
        option(options, QStringLiteral("vcodec=([^:\\s]+)"), QStringLiteral("mpeg4"));
    const QString vbitrate =
        option(options, QStringLiteral("vbitrate=(\\d+)"), QStringLiteral("800"));
    const QString quality = option(options, QStringLiteral("vbr=2:q=(\\d+)"), QStringLiteral("4"));
    QString filter;
    for (int i = 0; i < clips.size(); ++i) {
        filter += QStringLiteral("[%1:v]scale=%2:%3,setsar=1,fps=30[v%1];[%1:a]aresample=44100,"
                                 "aformat=channel_layouts=stereo[a%1];")
                      .arg(i)
                      .arg(size.value(0), size.value(1));
    }
    for (int i = 0; i < clips.size(); ++i)
        filter += QStringLiteral("[v%1][a%1]").arg(i);
    filter += QStringLiteral("concat=n=%1:v=1:a=1[v][a]").arg(clips.size());
    QStringList ffmpegArgs{QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-v"),
                           QStringLiteral("error")};
    for (const QString& clip : clips)
        ffmpegArgs << QStringLiteral("-i") << clip;
    ffmpegArgs << QStringLiteral("-filter_complex") << filter << QStringLiteral("-map")
               << QStringLiteral("[v]") << QStringLiteral("-map") << QStringLiteral("[a]")
               << QStringLiteral("-c:v") << vcodec << QStringLiteral("-b:v")
               << vbitrate + QLatin1Char('k') << QStringLiteral("-c:a")
               << QStringLiteral("libmp3lame") << QStringLiteral("-q:a") << quality
               << dir.file(QStringLiteral("out/onepass.avi"));

    std::printf("scale %s\njoin options%s\n", qPrintable(scale), qPrintable(options));
    QList<double> programTimes, scriptTimes, ffmpegTimes;
    for (int run = 0; run < runs; ++run) {
        platform.clear();
        QFile::remove(output);
        QElapsedTimer clock;
        clock.start();
        w.tbtnStartClick();
        const double programSeconds = clock.elapsed() / 1000.0;
        if (platform.messages() !=
            QStringList{QStringLiteral("The joining is completed successfully.")}) {
            std::printf("the job failed: %s\n",
                        qPrintable(platform.messages().join(QLatin1Char('|'))));
            return 1;
        }
        programTimes << programSeconds;
        scriptTimes << timeCommand(QStringLiteral("sh"), {dir.file(QStringLiteral("job.sh"))});
        ffmpegTimes << timeCommand(QStringLiteral("ffmpeg"), ffmpegArgs);
        std::printf("run %d: program %.2f s, script %.2f s, one-pass ffmpeg %.2f s\n", run + 1,
                    programTimes.last(), scriptTimes.last(), ffmpegTimes.last());
    }
    const double p = median(programTimes), s = median(scriptTimes), f = median(ffmpegTimes);
    std::printf("median: program %.2f s, script %.2f s, one-pass ffmpeg %.2f s\n", p, s, f);
    std::printf("program over script: %+.1f %% (target at most +2 %%)\n", (p / s - 1.0) * 100.0);
    std::printf("program / one-pass ffmpeg: %.2f (target at most 1.75)\n", p / f);
    std::printf("script / one-pass ffmpeg: %.2f\n", s / f);
    return 0;
}
