/*
 * Makes four desktop services as children of the window, then, for each job the window begins,
 * connects the job's start, progress and end signals to the services that use them. The services
 * are built without their buses; connectDesktopBuses passes the buses on as they are reached.
 */
#include "app/DesktopServices.h"

#include "app/Main.h"
#include "desktop/DesktopBuses.h"
#include "desktop/JobNotifier.h"
#include "desktop/JobTitleProgress.h"
#include "desktop/LauncherProgress.h"
#include "desktop/SleepInhibitor.h"

#include <QDBusConnection>
#include <QGuiApplication>

void attachDesktopServices(TMainForm& window)
{
    // The buses are reached in the background, so that one that never answers cannot hold the
    // window; each service starts on its bus once it is there, and stays quiet until then.
    const QDBusConnection none{QString()};
    auto* notifier = new JobNotifier(none, window.platform(), &window);
    notifier->appName = window.globals().ProductName;
    auto* inhibitor = new SleepInhibitor(none, none, window.globals().ProductName, &window);
    // The title service takes the window as its first argument as well as its parent, and is not
    // handed to connectDesktopBuses.
    auto* title = new JobTitleProgress(&window, &window);
    auto* launcher = new LauncherProgress(none, QGuiApplication::desktopFileName(), &window);
    connectDesktopBuses(&window, notifier, inhibitor, launcher);

    // The services are captured by pointer; they are children of the window, which also owns this
    // connection. Every begun job is wired anew. The notifier hears only the end, and the
    // inhibitor hears the start and the end but not progress.
    QObject::connect(&window, &TMainForm::jobBegun, &window, [=](Job* job) {
        QObject::connect(job, &Job::started, inhibitor, &SleepInhibitor::started);
        QObject::connect(job, &Job::started, title, &JobTitleProgress::started);
        QObject::connect(job, &Job::started, launcher, &LauncherProgress::started);
        QObject::connect(job, &Job::progress, title, &JobTitleProgress::progress);
        QObject::connect(job, &Job::progress, launcher, &LauncherProgress::progress);
        QObject::connect(job, &Job::finished, notifier, &JobNotifier::finished);
        QObject::connect(job, &Job::finished, inhibitor, &SleepInhibitor::finished);
        QObject::connect(job, &Job::finished, title, &JobTitleProgress::finished);
        QObject::connect(job, &Job::finished, launcher, &LauncherProgress::finished);
    });
}
