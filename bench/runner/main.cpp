// The CPU time the program spends while the encoder reports progress every 2 ms: the test
// encoder writes one "Pos:" chunk every 2 ms for 20 seconds, and this process reads it as the
// job does (a ProcessWatch reads each chunk when the event loop sees output, the chunk is
// parsed, and two progress bars and their labels on a shown window are set).
// Reported: the process's own user + system CPU time as a share of one core over the run.
//
//     bench_runner [seconds=20] [interval-ms=2]
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise. Target: at most 2 %.

#include "job/OutputTail.h"
#include "job/ProgressParser.h"
#include "platform/Process.h"
#include "platform/ProcessWatch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int intervalMs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    const int chunks = seconds * 1000 / intervalMs;

    QTemporaryDir control;
    if (!control.isValid())
        return 2;
    qputenv("PLAITWELL_TESTENCODER_DIR", QFile::encodeName(control.path()));
    {
        QFile script(control.filePath(QStringLiteral("testencoder.script")));
        if (!script.open(QIODevice::WriteOnly))
            return 2;
        script.write(QStringLiteral("sync off\ndelay %1\npositions %2 0 %3\n")
                         .arg(intervalMs)
                         .arg(chunks)
                         .arg(intervalMs / 1000.0 * 20.0)
                         .toUtf8());
    }

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* pgbCurrent = new QProgressBar;
    auto* pgbTotal = new QProgressBar;
    auto* labCurProgress = new QLabel(QStringLiteral("0%"));
    auto* labTotalProgress = new QLabel(QStringLiteral("0%"));
    for (QWidget* widget :
         {static_cast<QWidget*>(pgbCurrent), static_cast<QWidget*>(labCurProgress),
          static_cast<QWidget*>(pgbTotal), static_cast<QWidget*>(labTotalProgress)})
        layout->addWidget(widget);
    window.show();
    QApplication::processEvents();

    ProgressState state;
    state.fileDuration = seconds * 20.0;
    state.totalDuration = seconds * 40.0;
    OutputTail tail;
    EncoderProcess encoder;

    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    if (!encoder.start(QStringLiteral(PLAITWELL_TEST_ENCODER), QStringLiteral(" -o /dev/null"))) {
        std::fprintf(stderr, "cannot start the test encoder\n");
        return 2;
    }

    int reads = 0;
    ProcessExit exit;
    ProcessWatch watch(encoder, kEncoderChunkBytes);
    QObject::connect(&watch, &ProcessWatch::output, &watch, [&](const QByteArray& bytes) {
        const QString chunk = chunkText(bytes.constData(), bytes.size());
        tail.append(chunk);
        if (chunkShowsProgress(reads)) {
            takePositionText(state, chunk);
            const BarUpdate bars = updateProgress(state, EncoderStage::Conversion);
            if (bars.current)
                pgbCurrent->setValue(*bars.current);
            if (bars.total)
                pgbTotal->setValue(*bars.total);
            labCurProgress->setText(barLabel(pgbCurrent->value()));
            labTotalProgress->setText(barLabel(pgbTotal->value()));
        }
        ++reads;
    });
    QObject::connect(&watch, &ProcessWatch::finished, &watch, [&](const ProcessExit& how) {
        exit = how;
        QApplication::quit();
    });
    QApplication::exec();
    const double elapsed = wall.elapsed() / 1000.0;
    const double cpu = cpuSeconds() - cpuBefore;
    const double share = cpu / elapsed * 100.0;

    std::printf("chunks written %d, reads %d, exit %d\n", chunks, reads, exit.code);
    std::printf("last position %.1f s, bars %d%% / %d%%\n", state.position, pgbCurrent->value(),
                pgbTotal->value());
    std::printf("wall %.2f s, CPU (user + system) %.3f s = %.2f %% of one core (target <= 2 %%)\n",
                elapsed, cpu, share);
    return share <= 2.0 ? 0 : 1;
}
