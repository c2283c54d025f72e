#pragma once

#include "app/ProgramGlobals.h"

#include <QStringList>
#include <memory>

class Platform;
class TAboutForm;
class TMainForm;
class TopSettingForm;
class TSettingForm;

// The start-up sequence: the main window first (its creation handler takes in the command
// line), then the About window, the Output Settings dialog and the Settings dialog, all
// hidden. show() then shows the main window, whose show handler selects the stored profile.
// The program passes the executable's folder; tests pass a folder of their own.
class Program
{
public:
    Program(const QString& programDir, const QStringList& args, Platform& platform);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    void show();

    ProgramGlobals globals;
    std::unique_ptr<TMainForm> MainForm;
    std::unique_ptr<TAboutForm> AboutForm;
    std::unique_ptr<TopSettingForm> opSettingForm;
    std::unique_ptr<TSettingForm> SettingForm;
};
