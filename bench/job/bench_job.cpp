// The whole job on three 60-second clips, timed four ways:
//   1. the program: Start pressed on the main window (real encoder, MediaInfo, shipped profile);
//   2. the same encoder command lines (the check of the join, the conversions, the join) run
//      one after another from a shell script;
//   3. a one-pass FFmpeg join of the same inputs to the same output settings (concat filter);
//   4. the two stages done by hand with FFmpeg: each input to an intermediate AVI, then (3)
//      over the intermediates.
// The program should add at most 2 % to (2), and at most 3 % to (4); it should take at most
// 1.65 times (3).
//
// Usage: bench_job [runs=1] [seconds=60]   (offscreen; prints the figures)

#include "Clips.h"
#include "JobWait.h"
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
    const QString filters = w.GetConversionFilter(w.profilePath());
    const QString options = w.BuildJoinOptions(w.profilePath());
    const QString temp = dir.file(QStringLiteral("script-temp/"));
    QDir().mkpath(temp);
    QString script = QStringLiteral("set -e\n");
    const QString encoder = shellQuote(dir.file(QStringLiteral("asapi.dll")));
    // The check of the join that Start runs before the first conversion.
    script += encoder;
    for (const QString& a : splitCommandLine(checkJoinCommandLine(clips, output, options, filters)))
        script += QLatin1Char(' ') + shellQuote(a);
    script += QStringLiteral("\n");
    for (int i = 0; i < clips.size(); ++i) {
        const QStringList args =
            splitCommandLine(conversionCommandLine(clips[i], temporaryFile(temp, i), filters));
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
               << vbitrate + QLatin1Char('k');
    // Macroblock decision costs much of the encode: the same choice as the profile's.
    const QString mbd = option(options, QStringLiteral("mbd=(\\d)"), QStringLiteral("0"));
    if (mbd != QLatin1String("0"))
        ffmpegArgs << QStringLiteral("-mbd")
                   << (mbd == QLatin1String("1") ? QStringLiteral("bits") : QStringLiteral("rd"));
    ffmpegArgs << QStringLiteral("-c:a") << QStringLiteral("libmp3lame") << QStringLiteral("-q:a")
               << quality << dir.file(QStringLiteral("out/onepass.avi"));

    // The same two-stage road done by hand with FFmpeg: each input to an intermediate AVI at
    // the encoder's conversion settings (frame size, 30 fps, MPEG-4 at constant quality 2, MP3
    // in two channels, as the encoder makes the sound of every part),
    // then the one-pass command above over the intermediates.
    const QString handTemp = dir.file(QStringLiteral("hand-temp/"));
    QDir().mkpath(handTemp);
    QString byHand = QStringLiteral("set -e\n");
    QStringList handInputs;
    for (int i = 0; i < clips.size(); ++i) {
        const QString intermediate = temporaryFile(handTemp, i);
        byHand +=
            QStringLiteral("ffmpeg -nostdin -y -v error -i %1 -vf scale=%2:%3,setsar=1,fps=30 "
                           "-c:v mpeg4 -q:v 2 -c:a libmp3lame -q:a 2 -ac 2 %4\n")
                .arg(shellQuote(clips[i]), size.value(0), size.value(1), shellQuote(intermediate));
        handInputs << intermediate;
    }
    byHand += QStringLiteral("ffmpeg");
    for (const QString& a : ffmpegArgs.mid(0, ffmpegArgs.size() - 1)) {
        const int clip = int(clips.indexOf(a));
        byHand += QLatin1Char(' ') + shellQuote(clip >= 0 ? handInputs[clip] : a);
    }
    byHand += QLatin1Char(' ') + shellQuote(dir.file(QStringLiteral("out/byhand.avi")));
    byHand += QLatin1Char('\n');
    dir.writeFile(QStringLiteral("byhand.sh"), byHand.toUtf8());

    std::printf("scale %s\njoin options%s\n", qPrintable(scale), qPrintable(options));
    QList<double> programTimes, scriptTimes, ffmpegTimes, handTimes;
    // The program and the script take turns at going first, so that a slow spell of the machine
    // does not always fall on the same one; each run's own ratio is kept as well.
    QList<double> programOverScript;
    const auto runScript = [&] {
        scriptTimes << timeCommand(QStringLiteral("sh"), {dir.file(QStringLiteral("job.sh"))});
    };
    for (int run = 0; run < runs; ++run) {
        if (run % 2 == 1)
            runScript();
        platform.clear();
        QFile::remove(output);
        QElapsedTimer clock;
        clock.start();
        w.tbtnStartClick();
        if (!waitForJobEnd(w)) {
            std::fprintf(stderr, "the job did not end\n");
            return 1;
        }
        const double programSeconds = clock.elapsed() / 1000.0;
        if (platform.messages() !=
            QStringList{QStringLiteral("The joining is completed successfully.")}) {
            std::printf("the job failed: %s\n",
                        qPrintable(platform.messages().join(QLatin1Char('|'))));
            return 1;
        }
        programTimes << programSeconds;
        if (run % 2 == 0)
            runScript();
        programOverScript << programTimes.last() / scriptTimes.last();
        ffmpegTimes << timeCommand(QStringLiteral("ffmpeg"), ffmpegArgs);
        handTimes << timeCommand(QStringLiteral("sh"), {dir.file(QStringLiteral("byhand.sh"))});
        std::printf("run %d: program %.2f s, script %.2f s, one-pass ffmpeg %.2f s, "
                    "two stages by hand with ffmpeg %.2f s\n",
                    run + 1, programTimes.last(), scriptTimes.last(), ffmpegTimes.last(),
                    handTimes.last());
    }
    const double p = median(programTimes), s = median(scriptTimes), f = median(ffmpegTimes),
                 h = median(handTimes);
    std::printf("median: program %.2f s, script %.2f s, one-pass ffmpeg %.2f s, by hand %.2f s\n",
                p, s, f, h);
    std::printf("program over script: %+.1f %% of the medians, %+.1f %% the median run "
                "(target at most +2 %%)\n",
                (p / s - 1.0) * 100.0, (median(programOverScript) - 1.0) * 100.0);
    std::printf("program / two stages by hand: %.2f (target at most 1.03)\n", p / h);
    std::printf("program / one-pass ffmpeg: %.2f (target at most 1.65)\n", p / f);
    std::printf("script / one-pass ffmpeg: %.2f\n", s / f);
    std::printf("two stages by hand / one-pass ffmpeg: %.2f\n", h / f);
    return 0;
}
