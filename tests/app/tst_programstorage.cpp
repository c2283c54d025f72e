// Where "Preferences.ini" and the fall-back temporary folder lie: beside the program while its
// folder may be written, in the user's XDG folders when it may not, with a Preferences.ini
// shipped in the program folder giving the starting values.
#include "ScriptedPlatform.h"
#include "TestProgramDir.h"
#include "app/Main.h"
#include "app/ProgramStorage.h"
#include "app/StartUp.h"
#include "preferences/Settings.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A file that cannot be opened gives the marker text instead of an empty array, so a failed
// comparison shows that the file was missing rather than empty.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv
{
public:
    // Whether the variable was set and its old value are both taken before qputenv overwrites it.
    // m_had tells "unset" apart from "set to nothing", which qgetenv alone cannot do, so the
    // destructor can unset a variable that was never there.
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    // Runs at the end of the test's scope, so later tests see the environment as it was before
    // this one.
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    // Copies are forbidden so that exactly one object restores the variable.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is kept, so the name passed in must outlive the object. The string literals
    // used in this file do.
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// A program folder that nobody may write (permission bits cleared, which counts as read-only
// for root too), made writable again before the folder is removed.
class ReadOnlyFolder
{
public:
    // Only read and execute bits remain for owner, group and others. The folder can still be
    // listed and entered, but no file can be made in it.
    explicit ReadOnlyFolder(const QString& path) : m_path(path)
    {
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                          QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    }
    // Write access must come back before the folder's owner deletes it. Every use declares this
    // object after the folder's owner, or in an inner scope, so it is destroyed first.
    ~ReadOnlyFolder()
    {
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

private:
    QString m_path;
};

// The shipped Preferences.ini. Each test checks afterwards that it is byte for byte unchanged, so
// every write must have gone to the user's file.
const QByteArray kShipped = "[Main]\nVersion=3.1\nAuto Exit=1\nTemp Dir=/shipped/temp/\n"
                            "[Default]\nAuto Open Dir=1\n";

} // namespace

class tst_ProgramStorage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void choice_data();
    void choice();
    void folderWritable();
    void readOnlyProgramFolder();
    void startUpOnReadOnlyProgramFolder();
    void startUpOnWritableProgramFolder();
};

// An empty configHome or cacheHome stands for an unset XDG variable, and an empty defaults value
// means no shipped file is read. In the rows, a writable folder outside /usr keeps everything
// beside the program, even when XDG is set. A read-only folder, or any folder under /usr/, sends
// preferences and temp to the user's folders and reads the program folder's file as the starting
// values.
void tst_ProgramStorage::choice_data()
{
    QTest::addColumn<QString>("programDir");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<QString>("configHome");
    QTest::addColumn<QString>("cacheHome");
    QTest::addColumn<QString>("preferences");
    QTest::addColumn<QString>("defaults");
    QTest::addColumn<QString>("temp");

    QTest::newRow("build folder") << "/src/build/Plaitwell/" << true << ""
                                  << ""
                                  << "/src/build/Plaitwell/Preferences.ini"
                                  << ""
                                  << "/src/build/Plaitwell/temp/";
    QTest::newRow("per-user install, XDG set")
        << "/home/ann/.local/lib/plaitwell/" << true << "/x/config"
        << "/x/cache"
        << "/home/ann/.local/lib/plaitwell/Preferences.ini"
        << ""
        << "/home/ann/.local/lib/plaitwell/temp/";
    QTest::newRow("/usr/local install, writable") << "/usr/local/lib/plaitwell/" << true << ""
                                                  << ""
                                                  << "/usr/local/lib/plaitwell/Preferences.ini"
                                                  << ""
                                                  << "/usr/local/lib/plaitwell/temp/";
    QTest::newRow("package, XDG unset") << "/usr/lib/plaitwell/" << false << ""
                                        << ""
                                        << "/home/ann/.config/plaitwell/Preferences.ini"
                                        << "/usr/lib/plaitwell/Preferences.ini"
                                        << "/home/ann/.cache/plaitwell/temp/";
    // The cache home ends in a slash here, yet the expected temp path has no doubled slash.
    QTest::newRow("package, XDG set") << "/usr/lib/plaitwell/" << false << "/x/config"
                                      << "/x/cache/"
                                      << "/x/config/plaitwell/Preferences.ini"
                                      << "/usr/lib/plaitwell/Preferences.ini"
                                      << "/x/cache/plaitwell/temp/";
    // Relative XDG values are not used; the paths fall back to .config and .cache below the home
    // folder.
    QTest::newRow("package, XDG relative: ignored") << "/usr/lib/plaitwell/" << false << "config"
                                                    << "./cache"
                                                    << "/home/ann/.config/plaitwell/Preferences.ini"
                                                    << "/usr/lib/plaitwell/Preferences.ini"
                                                    << "/home/ann/.cache/plaitwell/temp/";
    // The folder is writable here, yet the result is the same as for a read-only package folder,
    // because the choice also depends on the folder lying under /usr/.
    QTest::newRow("package run by root: /usr is the package manager's")
        << "/usr/lib/plaitwell/" << true << ""
        << ""
        << "/home/ann/.config/plaitwell/Preferences.ini"
        << "/usr/lib/plaitwell/Preferences.ini"
        << "/home/ann/.cache/plaitwell/temp/";
    // A space in the program path is kept as it is. Only the cache variable is set, and the result
    // uses it while the config path still falls back, so each variable is judged on its own.
    QTest::newRow("read-only folder elsewhere") << "/opt/plait well/" << false << ""
                                                << "/c"
                                                << "/home/ann/.config/plaitwell/Preferences.ini"
                                                << "/opt/plait well/Preferences.ini"
                                                << "/c/plaitwell/temp/";
}

