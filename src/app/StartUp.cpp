#include "app/StartUp.h"

#include "app/About.h"
#include "app/Main.h"
#include "app/Remembered.h"
#include "platform/Platform.h"
#include "platform/RegularFile.h"
#include "platform/TerminationSignals.h"
#include "preferences/Settings.h"
#include "profiles/OutputSettings.h"

#include <QApplication>
#include <QScreen>

Program::Program(const QString& programDir, const QStringList& args, Platform& platform)
{
    globals.ProgramDir = programDir;
    globals.Storage = currentProgramStorage(programDir);
    prepareProgramStorage(globals.Storage);
    MainForm = std::make_unique<TMainForm>(globals, platform);
    MainForm->handle([&] { MainForm->FormCreate(args); });

    AboutForm = std::make_unique<TAboutForm>(*MainForm);
    opSettingForm = std::make_unique<TopSettingForm>(*MainForm);
    SettingForm = std::make_unique<TSettingForm>(*MainForm);
    MainForm->AboutForm = AboutForm.get();
    MainForm->opSettingForm = opSettingForm.get();
    MainForm->SettingForm = SettingForm.get();
    MainForm->handle([&] { MainForm->removeAbandonedJobFolders(); });

    // A preferences file that is no regular file (a pipe, a device) or is too large was read
    // as missing: the user hears why the stored settings did not come back.
    for (const QString& path :
         {globals.preferencesPath(), globals.Storage.defaultPreferencesPath}) {
        const QString notice =
            unreadSettingsFileNotice(path, QStringLiteral("The preferences file"));
        if (!notice.isEmpty())
            platform.messageBox(MainForm.get(), notice, QStringLiteral("Preferences Not Read"),
                                MsgIcon::Information, MsgButtons::Ok);
    }
}

Program::~Program()
{
    if (MainForm) {
        MainForm->AboutForm = nullptr;
        MainForm->opSettingForm = nullptr;
        MainForm->SettingForm = nullptr;
    }
    SettingForm.reset();
    opSettingForm.reset();
    AboutForm.reset();
    MainForm.reset();
}

void Program::show()
{
    // Centred on the screen.
    if (const QScreen* screen = MainForm->screen()) {
        const QRect area = screen->availableGeometry();
        MainForm->move(area.center() - MainForm->rect().center());
    }
    // The size and place of the last run, where they fit the screens there are now.
    MainForm->handle([&] { restoreWindowPlace(*MainForm, globals.preferences()); });
    MainForm->show();
}

int Program::exec()
{
    show();
    TerminationSignals termination([this] { MainForm->closeOnSignal(); });
    return QApplication::exec();
}
