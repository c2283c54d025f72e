#pragma once

#include <QString>

// The login manager's answer to a request to power the computer off.
struct PowerOffAnswer
{
    bool accepted = false;
    // Why it was not, when the cause is not the login manager's refusal: no system bus, no
    // login manager, no answer in time. Empty when accepted or refused.
    QString why;
};

// Asks the login manager (logind's PowerOff, not interactive: no password prompt comes from
// here) on the system bus at address to power the computer off. The bus is reached and the
// request made in the background, within timeoutMs in all; meanwhile the calling thread goes
// on serving its events (windows keep drawing, timers keep running) in a loop of its own.
PowerOffAnswer requestPowerOff(const QString& address, int timeoutMs);
