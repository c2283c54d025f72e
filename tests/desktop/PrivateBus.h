#pragma once

#include <QProcess>
#include <QString>

// A D-Bus message bus of the test's own (dbus-daemon with the session configuration), started
// by the test and ended with it, so that nothing reaches the desktop the tests run on.
class PrivateBus
{
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the bus could not be started (see error()).
    QString address() const { return m_address; }
    QString error() const { return m_error; }

    // Stops the daemon (SIGSTOP), as a bus that hangs: connections still queue at its socket,
    // and nothing answers them. resume() lets it go on.
    void stop();
    void resume();

private:
    QProcess m_daemon;
    QString m_address;
    QString m_error;
    bool m_stopped = false;
};
