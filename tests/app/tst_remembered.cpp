// What the program keeps between starts and the output file it offers: the window's size,
// place and maximized state, each dialog's last folder, the output file of a first start, the
// extension a profile change gives the output file, and where Browse opens.
#include "ScriptedPlatform.h"
#include "TestProgramDir.h"
#include "app/Main.h"
#include "app/OutputFile.h"
#include "app/Remembered.h"
#include "app/StartUp.h"
#include "platform/IniFile.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// Sets an environment variable for as long as it lives.
class EnvironmentValue
{
public:
    // Same scheme as the other files' scoped variable: whether the name was set and its old value
    // are both taken before it is overwritten, so the destructor can unset or restore it.
    EnvironmentValue(const char* name, const QByteArray& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_before(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvironmentValue()
    {
        if (m_had)
            qputenv(m_name, m_before);
        else
            qunsetenv(m_name);
    }
    // Copies are forbidden so the variable is restored exactly once.
    EnvironmentValue(const EnvironmentValue&) = delete;
    EnvironmentValue& operator=(const EnvironmentValue&) = delete;

private:
    const char* m_name;
    bool m_had;
    QByteArray m_before;
};

// A home folder of the test's own whose user-dirs.dirs names the Videos folder "Filme".
struct Home
{
    // dir is declared first, so it already exists when home and config take paths from it. Members
    // are destroyed in reverse order, so both variables are restored before the folder is removed.
    // The file points the Videos folder at Filme below $HOME, but Filme itself is made only by the
    // tests that want it. If the file cannot be opened, it is simply not written.
    Home()
        : home("HOME", QFile::encodeName(dir.filePath(QStringLiteral("home")))),
          config("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))))
    {
        QDir().mkpath(dir.filePath(QStringLiteral("home")));
        QDir().mkpath(dir.filePath(QStringLiteral("config")));
        QFile dirs(dir.filePath(QStringLiteral("config/user-dirs.dirs")));
        if (dirs.open(QIODevice::WriteOnly))
            dirs.write("XDG_VIDEOS_DIR=\"$HOME/Filme\"\n");
    }
    // With no relative part this returns the home folder itself; otherwise the part is joined with
    // one slash.
    QString path(const QString& relative = QString()) const
    {
        return dir.filePath(QStringLiteral("home")) +
               (relative.isEmpty() ? QString() : QLatin1Char('/') + relative);
    }
    QTemporaryDir dir;
    EnvironmentValue home;
    EnvironmentValue config;
};

// Each Session has its own ScriptedPlatform, so its recorded calls start empty. platform is
// declared before program, so the Program is destroyed first. The TestProgramDir is only
// referenced and must outlive the Session.
struct Session
{
    explicit Session(TestProgramDir& folder) : dir(folder)
    {
        program = std::make_unique<Program>(dir.path(), QStringList(), platform);
        program->show();
    }
    TMainForm& w() { return *program->MainForm; }
    // The match is on the start of the entry's text, so "AVI" finds the first profile whose name
    // begins with it. setCurrentIndex does not emit activated, so the signal is emitted by hand to
    // run the handler as if the user had chosen the entry. A failed QVERIFY returns before the
    // index is set.
    void selectProfile(const QString& name)
    {
        const int index = w().cmbProfile->findText(name, Qt::MatchStartsWith);
        QVERIFY(index >= 0);
        w().cmbProfile->setCurrentIndex(index);
        emit w().cmbProfile->activated(index);
    }

    TestProgramDir& dir;
    ScriptedPlatform platform;
    std::unique_ptr<Program> program;
};

} // namespace

class tst_Remembered : public QObject
{
    Q_OBJECT

private slots:
    void outputFileForType_data();
    void outputFileForType();
    void defaultOutputFile_data();
    void defaultOutputFile();
    void firstStartOffersAnOutputFile();
    void profileChangeReplacesTheExtension();
    void browseOpensWhereTheOutputIs();
    void placeOnScreens_data();
    void placeOnScreens();
    void windowPlaceSurvivesRestart();
    void dialogFoldersSurviveRestart();
};

// A known video extension is replaced, whatever its case. An unknown extension is kept and the
// profile's one is appended. A path with no file name, or an empty path, is returned unchanged,
// and so is any path when the profile has no extension.
void tst_Remembered::outputFileForType_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("result");
    QTest::newRow("video type replaced") << "/v/joined.mp4"
                                         << ".avi"
                                         << "/v/joined.avi";
    QTest::newRow("upper case video type") << "/v/joined.MOV"
                                           << ".mp4"
                                           << "/v/joined.mp4";
    // Only the last suffix counts, so ".2024" is kept and ".mkv" is replaced.
    QTest::newRow("type not shipped but known") << "/v/film.2024.mkv"
                                                << ".mp4"
                                                << "/v/film.2024.mp4";
    QTest::newRow("other extension kept") << "/v/notes.txt"
                                          << ".avi"
                                          << "/v/notes.txt.avi";
    QTest::newRow("no extension") << "/v/joined"
                                  << ".mp4"
                                  << "/v/joined.mp4";
    // The dot in the folder name is not taken for an extension.
    QTest::newRow("dot in the folder only") << "/v.d/joined"
                                            << ".avi"
                                            << "/v.d/joined.avi";
    // The same type in other case is left as written rather than lower-cased.
    QTest::newRow("same type, other case") << "/v/JOINED.MP4"
                                           << ".mp4"
                                           << "/v/JOINED.MP4";
    QTest::newRow("folder only") << "/v/"
                                 << ".avi"
                                 << "/v/";
    QTest::newRow("empty") << ""
                           << ".avi"
                           << "";
    QTest::newRow("no profile type") << "/v/joined.mp4"
                                     << ""
                                     << "/v/joined.mp4";
}

void tst_Remembered::outputFileForType()
{
    QFETCH(QString, path);
    QFETCH(QString, ext);
    QFETCH(QString, result);
    QCOMPARE(::outputFileForType(path, ext), result);
}

void tst_Remembered::defaultOutputFile_data()
{
    // videosExists decides whether Filme is made below the home folder; file is the expected
    // result below the home folder.
    QTest::addColumn<bool>("videosExists");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("file"); // below the home folder
    QTest::newRow("videos folder") << true << ".mp4"
                                   << "Filme/joined.mp4";
    QTest::newRow("no videos folder: home") << false << ".mp4"
                                            << "joined.mp4";
    // With no profile extension the default name ends in ".avi".
    QTest::newRow("no profile: avi") << true << ""
                                     << "Filme/joined.avi";
}

void tst_Remembered::defaultOutputFile()
{
    QFETCH(bool, videosExists);
    QFETCH(QString, ext);
    QFETCH(QString, file);
    Home home;
    if (videosExists)
        QVERIFY(QDir().mkpath(home.path(QStringLiteral("Filme"))));
    // The Videos folder is found through the Home object's user-dirs.dirs. When that folder does
    // not exist, the home folder is used instead.
    QCOMPARE(::defaultOutputFile(ext), home.path(file));
}

void tst_Remembered::firstStartOffersAnOutputFile()
{
    Home home;
    QVERIFY(QDir().mkpath(home.path(QStringLiteral("Filme"))));
    TestProgramDir dir(TestProgramDir::Encoder::None, true);
    // The output extension comes from the stored profile, and the offered file sits in the Videos
    // folder because none is stored yet.
    dir.writePreferences("[Main]\nProfile=5\n"); // "MP4 - MPEG-4 Video"
    {
        Session s(dir);
        QCOMPARE(s.program->globals.OutputExt, QStringLiteral(".mp4"));
        QCOMPARE(s.w().edtOutputFile->text(), home.path(QStringLiteral("Filme/joined.mp4")));
        s.w().edtOutputFile->setText(QStringLiteral("/elsewhere/mine.mp4"));
        // Closing the window stores the edited output file in the program folder's preferences.
        s.w().close();
    }
    // A stored output file is kept.
    Session again(dir);
    QCOMPARE(again.w().edtOutputFile->text(), QStringLiteral("/elsewhere/mine.mp4"));
}

void tst_Remembered::profileChangeReplacesTheExtension()
{
    TestProgramDir dir(TestProgramDir::Encoder::None, true);
    dir.writePreferences("[Main]\nOutput File=/v/joined.mp4\n");
    Session s(dir);
    QLineEdit* output = s.w().edtOutputFile;
    // Switching profiles replaces the extension each way: .mp4 to .avi and back to .mp4.
    s.selectProfile(QStringLiteral("AVI"));
    QCOMPARE(output->text(), QStringLiteral("/v/joined.avi"));
    s.selectProfile(QStringLiteral("MP4"));
    QCOMPARE(output->text(), QStringLiteral("/v/joined.mp4"));
    // .txt is not a video type, so the next change appends .avi instead of replacing it.
    output->setText(QStringLiteral("/v/notes.txt"));
    s.selectProfile(QStringLiteral("AVI"));
    QCOMPARE(output->text(), QStringLiteral("/v/notes.txt.avi"));
}

void tst_Remembered::browseOpensWhereTheOutputIs()
{
    QTemporaryDir folders;
    const QString out = folders.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    TestProgramDir dir(TestProgramDir::Encoder::None, true);
    Session s(dir);
    s.selectProfile(QStringLiteral("MP4"));
    s.w().edtOutputFile->setText(out + QStringLiteral("/joined.mp4"));
    // The queued answer is the path the scripted save dialog returns when Browse is clicked.
    s.platform.saveAnswers << out + QStringLiteral("/chosen.mp4");
    QTest::mouseClick(s.w().bbtnBrowser, Qt::LeftButton);
    QCOMPARE(s.w().edtOutputFile->text(), out + QStringLiteral("/chosen.mp4"));

    QCOMPARE(s.platform.count(PlatformCall::SaveDialog), 1);
    const FileDialogSpec dialog = s.platform.calls.constLast().dialog;
    // The dialog opens in the output file's folder with its file name filled in. The current
    // profile's type comes first in the filter, and "All Files" comes last.
    QCOMPARE(dialog.directory, out);
    QCOMPARE(dialog.fileName, QStringLiteral("joined.mp4"));
    QVERIFY2(dialog.filter.startsWith(QStringLiteral("MP4 Files (*.mp4)|*.mp4|AVI Files (*.avi)")),
             qPrintable(dialog.filter));
    QVERIFY(dialog.filter.endsWith(QStringLiteral("All Files (*.*)|*.*")));
    QCOMPARE(dialog.filter.count(QStringLiteral("*.mp4")), 2); // once, with its label
    // The current profile's type is picked as the first filter, and the default extension has no
    // dot.
    QCOMPARE(dialog.filterIndex, 1);
    QCOMPARE(dialog.defaultExt, QStringLiteral("mp4"));

    // An output folder that is gone: the folder the output went to last time.
    s.w().close();
    Session again(dir);
    again.w().edtOutputFile->setText(QStringLiteral("/gone/joined.mp4"));
    QTest::mouseClick(again.w().bbtnBrowser, Qt::LeftButton);
    // The output's folder does not exist, so the dialog opens in the folder the last output went
    // to.
    QCOMPARE(again.platform.calls.constLast().dialog.directory, out);
}

void tst_Remembered::placeOnScreens_data()
{
    QTest::addColumn<QRect>("stored");
    QTest::addColumn<QList<QRect>>("screens");
    // A null expected rectangle stands for "no place", which is compared through
    // value_or(QRect()).
    QTest::addColumn<QRect>("placed"); // null: the default place
    const QSize minimum(400, 300);
    const QList<QRect> one{QRect(0, 0, 1920, 1080)};
    const QList<QRect> two{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    // The stored place is kept when it lies wholly on a screen, including the second one.
    QTest::newRow("on the screen") << QRect(100, 80, 800, 600) << one << QRect(100, 80, 800, 600);
    QTest::newRow("on the second screen")
        << QRect(2000, 100, 800, 600) << two << QRect(2000, 100, 800, 600);
    // No screen holds the place, so none is given.
    QTest::newRow("second screen gone") << QRect(2000, 100, 800, 600) << one << QRect();
    // Moved in by the overhang: 1500 + 800 = 2300 is past 1920, giving x = 1120; 700 + 600 = 1300
    // is past 1080, giving y = 480.
    QTest::newRow("partly off: moved in")
        << QRect(1500, 700, 800, 600) << one << QRect(1120, 480, 800, 600);
    // A place larger than the screen, or smaller than the 400 × 300 minimum, is not used.
    QTest::newRow("larger than the screen") << QRect(0, 0, 2500, 1200) << one << QRect();
    QTest::newRow("smaller than the window can be") << QRect(0, 0, 200, 100) << one << QRect();
}

void tst_Remembered::placeOnScreens()
{
    QFETCH(QRect, stored);
    QFETCH(QList<QRect>, screens);
    QFETCH(QRect, placed);
    const std::optional<QRect> result = ::placeOnScreens(stored, screens, QSize(400, 300));
    QCOMPARE(result.value_or(QRect()), placed);
}

void tst_Remembered::windowPlaceSurvivesRestart()
{
    TestProgramDir dir;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QRect place;
    {
        Session s(dir);
        const QSize size = s.w().minimumSize();
        // The offset of (3, 5) and the growth of (5, 40) over the minimum keep the place inside
        // the available area and above the minimum, so nothing needs moving on the next start.
        place = QRect(area.topLeft() + QPoint(3, 5), size + QSize(5, 40));
        QVERIFY(area.contains(place));
        s.w().setGeometry(place);
        s.w().close();
    }
    {
        Session s(dir);
        QCOMPARE(s.w().geometry(), place);
        QVERIFY(!s.w().isMaximized());
        // The maximized state is stored along with the normal place, so showNormal after the next
        // start returns to the same rectangle.
        s.w().showMaximized();
        s.w().close();
    }
    {
        Session s(dir);
        QVERIFY(s.w().isMaximized());
        s.w().showNormal();
        QCOMPARE(s.w().geometry(), place);
    }

    // A place on a screen that is not there now: the window opens where it would at a first
    // start.
    IniFile(dir.file(QStringLiteral("Preferences.ini")))
        .writeInteger(QStringLiteral("Main Window"), QStringLiteral("Left"), area.right() + 500);
    TestProgramDir fresh;
    Session first(fresh);
    Session s(dir);
    QCOMPARE(s.w().geometry(), first.w().geometry());
}

void tst_Remembered::dialogFoldersSurviveRestart()
{
    QTemporaryDir folders;
    const QString files = folders.filePath(QStringLiteral("files"));
    const QString added = folders.filePath(QStringLiteral("added"));
    QVERIFY(QDir().mkpath(files));
    QVERIFY(QDir().mkpath(added));
    TestProgramDir dir;
    {
        Session s(dir);
        // The first time: the dialogs open where they like.
        s.platform.openAnswers << QStringList{files + QStringLiteral("/a.avi")};
        s.platform.folderAnswers << added;
        QTest::mouseClick(s.w().tbtnAddFile, Qt::LeftButton);
        QTest::mouseClick(s.w().tbtnAddDir, Qt::LeftButton);
        QCOMPARE(s.platform.calls.at(0).dialog.directory, QString());
        // Folder picker calls are picked out by kind rather than by position in the list.
        const QList<PlatformCall> pickers = [&] {
            QList<PlatformCall> found;
            for (const PlatformCall& call : std::as_const(s.platform.calls))
                if (call.kind == PlatformCall::FolderPicker)
                    found << call;
            return found;
        }();
        QCOMPARE(pickers.size(), 1);
        QCOMPARE(pickers.constFirst().folder, QString());
        s.w().close();
    }
    {
        // No answers are queued this time, so both dialogs are cancelled and only two calls are
        // recorded. The open dialog starts in the chosen file's folder, and the picker starts in
        // the chosen folder.
        Session s(dir);
        QTest::mouseClick(s.w().tbtnAddFile, Qt::LeftButton);
        QTest::mouseClick(s.w().tbtnAddDir, Qt::LeftButton);
        QCOMPARE(s.platform.calls.size(), 2); // both cancelled
        QCOMPARE(s.platform.calls.at(0).kind, PlatformCall::OpenDialog);
        QCOMPARE(s.platform.calls.at(0).dialog.directory, files);
        QCOMPARE(s.platform.calls.at(1).kind, PlatformCall::FolderPicker);
        QCOMPARE(s.platform.calls.at(1).folder, added);
        s.w().close();
    }
    // A folder removed since: the dialog opens where it likes again.
    QVERIFY(QDir(files).removeRecursively());
    Session s(dir);
    QTest::mouseClick(s.w().tbtnAddFile, Qt::LeftButton);
    QCOMPARE(s.platform.calls.at(0).dialog.directory, QString());
}

QTEST_MAIN(tst_Remembered)
#include "tst_remembered.moc"
