/*
 * Starts dbus-daemon as a child process and takes the bus address from the first line it prints on
 * standard output. If the start fails or no line comes, the address stays empty and the error text
 * says why. stop() and resume() pause and continue the daemon with SIGSTOP and SIGCONT, and
 * m_stopped records the pause so that the destructor continues the daemon before ending it.
 */
#include "PrivateBus.h"

#include <signal.h>

PrivateBus::PrivateBus()
{
    // --nofork keeps the daemon our child, so it ends with the test; the address is its first
    // line of output.
    m_daemon.setProgram(QStringLiteral("dbus-daemon"));
    m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                           QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    m_daemon.start();
    if (!m_daemon.waitForStarted(5000)) {
        m_error = QStringLiteral("dbus-daemon could not be started (Debian package dbus): ") +
                  m_daemon.errorString();
        return;
    }
    // Waits for a whole line. The loop also ends when 5 seconds pass with no output or when the
    // daemon exits, and then readLine gives nothing.
    while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) {
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    if (m_address.isEmpty())
        m_error = QStringLiteral("dbus-daemon gave no address: ") +
                  QString::fromUtf8(m_daemon.readAllStandardError());
}

void PrivateBus::stop()
{
    if (m_daemon.state() == QProcess::Running && ::kill(pid_t(m_daemon.processId()), SIGSTOP) == 0)
        m_stopped = true;
}

void PrivateBus::resume()
{
    if (m_stopped && ::kill(pid_t(m_daemon.processId()), SIGCONT) == 0)
        m_stopped = false;
}

PrivateBus::~PrivateBus()
{
    // A stopped process does not act on the terminate signal until it is continued, so the daemon
    // is resumed first.
    resume();
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(3000);
        }
    }
}
