// The row pictures' loader with real FFmpeg runs, or a stand-in "ffmpeg" put first on PATH
// where a run must hang or be counted: each run has a time limit, the cache is trimmed to a
// size and loses the part files of programs that were killed, a cache that cannot be written
// makes each picture once in a folder of the session's own, lists of other files are never
// given to FFmpeg, and FFmpeg ends with the program however the program ends.
#include "Clips.h"
#include "tasklist/Thumbnails.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

void writeFile(const QString& path, const QByteArray& content, QFile::Permissions permissions = {})
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
    file.close();
    if (permissions)
        QVERIFY(file.setPermissions(permissions));
}

const QFile::Permissions kOpen = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                 QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                 QFile::ExeOther;

// Whether a process is still there and not merely waiting to be reaped.
bool running(qint64 pid)
{
    if (pid <= 0 || ::kill(pid_t(pid), 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) != "Z";
}

QStringList fileNames(const QString& folder)
{
    QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    return names;
}

// The id of a process that has ended: it names no process (until the system gives it again).
qint64 endedProcessId()
{
    QProcess ended;
    ended.start(QStringLiteral("true"));
    if (!ended.waitForStarted())
        return 0;
    const qint64 pid = ended.processId();
    ended.waitForFinished();
    return pid;
}

const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef01234567");

} // namespace

