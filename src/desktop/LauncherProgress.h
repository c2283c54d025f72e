#pragma once

#include "job/JobOutcome.h"

#include <QDBusConnection>
#include <QObject>

// The job's progress on the program's launcher icon (docks and task bars of KDE, GNOME with
// its dock extensions, and others read it): the com.canonical.Unity.LauncherEntry "Update"
// signal on the session bus, naming the program by its desktop file. The progress shows while
// a job runs and is cleared when it ends, however it ends. Without a bus nothing happens.
class LauncherProgress : public QObject
{
    Q_OBJECT

public:
    // desktopFileName is the desktop file's name without ".desktop" ("plaitwell").
    LauncherProgress(const QDBusConnection& sessionBus, const QString& desktopFileName,
                     QObject* parent = nullptr);

    // "application://plaitwell.desktop"
    QString applicationUri() const;

public slots:
    // The session bus, once it is there: a job's progress already shown goes out on it.
    void setBus(const QDBusConnection& sessionBus);
    void started();
    void progress(double totalFraction);
    void finished(const JobOutcome& outcome);

private:
    void update(double progress, bool visible);

    QDBusConnection m_bus;
    QString m_desktopFileName;
    int m_shownPercent = -1; // the last whole percent sent; -1 when nothing is shown
};
