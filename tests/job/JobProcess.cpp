// A program run as the user runs it, for tests that need one of its own process (termination
// signals, two programs at once): it starts on a given program folder with the inputs on its
// command line, picks a profile and the smallest frame size it offers, names the output and
// presses Start. Message boxes are answered by the scripted platform (Ok, or No to a question);
// their texts go to standard output, one a line, as they are shown. When the job is over and
// the window has shown its end, the window closes. The exit status is the program's, or 3 when
// the program's loop ended before its job had (the job would be cut short, its encoder killed).
//
// With PLAITWELL_SIGNAL_AT_EXIT_QUESTION set, the window is closed as soon as the encoder runs,
// and while the "Exit" question is open the program gets SIGTERM (as when the session ends
// while the user thinks about the answer); the question is then answered No.
//
// With PLAITWELL_CLOSE_IN_JOIN set, the window is closed once the join has begun to write
// beside the output, and the "Exit" question is answered Yes.
//
//     plaitwell_jobprocess PROGRAM_DIR PROFILE OUTPUT INPUT...
#include "app/Main.h"
#include "app/StartUp.h"
#include "profiles/OutputSettings.h"
#include "tasklist/MediaInfoDll.h"

#include "ScriptedPlatform.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace {

void say(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    useUtf8CharacterType();
    QApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    if (args.size() < 5) {
        std::fputs("usage: plaitwell_jobprocess PROGRAM_DIR PROFILE OUTPUT INPUT...\n", stderr);
        return 64;
    }
    const QString programDir = args.at(1);
    const QString profile = args.at(2);
    const QString output = args.at(3);
    const QStringList inputs = args.mid(4);

    ScriptedPlatform platform;
    const bool signalAtQuestion = qEnvironmentVariableIsSet("PLAITWELL_SIGNAL_AT_EXIT_QUESTION");
    const bool closeInJoin = qEnvironmentVariableIsSet("PLAITWELL_CLOSE_IN_JOIN");
    if (closeInJoin)
        platform.answers << MsgAnswer::Yes;
    TMainForm* form = nullptr;
    platform.onCall = [signalAtQuestion, &form](const PlatformCall& call) {
        if (call.kind != PlatformCall::MessageBox)
            return;
        say(call.text);
        if (signalAtQuestion && call.caption == QLatin1String("Exit")) {
            ::raise(SIGTERM);
            // The question stays open until its loop has served the signal, however slow
            // the machine.
            QDeadlineTimer open(30000);
            while (!form->closingOnSignal() && !open.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
    };
    Program program(programDir, inputs, platform);
    TMainForm& w = *program.MainForm;
    form = &w;
    QTimer closeWhenRunning;
    const QDir outputFolder = QFileInfo(output).dir();
    if (signalAtQuestion || closeInJoin) {
        closeWhenRunning.callOnTimeout([&] {
            if (!(w.job() && w.job()->FEncoder))
                return;
            if (closeInJoin &&
                (w.jobState() != JobState::Joining ||
                 outputFolder.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)))
                return;
            closeWhenRunning.stop();
            w.close();
        });
        closeWhenRunning.start(5);
    }
    // The window's own reaction to the end comes first (it was connected before the job was
    // told to anyone else), then the close.
    QObject::connect(&w, &TMainForm::jobBegun, &w, [&](Job* job) {
        QObject::connect(
            job, &Job::finished, &w, [&] { w.close(); }, Qt::QueuedConnection);
    });
    QTimer::singleShot(0, &w, [&] {
        w.cmbProfile->setCurrentIndex(w.cmbProfile->findText(profile));
        w.handle([&] { w.cmbProfileChange(); });
        program.opSettingForm->cmbVideoSize->setCurrentIndex(0);
        w.edtOutputFile->setText(output);
        w.handle([&] { w.tbtnStartClick(); });
        // Start returns at once; a job that was not even begun leaves nothing to wait for.
        if (!w.job())
            w.close();
    });
    const int status = program.exec();
    if (w.job() && !w.job()->hasFinished())
        return 3;
    return status;
}
