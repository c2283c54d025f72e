// The job's own folder for its temporary files: made new and locked, removed with what it
// holds and nothing else; and at start-up the folders that programs no longer running left
// behind are removed, while a folder in use and everything of the user's stay.
#include "app/Main.h"
#include "app/StartUp.h"
#include "job/JobFolder.h"
#include "preferences/Settings.h"

#include "ScriptedPlatform.h"
#include "TestProgramDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Lists every entry, hidden and system ones included and sorted by name, so a before-and-after
// comparison catches any change to a dot file such as .lock as well as to the videos.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A job folder as a killed program leaves it: mode 0700 as mkdtemp made it, its lock file and
// temporary files, no lock held.
void writeAbandonedFolder(const TestProgramDir& dir, const QString& folder)
{
    dir.writeFile(folder + QStringLiteral("/.lock"), "");
    dir.writeFile(folder + QStringLiteral("/0.avi"), "converted\n");
    dir.writeFile(folder + QStringLiteral("/1.avi"), "converted\n");
    // The mode is set explicitly after the files are written, because the clean-up table below
    // treats 0700 as one of the signs of a job folder; no flock is taken, so the folder looks like
    // one whose program died.
    QVERIFY(::chmod(QFile::encodeName(dir.file(folder)).constData(), 0700) == 0);
}

// One entry of a folder in the clean-up table: a plain file, a folder, a link, or a file whose
// lock a running encoder holds.
struct Entry
{
    // Selects how cleanUpLookAlikes makes the entry; LockedFile is written like File and then kept
    // under an exclusive flock for the rest of the row.
    enum Kind
    {
        File,
        Folder,
        Link,
        LockedFile
    };
    QString name;
    // File is the default, so a brace item such as {"0.avi"} in the table means a plain file.
    Kind kind = File;
};
using Entries = QList<Entry>;

} // namespace

// Registers Entries as a metatype so that a whole list of entries can be one QTest data column.
Q_DECLARE_METATYPE(Entries)

