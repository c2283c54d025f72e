#pragma once

#include "app/ProgramGlobals.h"

#include <QStringList>
#include <memory>

class Platform;
enum class FileProblem;
class TAboutForm;
class TMainForm;
class TopSettingForm;
class TSettingForm;

// The start-up sequence: the main window first (its creation handler takes in the command
// line), then the About window, the Output Settings dialog and the Settings dialog, all
// hidden. show() then shows the main window, whose show handler selects the stored profile.
// The program passes the executable's folder; tests pass a folder of their own. Job folders
// that programs no longer running left in the temporary folders are removed at start-up.
// A preferences file or a list file that was not read whole is named in a notice; such a
// preferences file is left as it is until the program ends (ProgramStorage::preferencesHeld).
class Program
{
public:
    Program(const QString& programDir, const QStringList& args, Platform& platform);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    void show();
    // The program's life after start-up: shows the main window and runs the message loop until
    // the window has closed; SIGTERM, SIGHUP and SIGINT close it as the user would, agreeing to
    // stop a running job. Returns the exit status.
    int exec();

    ProgramGlobals globals;
    std::unique_ptr<TMainForm> MainForm;
    std::unique_ptr<TAboutForm> AboutForm;
    std::unique_ptr<TopSettingForm> opSettingForm;
    std::unique_ptr<TSettingForm> SettingForm;

private:
    // Shows one notice of a file that was not read whole, captioned "<file> Not Read" or, for
    // a file read in part, "<file> Read in Part"; nothing for an empty notice.
    void tellUnread(Platform& platform, const QString& notice, FileProblem problem,
                    const QString& file);
};
