// The encoder runner: one run of the encoder, its output turned into the progress display.
#include "app/Main.h"
#include "job/OutputTail.h"
#include "platform/Process.h"

#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <array>
#include <cstring>

namespace {

// Longest wait for output before the window's events are served again.
constexpr int kPumpIntervalMs = 50;
// How long a stopped encoder may take to close its output before its group is killed.
constexpr int kStopGraceMs = 3000;

} // namespace

bool TMainForm::RunEncoder(const QString& commandLine, EncoderStage stage)
{
    FLastExit = ProcessExit();
    FLastLines.clear();
    FEncoder = std::make_unique<EncoderProcess>();
    if (!FEncoder->start(FEncoderPath, commandLine)) {
        FEncoder.reset();
        P.messageBox(this, QStringLiteral("Error. Please re-install ") + G.ProductName,
                     QCoreApplication::applicationName(), MsgIcon::Error, MsgButtons::Ok);
        return false;
    }

    // Serves Stop, the timer and painting, and kills an encoder that a Stop has not ended in
    // time.
    const auto pump = [this] {
        processMessages();
        FEncoder->killIfOverdue();
    };

    OutputTail tail;
    std::array<char, kEncoderChunkBytes + 1> buffer{};
    for (int chunkIndex = 0;; ++chunkIndex) {
        // Never block longer than a pump interval, so the window stays alive while the
        // encoder is silent.
        pump();
        while (!FEncoder->waitReadable(kPumpIntervalMs))
            pump();
        buffer.fill(0);
        const qsizetype bytes = FEncoder->read(buffer.data(), kEncoderChunkBytes);
        if (bytes <= 0)
            break; // the output has ended: exit, failure or termination
        FLastChunk = chunkText(buffer.data(), bytes);
        tail.append(FLastChunk);
        if (!chunkShowsProgress(chunkIndex))
            continue;

        takePositionText(FProgress, FLastChunk);
        try {
            if (stage == EncoderStage::Conversion)
                processMessages();
            const BarUpdate bars = updateProgress(FProgress, stage);
            if (bars.current)
                pgbCurrent->setValue(*bars.current);
            if (bars.total)
                pgbTotal->setValue(*bars.total);
            // The labels show the bars' own positions, after the bars have limited them.
            labCurProgress->setText(barLabel(pgbCurrent->value()));
            labTotalProgress->setText(barLabel(pgbTotal->value()));
        } catch (...) {
            // A chunk that cannot be shown is skipped; the run goes on.
        }
    }

    // The output has ended; the encoder may still be finishing. Keep the window served until
    // it has, then release the process and the pipe.
    std::optional<ProcessExit> exit = FEncoder->tryWait();
    while (!exit) {
        pump();
        QThread::msleep(10);
        exit = FEncoder->tryWait();
    }
    FLastExit = *exit;
    FLastLines = tail.lines();
    FEncoder.reset();
    return true;
}

void TMainForm::TerminateEncoder()
{
    // A polite stop first, so that the encoder closes what it is writing into a file that
    // plays; the run's pumps kill the encoder's whole group if it has not ended in time.
    // Harmless between runs: a finished run has released its process already.
    if (FEncoder)
        FEncoder->interrupt(kStopGraceMs);
}
