#include "app/StartUp.h"

#include "app/About.h"
#include "app/Main.h"
#include "app/Remembered.h"
#include "platform/Platform.h"
#include "platform/RegularFile.h"
#include "platform/TerminationSignals.h"
#include "preferences/Settings.h"
#include "profiles/OutputSettings.h"
#include "tasklist/InputRules.h"

#include <QApplication>
#include <QDir>
#include <QScreen>

Program::Program(const QString& programDir, const QStringList& args, Platform& platform)
{
    globals.ProgramDir = programDir;
    globals.Storage = currentProgramStorage(programDir);
    prepareProgramStorage(globals.Storage);
    // A preferences file that stands but cannot be read whole is read as far as it can be and
    // left as it is: what this run would store (its defaults, or settings made without the
    // file's) must not take the place of the user's.
    const FileProblem preferencesProblem = regularFileProblem(globals.preferencesPath());
    globals.Storage.preferencesHeld = isUnreadFile(preferencesProblem);
    MainForm = std::make_unique<TMainForm>(globals, platform);
    MainForm->handle([&] { MainForm->FormCreate(args); });

    AboutForm = std::make_unique<TAboutForm>(*MainForm);
    opSettingForm = std::make_unique<TopSettingForm>(*MainForm);
    SettingForm = std::make_unique<TSettingForm>(*MainForm);
    MainForm->AboutForm = AboutForm.get();
    MainForm->opSettingForm = opSettingForm.get();
    MainForm->SettingForm = SettingForm.get();
    MainForm->handle([&] { MainForm->removeAbandonedJobFolders(); });

    // A preferences or list file that was not read, or read only in part: the user hears why
    // the stored settings or the listed videos did not all come back.
    const QString preferences = QStringLiteral("The preferences file");
    QString notice =
        unreadFileNotice(preferencesProblem, QDir::toNativeSeparators(globals.preferencesPath()),
                         preferences, QStringLiteral("the default settings apply"));
    if (!notice.isEmpty())
        notice += QStringLiteral(" It is left as it is: settings changed now are not stored.");
    tellUnread(platform, notice, preferencesProblem, QStringLiteral("Preferences"));
    if (const QString& defaults = globals.Storage.defaultPreferencesPath; !defaults.isEmpty()) {
        const FileProblem problem = regularFileProblem(defaults);
        tellUnread(platform,
                   unreadFileNotice(problem, QDir::toNativeSeparators(defaults), preferences,
                                    QStringLiteral("the default settings apply")),
                   problem, QStringLiteral("Preferences"));
    }
    if (!args.isEmpty() && isListFileArgument(args.first())) {
        const FileProblem problem = regularFileProblem(args.first());
        tellUnread(platform,
                   unreadFileNotice(problem, QDir::toNativeSeparators(args.first()),
                                    QStringLiteral("The list file"),
                                    QStringLiteral("no videos were added from it")),
                   problem, QStringLiteral("List File"));
    }
}

void Program::tellUnread(Platform& platform, const QString& notice, FileProblem problem,
                         const QString& file)
{
    if (notice.isEmpty())
        return;
    const QString caption = problem == FileProblem::TooLarge
                                ? file + QStringLiteral(" Read in Part")
                                : file + QStringLiteral(" Not Read");
    platform.messageBox(MainForm.get(), notice, caption, MsgIcon::Information, MsgButtons::Ok);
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
