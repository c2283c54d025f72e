#include "desktop/LauncherProgress.h"

#include <QDBusMessage>
#include <QVariantMap>
#include <algorithm>
#include <cmath>

LauncherProgress::LauncherProgress(const QDBusConnection& sessionBus,
                                   const QString& desktopFileName, QObject* parent)
    : QObject(parent), m_bus(sessionBus), m_desktopFileName(desktopFileName)
{
}

QString LauncherProgress::applicationUri() const
{
    return QStringLiteral("application://") + m_desktopFileName + QStringLiteral(".desktop");
}

void LauncherProgress::setBus(const QDBusConnection& sessionBus)
{
    m_bus = sessionBus;
    if (m_shownPercent >= 0)
        update(m_shownPercent / 100.0, true);
}

void LauncherProgress::started()
{
    m_shownPercent = 0;
    update(0.0, true);
}

void LauncherProgress::progress(double totalFraction)
{
    if (m_shownPercent < 0)
        return;
    const double fraction = std::clamp(totalFraction, 0.0, 1.0);
    // The dock draws whole percents at best: one signal for each.
    const int percent = int(std::floor(fraction * 100.0));
    if (percent == m_shownPercent)
        return;
    m_shownPercent = percent;
    update(fraction, true);
}

void LauncherProgress::finished(const JobOutcome& outcome)
{
    (void)outcome;
    // The job is marked idle before the hiding signal, so progress calls are dropped until the
    // next started.
    m_shownPercent = -1;
    update(0.0, false);
}

void LauncherProgress::update(double progress, bool visible)
{
    if (!m_bus.isConnected())
        return;
    // The object path is the program's own; the docks listen to the signal from any path. A
    // path element holds only letters, digits and "_".
    QString element = m_desktopFileName;
    // A desktop file name "my-app.v2" gives the path element "my_app_v2"; non-ASCII letters are
    // replaced as well.
    for (QChar& c : element) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128))
            c = QLatin1Char('_');
    }
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/com/canonical/unity/launcherentry/") + element,
        QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("progress"), progress);
    properties.insert(QStringLiteral("progress-visible"), visible);
    signal << applicationUri() << properties;
    m_bus.send(signal);
}
