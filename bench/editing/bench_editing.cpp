// List editing on a long task list, in the real main window (offscreen unless a display is
// asked for): one small clip added as many times as there are rows (the duplicate question
// answered Yes), every other row selected, then Move Up, Move Down, Remove of the selected
// half and Clear, each through its toolbar button.
// Prints the wall time of each handler, the time of the repaint that follows it, and the
// process's peak resident memory after each step.
//
//   bench_editing [rows]          (default 10000)
#include "Clips.h"
#include "ScriptedPlatform.h"
#include "TestProgramDir.h"
#include "app/Main.h"
#include "app/StartUp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelection>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdio>
#include <sys/resource.h>

namespace {

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void report(const char* step, double handlerMs, double paintMs, int rows, int selected)
{
    std::printf("%-28s %10.1f ms %10.1f ms %8d rows %8d selected %10ld KiB peak\n", step, handlerMs,
                paintMs, rows, selected, peakKiB());
}

int selectedCount(QTreeWidget* list)
{
    int count = 0;
    for (const QItemSelectionRange& range : list->selectionModel()->selection())
        count += range.height();
    return count;
}

// Every other row, from the second on, as the user would have it after Ctrl+clicking them.
void selectEveryOther(QTreeWidget* list)
{
    QItemSelection selection;
    const QAbstractItemModel* model = list->model();
    for (int p = 1; p < list->topLevelItemCount(); p += 2)
        selection.append(
            QItemSelectionRange(model->index(p, 0), model->index(p, model->columnCount() - 1)));
    list->selectionModel()->select(selection, QItemSelectionModel::Select);
}

// Runs one step, then lets the window repaint, timing both.
template <class Step> void measure(const char* name, TMainForm& w, Step&& step)
{
    QElapsedTimer timer;
    timer.start();
    step();
    const double handlerMs = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    QCoreApplication::processEvents();
    const double paintMs = double(timer.nsecsElapsed()) / 1e6;
    report(name, handlerMs, paintMs, w.rowCount(), selectedCount(w.ltvTask));
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 10000;

    ScriptedPlatform platform;
    TestProgramDir dir;
    Program program(dir.path(), {}, platform);
    program.show();
    TMainForm& w = *program.MainForm;
    QCoreApplication::processEvents();
    report("start", 0, 0, w.rowCount(), 0);

    // One small clip added again and again, as a user would with the "Already Listed" question
    // answered Yes each time: the probe, the duplicate check (which meets the clip in the first
    // row), the new row.
    const QString clip = dir.file(QStringLiteral("clip.mp4"));
    if (!makeClip(clip)) {
        std::printf("cannot make a clip with ffmpeg\n");
        return 1;
    }
    for (int i = 1; i < rows; ++i)
        platform.answers << MsgAnswer::Yes;
    measure("add rows (one clip, Yes)", w, [&] {
        for (int i = 0; i < rows; ++i)
            w.AddTaskFile(clip);
        w.enableListButtonsIfRows();
    });
    platform.clear();
    if (w.rowCount() != rows) {
        std::printf("only %d rows were added\n", w.rowCount());
        return 1;
    }

    measure("select every other row", w, [&] { selectEveryOther(w.ltvTask); });
    measure("Move Up", w, [&] { w.tbtnUp->click(); });
    measure("Move Down", w, [&] { w.tbtnDown->click(); });
    measure("Remove (selected half)", w, [&] { w.tbtnRemove->click(); });
    measure("Clear", w, [&] { w.tbtnClear->click(); });
    return 0;
}