// The home folder is fixed, so every expected path can be written out in full. The fields follow
// the order program folder, writable, home, config home, cache home.
void tst_ProgramStorage::choice()
{
    QFETCH(QString, programDir);
    QFETCH(bool, writable);
    QFETCH(QString, configHome);
    QFETCH(QString, cacheHome);
    const ProgramStorage storage = chooseProgramStorage(
        {programDir, writable, QStringLiteral("/home/ann"), configHome, cacheHome});
    QTEST(storage.preferencesPath, "preferences");
    QTEST(storage.defaultPreferencesPath, "defaults");
    QTEST(storage.fallbackTempDir, "temp");
}

// Uses the real file system. A new temporary folder is writable; it is not writable while its
// permission bits are cleared; it is writable again once they are restored. A missing folder and a
// path naming a regular file both count as not writable.
void tst_ProgramStorage::folderWritable()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.path() + QStringLiteral("/");
    QVERIFY(isFolderWritable(path));
    {
        // The inner scope ends ReadOnlyFolder here, so its destructor restores write access before
        // the following checks.
        ReadOnlyFolder readOnly(dir.path());
        QVERIFY(!isFolderWritable(path));
    }
    QVERIFY(isFolderWritable(path));
    QVERIFY(!isFolderWritable(path + QStringLiteral("missing/")));
    QFile file(path + QStringLiteral("file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(!isFolderWritable(file.fileName()));
}

// Without any window: the choice made for a read-only program folder, the user's folder made
// for the preferences, the shipped file read behind the user's, writes going to the user's.
void tst_ProgramStorage::readOnlyProgramFolder()
{
    TestProgramDir program;
    program.writePreferences(kShipped);
    QTemporaryDir user;
    QVERIFY(user.isValid());
    const QString config = user.path() + QStringLiteral("/config");
    const QString cache = user.path() + QStringLiteral("/cache");
    ScopedEnv configEnv("XDG_CONFIG_HOME", QFile::encodeName(config));
    ScopedEnv cacheEnv("XDG_CACHE_HOME", QFile::encodeName(cache));
    // Declared after the program folder, so it is destroyed first and write access is back before
    // TestProgramDir removes the folder.
    ReadOnlyFolder readOnly(program.path());

    ProgramGlobals globals;
    globals.ProgramDir = program.path();
    // This is decided from the real folder, now read-only, and from the two XDG variables set
    // above.
    globals.Storage = currentProgramStorage(program.path());
    QCOMPARE(globals.preferencesPath(), config + QStringLiteral("/plaitwell/Preferences.ini"));
    QCOMPARE(globals.fallbackTempDir(), cache + QStringLiteral("/plaitwell/temp/"));

    // Preparing makes the user's folders but no file in them.
    prepareProgramStorage(globals.Storage);
    const QFileInfo folder(config + QStringLiteral("/plaitwell"));
    QVERIFY(folder.isDir());
    // The mask checks that group write and every bit for other users are clear on the new config
    // folder.
    QCOMPARE(folder.permissions() &
                 (QFile::ReadOther | QFile::WriteOther | QFile::ExeOther | QFile::WriteGroup),
             QFile::Permissions());
    QVERIFY(!QFileInfo::exists(globals.preferencesPath()));
    // The temporary folder is the job's to make, in a folder that exists.
    QVERIFY(QFileInfo(cache + QStringLiteral("/plaitwell")).isDir());
    QVERIFY(!QFileInfo::exists(globals.fallbackTempDir()));

    // The user's file does not exist yet, so Version comes from the shipped file and not from the
    // "2.0" fallback.
    IniFile ini = globals.preferences();
    QCOMPARE(ini.readString("Main", "Version", "2.0"), QStringLiteral("3.1"));
    // Only the keys written land in the user's file, in the order written. "Auto Exit=0" there
    // overrides the shipped 1 on reading, while Temp Dir, never written, is still read from the
    // shipped file.
    ini.writeString("Main", "Output File", "/videos/all.avi");
    ini.writeBool("Main", "Auto Exit", false);
    QCOMPARE(ini.readBool("Main", "Auto Exit", true), false);
    QCOMPARE(ini.readString("Main", "Temp Dir", ""), QStringLiteral("/shipped/temp/"));
    QCOMPARE(readBytes(globals.preferencesPath()),
             QByteArray("[Main]\nOutput File=/videos/all.avi\nAuto Exit=0\n"));
    QCOMPARE(program.preferences(), kShipped);
}

// The whole start-up on a read-only program folder: the Settings dialog starts from the
// shipped values, and closing the main window writes the user's file only.
void tst_ProgramStorage::startUpOnReadOnlyProgramFolder()
{
    TestProgramDir program;
    program.writePreferences(kShipped);
    QTemporaryDir user;
    QVERIFY(user.isValid());
    const QString config = user.path() + QStringLiteral("/config");
    ScopedEnv configEnv("XDG_CONFIG_HOME", QFile::encodeName(config));
    ScopedEnv cacheEnv("XDG_CACHE_HOME", QFile::encodeName(user.path() + QStringLiteral("/c")));
    ReadOnlyFolder readOnly(program.path());
    const QString userFile = config + QStringLiteral("/plaitwell/Preferences.ini");

    ScriptedPlatform platform;
    {
        // The inner scope ends the Program here, so its shutdown and any writes are finished
        // before the user's file is read.
        Program running(program.path(), {}, platform);
        running.show();
        // The version in the title, the temp folder and the exit box all come from the shipped
        // file, since no user file exists yet.
        QCOMPARE(running.MainForm->windowTitle(), QStringLiteral("Plaitwell V3.1"));
        QCOMPARE(running.SettingForm->edtTempDir->text(), QStringLiteral("/shipped/temp/"));
        QVERIFY(running.SettingForm->chkExit->isChecked());
        running.MainForm->edtOutputFile->setText(QStringLiteral("/videos/all.avi"));
        running.MainForm->close();
    }
    // The platform recorded no calls, so the start-up on a read-only folder needed no dialog or
    // message.
    QVERIFY(platform.calls.isEmpty());
    // The main window's place follows in a section of its own.
    const QByteArray written = readBytes(userFile);
    // Only the start of the file is fixed: the output file follows the profile in [Main], and the
    // window section follows. QVERIFY2 prints the whole file on failure.
    QVERIFY2(
        written.startsWith("[Main]\nProfile=-1\nOutput File=/videos/all.avi\n\n[Main Window]\n"),
        written.constData());
    QCOMPARE(program.preferences(), kShipped);
    // The fallback temporary folder was not made in the read-only program folder.
    QVERIFY(!QFileInfo::exists(program.file(QStringLiteral("temp"))));

    // The next run reads the user's file, and the shipped one for what it lacks.
    Program again(program.path(), {}, platform);
    again.show();
    QCOMPARE(again.MainForm->edtOutputFile->text(), QStringLiteral("/videos/all.avi"));
    QVERIFY(again.SettingForm->chkExit->isChecked());
}

void tst_ProgramStorage::startUpOnWritableProgramFolder()
{
    // No shipped file is written here. Both XDG variables point at one temporary folder, which
    // must stay empty, showing that a writable program folder keeps everything beside the program.
    TestProgramDir program;
    QTemporaryDir user;
    QVERIFY(user.isValid());
    ScopedEnv configEnv("XDG_CONFIG_HOME", QFile::encodeName(user.path()));
    ScopedEnv cacheEnv("XDG_CACHE_HOME", QFile::encodeName(user.path()));
    ScriptedPlatform platform;
    {
        Program running(program.path(), {}, platform);
        running.show();
        // Beside the program: the program path followed by "temp/".
        QCOMPARE(running.globals.fallbackTempDir(), program.path() + QStringLiteral("temp/"));
        QCOMPARE(running.SettingForm->edtTempDir->text(), program.path() + QStringLiteral("temp/"));
        running.MainForm->close();
    }
    // The preferences were written into the program folder itself.
    QVERIFY(program.preferences().contains("Profile=-1"));
    QVERIFY(QDir(user.path()).isEmpty());
}

QTEST_MAIN(tst_ProgramStorage)
#include "tst_programstorage.moc"
