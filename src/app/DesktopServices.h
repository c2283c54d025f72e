#pragma once

class TMainForm;

// Shows every job of the window outside it too: a desktop notification when it ends, no sleep
// while it runs, its progress in the window title and the desktop's launcher. Each service is
// a unit of its own, made a child of the window, that listens to the job the window begins.
void attachDesktopServices(TMainForm& window);
