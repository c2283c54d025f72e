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
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A job folder as a killed program leaves it: its lock file and temporary files, no lock held.
void writeAbandonedFolder(const TestProgramDir& dir, const QString& folder)
{
    dir.writeFile(folder + QStringLiteral("/.lock"), "");
    dir.writeFile(folder + QStringLiteral("/0.avi"), "converted\n");
    dir.writeFile(folder + QStringLiteral("/1.avi"), "converted\n");
}

} // namespace

class TestJobFolder : public QObject
{
    Q_OBJECT

private slots:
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

    // Each job folder is new and locked; it goes with its files, and only with them.
    void createAndRemove()
    {
        TestProgramDir dir;
        const QString parent = dir.path();
        dir.writeFile(QStringLiteral("0.avi"), "the user's own\n");

        auto first = JobFolder::create(parent);
        auto second = JobFolder::create(parent);
        QVERIFY(first && second);
        QVERIFY(first->path() != second->path());
        for (const auto* folder : {first.get(), second.get()}) {
            QVERIFY(folder->path().startsWith(parent) && folder->path().endsWith(u'/'));
            QVERIFY(isJobFolderName(folder->path().mid(parent.size()).chopped(1)));
            QCOMPARE(QFileInfo(folder->path()).permissions() &
                         (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
                     QFile::Permissions());
        }
        // The lock is held: nobody else gets it.
        const int lock = ::open(QFile::encodeName(first->path() + ".lock").constData(), O_RDWR);
        QVERIFY(lock >= 0);
        QCOMPARE(::flock(lock, LOCK_EX | LOCK_NB), -1);

        const QString path = first->path();
        dir.writeFile(path.mid(parent.size()) + QStringLiteral("0.avi"), "converted\n");
        dir.writeFile(path.mid(parent.size()) + QStringLiteral("1.avi"), "converted\n");
        first.reset();
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(::flock(lock, LOCK_EX | LOCK_NB), 0);
        ::close(lock);
        QVERIFY(QFileInfo(second->path()).isDir());
        QCOMPARE(dir.readFile(QStringLiteral("0.avi")), QByteArray("the user's own\n"));

        QVERIFY(!JobFolder::create(parent + QStringLiteral("missing/")));
    }

    // At start-up: the abandoned job folders in the Temp Folder and in the fall-back folder go;
    // one in use by a running job, and whatever is not a job folder, stay.
    void removedAtStartUp()
    {
        TestProgramDir dir;
        const QString temp = dir.file(QStringLiteral("work/"));
        dir.writePreferences("[Main]\nTemp Dir=" + temp.toUtf8() + "\n");
        writeAbandonedFolder(dir, QStringLiteral("work/plaitwell-job-abc123"));
        writeAbandonedFolder(dir, QStringLiteral("temp/plaitwell-job-XYZ789"));
        dir.writeFile(QStringLiteral("work/plaitwell-job-abc123.avi"), "the user's own\n");
        writeAbandonedFolder(dir, QStringLiteral("work/plaitwell-jobs"));
        dir.writeFile(QStringLiteral("work/0.avi"), "the user's own\n");
        auto inUse = JobFolder::create(temp);
        QVERIFY(inUse);
        const QString inUseName = inUse->path().mid(temp.size()).chopped(1);

        ScriptedPlatform platform;
        Program program(dir.path(), QStringList(), platform);

        QCOMPARE(program.SettingForm->edtTempDir->text(), temp);
        QStringList expected{"0.avi", "plaitwell-job-abc123.avi", "plaitwell-jobs", inUseName};
        expected.sort();
        QStringList found = entries(temp);
        found.sort();
        QCOMPARE(found, expected);
        QCOMPARE(entries(dir.file(QStringLiteral("temp"))), QStringList());
        QCOMPARE(entries(dir.file(QStringLiteral("work/plaitwell-jobs"))),
                 (QStringList{".lock", "0.avi", "1.avi"}));
        QVERIFY(platform.calls.isEmpty());
    }
};

QTEST_MAIN(TestJobFolder)
#include "tst_jobfolder.moc"
