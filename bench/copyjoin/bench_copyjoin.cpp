// The whole job of a join without re-encoding as the user has it: the clips on the program's
// command line, the shipped "MP4 - Same as the videos" profile, Start pressed on the main
// window (the check of the join, the join, the encoder's read-back), then `sync`. Prints the
// best of three runs in seconds; copyjoin.sh sets it beside FFmpeg's own concat.
//
// Usage: bench_copyjoin OUTPUT CLIP...   (offscreen)

#include "JobWait.h"
#include "ScriptedPlatform.h"
#include "TestProgramDir.h"
#include "app/Main.h"
#include "app/StartUp.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_copyjoin OUTPUT CLIP...\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    QStringList clips;
    for (int i = 2; i < argc; ++i)
        clips << QString::fromLocal8Bit(argv[i]);

    TestProgramDir dir(TestProgramDir::Encoder::Real, true);
    ScriptedPlatform platform;
    Program program(dir.path(), clips, platform);
    program.show();
    TMainForm& w = *program.MainForm;
    const int copy =
        w.cmbProfile->findText(QStringLiteral("MP4 - Same as the videos"), Qt::MatchStartsWith);
    if (copy < 0) {
        std::fprintf(stderr, "no profile that joins without re-encoding\n");
        return 1;
    }
    w.cmbProfile->setCurrentIndex(copy);
    w.cmbProfileChange();
    w.edtOutputFile->setText(output);

    double best = -1;
    for (int run = 0; run < 3; ++run) {
        platform.clear();
        QFile::remove(output);
        ::sync();
        QElapsedTimer clock;
        clock.start();
        w.tbtnStartClick();
        if (!waitForJobEnd(w)) {
            std::fprintf(stderr, "the job did not end\n");
            return 1;
        }
        ::sync();
        const double seconds = clock.elapsed() / 1000.0;
        if (platform.messages() !=
            QStringList{QStringLiteral("The joining is completed successfully.")}) {
            std::fprintf(stderr, "the job failed: %s\n",
                         qPrintable(platform.messages().join(QLatin1Char('|'))));
            return 1;
        }
        best = best < 0 ? seconds : std::min(best, seconds);
    }
    std::printf("%.3f\n", best);
    return 0;
}
