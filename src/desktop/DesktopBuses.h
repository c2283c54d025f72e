#pragma once

class JobNotifier;
class LauncherProgress;
class QObject;
class SleepInhibitor;

// How long each of the desktop's buses may take to answer before its services give up on it.
inline constexpr int desktopBusTimeoutMs = 3000;

// Reaches the session bus and the system bus in the background, through a BusConnector for
// each (children of owner, named "sessionBus" and "systemBus"), and hands each bus to the
// services that use it as soon as it is there. A bus that cannot be reached, or that does
// not answer in time, leaves its services quiet.
void connectDesktopBuses(QObject* owner, JobNotifier* notifier, SleepInhibitor* inhibitor,
                         LauncherProgress* launcher);

// Qt's own users of the session bus (its accessibility bridge above all, as the first widget
// is made under X11) take Qt's shared session connection on the window's thread, and its
// connecting waits for the bus without limit. Called once before the first widget, this asks
// the session bus first, timeoutMs at most; when it does not answer, Qt's shared session
// connection is made to fail at once, so that they find no bus instead of waiting for one.
// Processes the program starts still get the bus's address. Returns whether the bus answered
// (or there was none to ask).
bool steerQtAwayFromSilentSessionBus(int timeoutMs = 800);