class tst_Thumbnails : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QFile::setPermissions(m_dir.path(), kOpen));
        m_ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        QVERIFY2(!m_ffmpeg.isEmpty(), "FFmpeg must be installed");
        m_clip = m_dir.filePath(QStringLiteral("clip.mp4"));
        QString error;
        QVERIFY2(makeClip(m_clip, {0.4, 96, 64, 10, true, false}, &error), qPrintable(error));
        QVERIFY(QFile::setPermissions(m_clip, kOpen & ~QFile::ExeOwner & ~QFile::ExeGroup &
                                                  ~QFile::ExeOther));
        m_path = qgetenv("PATH");
    }
    void cleanup()
    {
        qputenv("PATH", m_path);
        qunsetenv("PLAITWELL_TEST_LOG");
    }

    // ---- Plain rules ----

    // Lists that name other files, told by their first bytes as the encoder tells them.
    void playlistKinds_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QString>("kind");
        QTest::newRow("concatenation list")
            << QByteArray("ffconcat version 1.0\nfile a.mp4\n") << "an FFmpeg concatenation list";
        QTest::newRow("HLS playlist after a byte-order mark and blanks")
            << QByteArray("\xEF\xBB\xBF \r\n#EXTM3U\n#EXTINF:1,\na.ts\n") << "a playlist";
        QTest::newRow("DASH manifest")
            << QByteArray("<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash\">")
            << "a DASH manifest";
        QTest::newRow("metadata file")
            << QByteArray(";FFMETADATA1\ntitle=x\n") << "an FFmpeg metadata file";
        QTest::newRow("MP4") << QByteArray("\0\0\0\x20"
                                           "ftypisom",
                                           12)
                             << "";
        QTest::newRow("XML that is no manifest") << QByteArray("<svg></svg>") << "";
        QTest::newRow("the words later in the file") << QByteArray("x\n#EXTM3U\n") << "";
        QTest::newRow("empty") << QByteArray() << "";
    }
    void playlistKinds()
    {
        QFETCH(QByteArray, head);
        QFETCH(QString, kind);
        QCOMPARE(playlistKindOf(head), kind);
    }

    // The cache's own names; no other file is ever removed.
    void cacheFileKinds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint64>("pid");
        QTest::newRow("picture") << kKey + ".jpg" << int(CacheFileKind::Picture) << 0LL;
        QTest::newRow("no picture") << kKey + ".none" << int(CacheFileKind::NoPicture) << 0LL;
        QTest::newRow("part") << kKey + ".4242.part" << int(CacheFileKind::Part) << 4242LL;
        QTest::newRow("part of process 0 (a group)")
            << kKey + ".0.part" << int(CacheFileKind::Other) << 0LL;
        QTest::newRow("part of a number past any process")
            << kKey + ".99999999999.part" << int(CacheFileKind::Other) << 0LL;
        QTest::newRow("part of no number") << kKey + ".x.part" << int(CacheFileKind::Other) << 0LL;
        QTest::newRow("short key") << "0123.jpg" << int(CacheFileKind::Other) << 0LL;
        QTest::newRow("capital key") << kKey.toUpper() + ".jpg" << int(CacheFileKind::Other) << 0LL;
        QTest::newRow("other extension") << kKey + ".png" << int(CacheFileKind::Other) << 0LL;
        QTest::newRow("user's file") << "notes.txt" << int(CacheFileKind::Other) << 0LL;
    }
    void cacheFileKinds()
    {
        QFETCH(QString, name);
        QFETCH(int, kind);
        QFETCH(qint64, pid);
        qint64 found = 0;
        QCOMPARE(int(cacheFileKind(name, &found)), kind);
        QCOMPARE(found, pid);
    }

    // The video is named through FFmpeg's file protocol, so that no name reads as another.
    void argumentsNameTheFile()
    {
        const QStringList args = thumbnailArguments(QStringLiteral("/v/concat:a.mp4|b.mp4"), 1.5,
                                                    QStringLiteral("/c/x.part"));
        const qsizetype input = args.indexOf(QStringLiteral("-i"));
        QVERIFY(input >= 0);
        QCOMPARE(args.at(input + 1), QStringLiteral("file:/v/concat:a.mp4|b.mp4"));
        QCOMPARE(args.last(), QStringLiteral("/c/x.part"));
    }

    // Trimming: part files of programs no longer running go, those of running ones stay;
    // pictures and marks go oldest first while they take more than the limit; no other file
    // is touched.
    void trimCache_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QStringList>("kept");
        const QStringList always{"notes.txt", "old.jpg", "running.part"};
        QTest::newRow("within the limit")
            << 10000LL << always + QStringList{"a.jpg", "b.jpg", "c.none", "d.jpg"};
        QTest::newRow("over the limit: the oldest go")
            << 5000LL << always + QStringList{"c.none", "d.jpg"};
        QTest::newRow("no room at all") << 0LL << always;
    }
    void trimCache()
    {
        QFETCH(qint64, limit);
        QFETCH(QStringList, kept);
        QTemporaryDir cache;
        QVERIFY(cache.isValid());
        const qint64 gone = endedProcessId();
        QVERIFY(gone > 0);
        const QDateTime now = QDateTime::currentDateTime();
        struct File
        {
            QString shown; // the name the table uses
            QString name;
            int bytes;
            int ageDays;
        };
        const QList<File> files{
            {"a.jpg", QString(40, u'a') + ".jpg", 3000, 30},
            {"b.jpg", QString(40, u'b') + ".jpg", 3000, 20},
            {"c.none", QString(40, u'c') + ".none", 0, 10},
            {"d.jpg", QString(40, u'd') + ".jpg", 3000, 1},
            {"dead.part", QString(40, u'e') + QStringLiteral(".%1.part").arg(gone), 100, 0},
            {"running.part",
             QString(40, u'f') + QStringLiteral(".%1.part").arg(QCoreApplication::applicationPid()),
             100, 40},
            {"notes.txt", "notes.txt", 9000, 50},
            {"old.jpg", "old.jpg", 9000, 50},
        };
        for (const File& f : files) {
            const QString path = cache.filePath(f.name);
            writeFile(path, QByteArray(f.bytes, 'x'));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(now.addDays(-f.ageDays), QFileDevice::FileModificationTime));
        }
        trimThumbnailCache(cache.path() + "/", limit);
        QStringList left;
        for (const File& f : files) {
            if (QFileInfo::exists(cache.filePath(f.name)))
                left << f.shown;
        }
        left.sort();
        kept.sort();
        QCOMPARE(left, kept);
    }

    // ---- The loader ----

    // The first picture of a session goes into a cache tidied first: a part file of a program
    // that was killed is gone, the pictures shown longest ago are trimmed away.
    void loaderTidiesTheCache()
    {
        QTemporaryDir cache;
        QVERIFY(cache.isValid());
        const QString folder = cache.path() + "/";
        const QString stale = folder + kKey + QStringLiteral(".%1.part").arg(endedProcessId());
        writeFile(stale, "half a picture");
        const QString old = folder + QString(40, u'a') + ".jpg";
        writeFile(old, QByteArray(5000, 'x'));
        {
            QFile file(old);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(-30),
                                     QFileDevice::FileModificationTime));
        }
        ThumbnailLoader loader(nullptr, folder, 1);
        loader.setCacheLimit(4000);
        loader.request(m_clip, 0.4);
        QTRY_VERIFY_WITH_TIMEOUT(loader.isIdle(), 20000);
        const QString picture = loader.pictureFile(m_clip);
        QVERIFY(!picture.isEmpty());
        QCOMPARE(QFileInfo(picture).absolutePath(), cache.path());
        QCOMPARE(fileNames(folder), QStringList{QFileInfo(picture).fileName()});
    }

    // A run past its time limit is ended (its FFmpeg is gone) and the video keeps its
    // placeholder; it is not marked as a video without pictures, so a later start tries again.
    void runPastItsTimeLimit()
    {
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        const QString pidFile = bin.filePath(QStringLiteral("pid"));
        writeFile(bin.filePath(QStringLiteral("ffmpeg")),
                  "#!/bin/sh\necho $$ > \"$PLAITWELL_TEST_LOG\"\nexec sleep 1000\n", kOpen);
        qputenv("PATH", QFile::encodeName(bin.path()) + ":" + m_path);
        qputenv("PLAITWELL_TEST_LOG", QFile::encodeName(pidFile));
        QTemporaryDir cache;
        QVERIFY(cache.isValid());
        ThumbnailLoader loader(nullptr, cache.path() + "/", 1);
        loader.setTimeLimit(300);
        QSignalSpy idle(&loader, &ThumbnailLoader::idle);
        loader.request(m_clip, 0.4);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pidFile).size() > 0, 20000);
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const qint64 pid = file.readAll().trimmed().toLongLong();
        const auto stop = qScopeGuard([pid] {
            if (running(pid))
                ::kill(pid_t(pid), SIGKILL);
        });
        QTRY_VERIFY_WITH_TIMEOUT(loader.isIdle(), 20000);
        QVERIFY(!idle.isEmpty());
        QVERIFY(loader.pictureFile(m_clip).isEmpty());
        QVERIFY(!running(pid));
        QCOMPARE(fileNames(cache.path()), QStringList());
    }

    // A file whose first bytes make it a list of other files is never given to FFmpeg, what
    // ever its name; a video is.
    void listsAreNotGivenToFfmpeg_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("run");
        QTest::newRow("concatenation list")
            << QByteArray("ffconcat version 1.0\nfile clip.mp4\n") << false;
        QTest::newRow("HLS playlist")
            << QByteArray("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:0.4,\nclip.mp4\n"
                          "#EXT-X-ENDLIST\n")
            << false;
        QTest::newRow("DASH manifest")
            << QByteArray("<?xml version=\"1.0\"?>\n<MPD type=\"static\"></MPD>\n") << false;
        QTest::newRow("metadata file") << QByteArray(";FFMETADATA1\ntitle=x\n") << false;
        QTest::newRow("a video") << QByteArray() << true;
    }
    void listsAreNotGivenToFfmpeg()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, run);
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        const QString log = bin.filePath(QStringLiteral("runs"));
        writeFile(bin.filePath(QStringLiteral("ffmpeg")),
                  "#!/bin/sh\necho run >> \"$PLAITWELL_TEST_LOG\"\nexec '" + m_ffmpeg.toUtf8() +
                      "' \"$@\"\n",
                  kOpen);
        qputenv("PATH", QFile::encodeName(bin.path()) + ":" + m_path);
        qputenv("PLAITWELL_TEST_LOG", QFile::encodeName(log));
        // Beside the clip it names, under a video's name.
        const QString video = m_dir.filePath(QStringLiteral("list.mp4"));
        QFile::remove(video);
        if (content.isEmpty())
            QVERIFY(QFile::copy(m_clip, video));
        else
            writeFile(video, content);
        QTemporaryDir cache;
        QVERIFY(cache.isValid());
        ThumbnailLoader loader(nullptr, cache.path() + "/", 1);
        loader.request(video, 0.4);
        QTRY_VERIFY_WITH_TIMEOUT(loader.isIdle(), 20000);
        QCOMPARE(QFileInfo::exists(log), run);
        QCOMPARE(loader.pictureFile(video).isEmpty(), !run);
    }

    // A cache folder that cannot be written: each start makes each picture once, in a folder
    // of its own that goes with it, and the cache stays as it was. (Root may write any folder:
    // the program then runs as another user.)
    void readOnlyCache()
    {
        QStringList prefix;
        if (::geteuid() == 0) {
            const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
            if (setpriv.isEmpty())
                QSKIP("Running as root without setpriv to run as another user.");
            prefix = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
        }
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        QVERIFY(QFile::setPermissions(bin.path(), kOpen));
        const QString log = bin.filePath(QStringLiteral("runs"));
        writeFile(log, QByteArray(),
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther);
        writeFile(bin.filePath(QStringLiteral("ffmpeg")),
                  "#!/bin/sh\necho run >> \"$PLAITWELL_TEST_LOG\"\nexec '" + m_ffmpeg.toUtf8() +
                      "' \"$@\"\n",
                  kOpen);
        // The other user may not reach the build folder: the program is run from here.
        const QString maker = bin.filePath(QStringLiteral("picturemaker"));
        QVERIFY(QFile::copy(QStringLiteral(PLAITWELL_PICTURE_MAKER), maker));
        QVERIFY(QFile::setPermissions(maker, kOpen));
        QTemporaryDir cache;
        QVERIFY(cache.isValid());
        const auto readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                              QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        QVERIFY(QFile::setPermissions(cache.path(), readOnly));
        const auto restore = qScopeGuard([&] { QFile::setPermissions(cache.path(), kOpen); });

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"),
                           bin.path() + ":" + QString::fromLocal8Bit(m_path));
        environment.insert(QStringLiteral("PLAITWELL_TEST_LOG"), log);
        environment.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
        for (int start = 1; start <= 2; ++start) {
            QProcess program;
            program.setProcessEnvironment(environment);
            program.setWorkingDirectory(QStringLiteral("/"));
            const QStringList command =
                prefix + QStringList{maker, cache.path() + "/", m_clip, QStringLiteral("20000")};
            program.start(command.first(), command.mid(1));
            QVERIFY(program.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(program.canReadLine(), 20000);
            const QString said = QString::fromUtf8(program.readLine()).trimmed();
            program.closeWriteChannel();
            QVERIFY(program.waitForFinished());
            QCOMPARE(program.exitCode(), 0);
            const QStringList words = said.split(u' ');
            QVERIFY2(words.size() == 3 && words.at(0) == QLatin1String("picture"),
                     qPrintable(said));
            QCOMPARE(words.at(1), QStringLiteral("81x54"));
            QVERIFY2(words.at(2).startsWith(QStringLiteral("/tmp/plaitwell-pictures-")),
                     qPrintable(said));
            // Its folder went with it.
            QVERIFY(!QFileInfo::exists(words.at(2)));
            QCOMPARE(fileNames(cache.path()), QStringList());
            QFile runs(log);
            QVERIFY(runs.open(QIODevice::ReadOnly));
            QCOMPARE(runs.readAll().count("run"), start);
        }
    }

    // A program that is killed takes its FFmpeg runs with it: none runs on as an orphan.
    void ffmpegEndsWithTheProgram()
    {
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        const QString pidFile = bin.filePath(QStringLiteral("pid"));
        writeFile(bin.filePath(QStringLiteral("ffmpeg")),
                  "#!/bin/sh\necho $$ > \"$PLAITWELL_TEST_LOG\"\nexec sleep 1000\n", kOpen);
        QTemporaryDir cache;
        QVERIFY(cache.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"),
                           bin.path() + ":" + QString::fromLocal8Bit(m_path));
        environment.insert(QStringLiteral("PLAITWELL_TEST_LOG"), pidFile);
        QProcess maker;
        maker.setProcessEnvironment(environment);
        maker.start(QStringLiteral(PLAITWELL_PICTURE_MAKER),
                    {cache.path() + "/", m_clip, QStringLiteral("600000")});
        QVERIFY(maker.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pidFile).size() > 0, 20000);
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const qint64 pid = file.readAll().trimmed().toLongLong();
        const auto stop = qScopeGuard([pid] {
            if (running(pid))
                ::kill(pid_t(pid), SIGKILL);
        });
        QVERIFY(running(pid));
        maker.kill();
        QVERIFY(maker.waitForFinished());
        QTRY_VERIFY_WITH_TIMEOUT(!running(pid), 10000);
    }

private:
    QTemporaryDir m_dir;
    QString m_clip;
    QString m_ffmpeg;
    QByteArray m_path;
};

QTEST_MAIN(tst_Thumbnails)
#include "tst_thumbnails.moc"