class TestJobFolder : public QObject
{
    Q_OBJECT

private slots:
    // Each rejected row changes one thing from the accepted name: five or seven characters after
    // the prefix, a dot among them, a capital first letter, or an added extension.
    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("jobFolder");
        QTest::newRow("made by the program") << "plaitwell-job-aZ09xY" << true;
        QTest::newRow("five characters") << "plaitwell-job-aZ09x" << false;
        QTest::newRow("seven characters") << "plaitwell-job-aZ09xYz" << false;
        QTest::newRow("other characters") << "plaitwell-job-aZ.9xY" << false;
        QTest::newRow("other prefix") << "Plaitwell-job-aZ09xY" << false;
        QTest::newRow("the user's video") << "plaitwell-job-aZ09xY.avi" << false;
    }
    void names()
    {
        QFETCH(QString, name);
        QTEST(isJobFolderName(name), "jobFolder");
    }

    // The accepted names are the lock file, a row number with .avi and no leading zero, and the
    // encoder's hidden part file; the rejected part-file rows show that it needs a row number
    // before .avi and exactly six characters after "part-".
    void fileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("jobFile");
        QTest::newRow("lock file") << ".lock" << true;
        QTest::newRow("first row") << "0.avi" << true;
        QTest::newRow("row 12") << "12.avi" << true;
        QTest::newRow("encoder's hidden file") << ".3.avi.part-aZ09xY.avi" << true;
        QTest::newRow("leading zero") << "01.avi" << false;
        QTest::newRow("other type") << "0.mp4" << false;
        QTest::newRow("upper case") << "0.AVI" << false;
        QTest::newRow("user's name") << "holiday.avi" << false;
        QTest::newRow("hidden file of another output") << ".mine.avi.part-notes1.avi" << false;
        QTest::newRow("five unique letters") << ".0.avi.part-notes.avi" << false;
        QTest::newRow("seven unique letters") << ".0.avi.part-notes12.avi" << false;
        QTest::newRow("lock look-alike") << ".lock2" << false;
    }
    void fileNames()
    {
        QFETCH(QString, name);
        QTEST(isJobFileName(name), "jobFile");
    }

    // Only a folder that is ours by every sign goes; each look-alike stays, with all it holds.
    void cleanUpLookAlikes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("otherOwner");
        // made lists the entries put in the folder, in order, before its mode and owner are set.
        QTest::addColumn<Entries>("made");
        QTest::addColumn<bool>("removed");
        // The usual contents of an abandoned job: the lock file and two converted rows.
        const Entries job{{".lock"}, {"0.avi"}, {"1.avi"}};
        QTest::newRow("abandoned job") << "plaitwell-job-abc123" << 0700 << false << job << true;
        QTest::newRow("encoder's hidden file left")
            << "plaitwell-job-abc123" << 0700 << false
            << Entries{{".lock"}, {"0.avi"}, {".1.avi.part-Xy12ab.avi"}} << true;
        QTest::newRow("lock file only")
            << "plaitwell-job-abc123" << 0700 << false << Entries{{".lock"}} << true;
        // "backup" has six letters, so the name alone passes; the 0755 mode is what keeps this
        // folder.
        QTest::newRow("user's backup with a lock file")
            << "plaitwell-job-backup" << 0755 << false << Entries{{".lock"}, {"0.avi"}} << false;
        QTest::newRow("user's empty folder")
            << "plaitwell-job-empty1" << 0755 << false << Entries{} << false;
        // With nothing in it there is no lock file, so even a 0700 folder with a job name stays.
        QTest::newRow("empty, mode 0700")
            << "plaitwell-job-empty1" << 0700 << false << Entries{} << false;
        QTest::newRow("no lock file")
            << "plaitwell-job-abc123" << 0700 << false << Entries{{"0.avi"}, {"1.avi"}} << false;
        // Group rights alone are enough for the folder to stay.
        QTest::newRow("mode 0770") << "plaitwell-job-abc123" << 0770 << false << job << false;
        QTest::newRow("another owner") << "plaitwell-job-abc123" << 0700 << true << job << false;
        QTest::newRow("a user's file in it")
            << "plaitwell-job-abc123" << 0700 << false
            << Entries{{".lock"}, {"0.avi"}, {"holiday.mov"}} << false;
        QTest::newRow("part-like name of another output")
            << "plaitwell-job-abc123" << 0700 << false
            << Entries{{".lock"}, {".mine.avi.part-notes1.avi"}} << false;
        QTest::newRow("a folder in it") << "plaitwell-job-abc123" << 0700 << false
                                        << Entries{{".lock"}, {"0.avi", Entry::Folder}} << false;
        QTest::newRow("a link in it") << "plaitwell-job-abc123" << 0700 << false
                                      << Entries{{".lock"}, {"0.avi", Entry::Link}} << false;
        QTest::newRow("lock file a link")
            << "plaitwell-job-abc123" << 0700 << false << Entries{{".lock", Entry::Link}} << false;
        // The held flock marks a running encoder, so the folder must stay even though every name
        // in it is a job name.
        QTest::newRow("encoder still writing")
            << "plaitwell-job-abc123" << 0700 << false
            << Entries{{".lock"}, {".0.avi.part-Xy12ab.avi", Entry::LockedFile}} << false;
    }
    void cleanUpLookAlikes()
    {
        QFETCH(QString, name);
        QFETCH(int, mode);
        QFETCH(bool, otherOwner);
        QFETCH(Entries, made);
        QFETCH(bool, removed);
        // Only the superuser may chown a folder to another user, so this row is skipped for anyone
        // else.
        if (otherOwner && ::geteuid() != 0)
            QSKIP("only the superuser can give a folder to another user");

        TestProgramDir dir;
        const QString folder = dir.file(name);
        QVERIFY(QDir().mkpath(folder));
        // The user's own file that a link leads to, outside the folder.
        dir.writeFile(QStringLiteral("kept.txt"), "the user's own\n");
        QList<int> held;
        // The guard closes the held descriptors on every way out of the test, a failing check's
        // early return included, so no lock outlives its row.
        const auto closeHeld = qScopeGuard([&] {
            for (int fd : held)
                ::close(fd);
        });
        for (const Entry& entry : made) {
            const QString path = folder + u'/' + entry.name;
            switch (entry.kind) {
            case Entry::File:
            case Entry::LockedFile:
                // writeFile takes a path relative to the test folder, hence name + '/'; path is
                // absolute and is used for the other kinds.
                dir.writeFile(name + u'/' + entry.name, "data\n");
                break;
            case Entry::Folder:
                QVERIFY(QDir().mkdir(path));
                break;
            case Entry::Link:
                QVERIFY(QFile::link(dir.file(QStringLiteral("kept.txt")), path));
                break;
            }
            if (entry.kind == Entry::LockedFile) {
                // A read-only descriptor is enough for flock, and LOCK_NB makes the row fail at
                // once instead of blocking if the lock cannot be taken.
                const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
                QVERIFY(fd >= 0);
                held << fd;
                QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
            }
        }
        const QByteArray native = QFile::encodeName(folder);
        // Mode and owner are changed only after the entries exist, so a folder given to another
        // owner can still be filled first.
        QCOMPARE(::chmod(native.constData(), mode_t(mode)), 0);
        if (otherOwner)
            QCOMPARE(::chown(native.constData(), 65534, 65534), 0);
        const QStringList before = entries(folder);

        // The clean-up returns how many folders it removed, so each row expects 1 or 0.
        QCOMPARE(removeAbandonedJobFolders(dir.path()), removed ? 1 : 0);
        QCOMPARE(QFileInfo::exists(folder), !removed);
        if (!removed)
            QCOMPARE(entries(folder), before);
        // The file behind a link must survive whatever the outcome, so the clean-up must not
        // follow a link inside the folder.
        QCOMPARE(dir.readFile(QStringLiteral("kept.txt")), QByteArray("the user's own\n"));
    }

    // A link named as a job folder stays, and so does the folder it leads to.
    void cleanUpKeepsLinks()
    {
        TestProgramDir dir;
        // The real job folder sits one level down, under real/, so the clean-up of dir.path()
        // meets only the link to it.
        writeAbandonedFolder(dir, QStringLiteral("real/plaitwell-job-abc123"));
        QVERIFY(QFile::link(dir.file(QStringLiteral("real/plaitwell-job-abc123")),
                            dir.file(QStringLiteral("plaitwell-job-xyz789"))));
        // Nothing goes: neither the link, although its name is a job folder's, nor the abandoned
        // folder it points to.
        QCOMPARE(removeAbandonedJobFolders(dir.path()), 0);
        QCOMPARE(entries(dir.file(QStringLiteral("real/plaitwell-job-abc123"))),
                 (QStringList{".lock", "0.avi", "1.avi"}));
    }

    // Each job folder is new and locked; it goes with its files, and only with them.
    void createAndRemove()
    {
        TestProgramDir dir;
        const QString parent = dir.path();
        dir.writeFile(QStringLiteral("0.avi"), "the user's own\n");

        // create gives an owning pointer that is null on failure; two calls on the same parent
        // must give distinct folders.
        auto first = JobFolder::create(parent);
        auto second = JobFolder::create(parent);
        QVERIFY(first && second);
        QVERIFY(first->path() != second->path());
        for (const auto* folder : {first.get(), second.get()}) {
            // The path ends in '/', so mid(parent.size()).chopped(1) gives the bare name, for
            // example parent + "plaitwell-job-aZ09xY/" gives "plaitwell-job-aZ09xY".
            QVERIFY(folder->path().startsWith(parent) && folder->path().endsWith(u'/'));
            QVERIFY(isJobFolderName(folder->path().mid(parent.size()).chopped(1)));
            // The folder must not be readable by group or others, nor writable by others.
            QCOMPARE(QFileInfo(folder->path()).permissions() &
                         (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
                     QFile::Permissions());
        }
        // The lock is held: nobody else gets it.
        const int lock = ::open(QFile::encodeName(first->path() + ".lock").constData(), O_RDWR);
        // A second open gives a separate open file description, so flock conflicts with the job's
        // own lock even within this process.
        QVERIFY(lock >= 0);
        // -1 means the job folder still holds its lock.
        QCOMPARE(::flock(lock, LOCK_EX | LOCK_NB), -1);

        const QString path = first->path();
        dir.writeFile(path.mid(parent.size()) + QStringLiteral("0.avi"), "converted\n");
        dir.writeFile(path.mid(parent.size()) + QStringLiteral("1.avi"), "converted\n");
        // Destroying the JobFolder removes the folder with its files and releases the lock; the
        // descriptor still open on the removed .lock can then take it, which the next check shows.
        first.reset();
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(::flock(lock, LOCK_EX | LOCK_NB), 0);
        ::close(lock);
        // The other job folder and the user's 0.avi in the parent must be untouched.
        QVERIFY(QFileInfo(second->path()).isDir());
        QCOMPARE(dir.readFile(QStringLiteral("0.avi")), QByteArray("the user's own\n"));

        // A parent that does not exist makes create fail with null.
        QVERIFY(!JobFolder::create(parent + QStringLiteral("missing/")));
    }

    // At start-up: the abandoned job folders in the Temp Folder and in the fall-back folder go;
    // one in use by a running job, and whatever is not a job folder, stay.
    void removedAtStartUp()
    {
        TestProgramDir dir;
        const QString temp = dir.file(QStringLiteral("work/"));
        // Points the Temp Folder at work/; temp/ is the fall-back folder, which is checked
        // separately and must end up empty.
        dir.writePreferences("[Main]\nTemp Dir=" + temp.toUtf8() + "\n");
        writeAbandonedFolder(dir, QStringLiteral("work/plaitwell-job-abc123"));
        writeAbandonedFolder(dir, QStringLiteral("temp/plaitwell-job-XYZ789"));
        // A file named like a job folder plus an extension, and a folder whose name has "jobs",
        // are near misses that must stay.
        dir.writeFile(QStringLiteral("work/plaitwell-job-abc123.avi"), "the user's own\n");
        writeAbandonedFolder(dir, QStringLiteral("work/plaitwell-jobs"));
        dir.writeFile(QStringLiteral("work/0.avi"), "the user's own\n");
        // A live job folder holds its lock, so the clean-up at start-up must leave it.
        auto inUse = JobFolder::create(temp);
        QVERIFY(inUse);
        const QString inUseName = inUse->path().mid(temp.size()).chopped(1);

        ScriptedPlatform platform;
        // Constructing the program runs the start-up clean-up on both folders.
        Program program(dir.path(), QStringList(), platform);

        // This confirms that the preference was read, so the clean-up really looked in work/.
        QCOMPARE(program.SettingForm->edtTempDir->text(), temp);
        QStringList expected{"0.avi", "plaitwell-job-abc123.avi", "plaitwell-jobs", inUseName};
        expected.sort();
        QStringList found = entries(temp);
        found.sort();
        QCOMPARE(found, expected);
        QCOMPARE(entries(dir.file(QStringLiteral("temp"))), QStringList());
        QCOMPARE(entries(dir.file(QStringLiteral("work/plaitwell-jobs"))),
                 (QStringList{".lock", "0.avi", "1.avi"}));
        // The clean-up makes no call at all on the scripted platform.
        QVERIFY(platform.calls.isEmpty());
    }
};

// The test class is declared in this source file, so its moc output is included here.
QTEST_MAIN(TestJobFolder)
#include "tst_jobfolder.moc"
