/*
 * Puts a job's percentage in front of a window's title while the job runs. started saves the title
 * and shows 0%, progress rewrites the title, and finished restores the saved one. m_running stops
 * a second started from saving a title that already has the prefix, and the QPointer makes every
 * call do nothing once the window is gone.
 */
#include "desktop/JobTitleProgress.h"

#include "common/Numbers.h"

#include <QWidget>
#include <algorithm>

JobTitleProgress::JobTitleProgress(QWidget* window, QObject* parent)
    : QObject(parent), m_window(window)
{
}

QString JobTitleProgress::titleAt(double totalFraction, const QString& title)
{
    // Fractions outside 0..1 are clamped first, so 1.3 shows as 100%.
    const double percent = roundHalfEven(std::clamp(totalFraction, 0.0, 1.0) * 100.0);
    return QStringLiteral("%1% - %2").arg(int(percent)).arg(title);
}

void JobTitleProgress::started()
{
    if (!m_window)
        return;
    if (!m_running)
        m_title = m_window->windowTitle();
    m_running = true;
    m_window->setWindowTitle(titleAt(0.0, m_title));
}

void JobTitleProgress::progress(double totalFraction)
{
    if (m_window && m_running)
        m_window->setWindowTitle(titleAt(totalFraction, m_title));
}

void JobTitleProgress::finished(const JobOutcome& outcome)
{
    (void)outcome;
    if (m_window && m_running)
        m_window->setWindowTitle(m_title);
    m_running = false;
}
