// The progress display during a job: the lock of the window and the job timer.
#include "app/Main.h"

#include "app/TimerText.h"
#include "tasklist/RowDisplay.h"
#include "tasklist/TaskListView.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

// While a job runs nothing may change its inputs or start a second one: the add and list
// buttons, Start and the General Settings button are disabled, and the task list is read-only
// (it stays readable and scrollable, so the row being converted can be followed, but it takes
// no keys, drags, drops or popup menu). Stop is the one control that acts. About and Help stay
// usable.
void TMainForm::LockControls()
{
    for (QToolButton* button :
         {tbtnAddFile, tbtnAddDir, tbtnUp, tbtnDown, tbtnRemove, tbtnClear, tbtnStart})
        button->setEnabled(false);
    tbtnStop->setEnabled(true);
    tbtnSetting->setEnabled(false);
    TaskListView::of(ltvTask)->setReadOnly(true);
}

// The same controls back again, Stop disabled. Up, Down, Remove, Clear and Start come back
// enabled whatever the list holds or selects.
void TMainForm::UnlockControls()
{
    for (QToolButton* button :
         {tbtnAddFile, tbtnAddDir, tbtnUp, tbtnDown, tbtnRemove, tbtnClear, tbtnStart})
        button->setEnabled(true);
    tbtnStop->setEnabled(false);
    tbtnSetting->setEnabled(true);
    TaskListView::of(ltvTask)->setReadOnly(false);
    // No row is being converted any more.
    clearRowProgress(ltvTask);
}

void TMainForm::startJobTimer()
{
    timerTime->start();
}

void TMainForm::stopJobTimer()
{
    timerTime->stop();
}

void TMainForm::timerTimeTimer()
{
    Job* running = job();
    if (!running)
        return;
    // The elapsed time comes from the job's clock, so ticks that were merged while the window
    // waited on the encoder do not make it fall behind. Without a running clock each tick
    // counts one second.
    JobClock& clock = running->FClock;
    clock.FElapsedSeconds = clock.FJobClock.isValid() ? elapsedJobSeconds(clock.FJobClock.elapsed())
                                                      : clock.FElapsedSeconds + 1;
    showJobTimes();
}

void TMainForm::showJobTimes()
{
    Job* running = job();
    if (!running)
        return;
    JobClock& clock = running->FClock;
    labElapsed->setText(SecondsToTimeText(clock.FElapsedSeconds));
    clock.FRemainingSeconds =
        estimateRemainingSeconds(clock.FElapsedSeconds, pgbTotal->value(), clock.FRemainingSeconds);
    labRemaining->setText(SecondsToTimeText(clock.FRemainingSeconds));
}
