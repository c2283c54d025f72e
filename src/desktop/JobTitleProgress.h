#pragma once

#include "job/JobOutcome.h"

#include <QObject>
#include <QPointer>

class QWidget;

// The window title shows how far a job is ("42% - Plaitwell V2.0") while it runs, and goes
// back to what it was when the job ends, however it ends.
class JobTitleProgress : public QObject
{
    Q_OBJECT

public:
    explicit JobTitleProgress(QWidget* window, QObject* parent = nullptr);

    // The title for a job this far (0..1) through, over the window's own title.
    static QString titleAt(double totalFraction, const QString& title);

public slots:
    void started();
    void progress(double totalFraction);
    void finished(const JobOutcome& outcome);

private:
    QPointer<QWidget> m_window;
    QString m_title; // the title before the job; empty while no job runs
    bool m_running = false;
};
