// The desktop's "open" as the program really makes it: xdg-open with a file: URL, and its
// status as the answer. A stand-in xdg-open, first on PATH, ends as each case asks and notes
// the argument it got.
#include "platform/QtPlatform.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class tst_ShellOpen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void answerFollowsXdgOpen_data();
    void answerFollowsXdgOpen();
    void nothingToOpenNeverRunsXdgOpen_data();
    void nothingToOpenNeverRunsXdgOpen();
    void withoutXdgOpenNothingOpens();

private:
    // Puts an xdg-open whose body is `body` first on PATH.
    void installOpener(const QByteArray& body);
    QString argumentSeen() const;

    QTemporaryDir m_dir;
    QByteArray m_path;
};

void tst_ShellOpen::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("bin"))));
    m_path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(m_dir.filePath(QStringLiteral("bin"))) + ':' + m_path);
    QFile video(m_dir.filePath(QStringLiteral("-o clip.avi")));
    QVERIFY(video.open(QIODevice::WriteOnly));
}

void tst_ShellOpen::cleanupTestCase()
{
    qputenv("PATH", m_path);
}

void tst_ShellOpen::installOpener(const QByteArray& body)
{
    const QString path = m_dir.filePath(QStringLiteral("bin/xdg-open"));
    QFile::remove(m_dir.filePath(QStringLiteral("seen")));
    QFile script(path);
    QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write("#!/bin/sh\nprintf '%s' \"$1\" > '" +
                 QFile::encodeName(m_dir.filePath(QStringLiteral("seen"))) + "'\n" + body + "\n");
    script.close();
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

QString tst_ShellOpen::argumentSeen() const
{
    QFile seen(m_dir.filePath(QStringLiteral("seen")));
    return seen.open(QIODevice::ReadOnly) ? QString::fromUtf8(seen.readAll()) : QString();
}

void tst_ShellOpen::answerFollowsXdgOpen_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<bool>("opened");
    // An xdg-open that ends gets a wait far longer than a loaded machine needs to start a
    // shell, so its status is what answers; the wait is over as soon as it ends.
    QTest::newRow("a program took it") << QByteArray("exit 0") << 30000 << true;
    QTest::newRow("no program for it") << QByteArray("exit 3") << 30000 << false;
    QTest::newRow("the program failed") << QByteArray("exit 4") << 30000 << false;
    QTest::newRow("killed") << QByteArray("kill -9 $$") << 30000 << false;
    // Without a desktop environment xdg-open runs the program in the foreground: still
    // running when the wait is over means a program is showing the file. This one runs far
    // longer than the wait and is ended when the platform goes.
    QTest::newRow("still showing it") << QByteArray("exec sleep 120") << 1000 << true;
}

void tst_ShellOpen::answerFollowsXdgOpen()
{
    QFETCH(QByteArray, body);
    QFETCH(int, waitMs);
    QFETCH(bool, opened);
    installOpener(body);
    QtPlatform platform;
    platform.shellWaitMs = waitMs;
    const QString file = m_dir.filePath(QStringLiteral("-o clip.avi"));
    QCOMPARE(platform.shellOpen(file), opened);
    // The file goes as a file: URL, so its name can never pass for an option or an address.
    QTRY_COMPARE_WITH_TIMEOUT(argumentSeen(),
                              QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded), 30000);
    QVERIFY(argumentSeen().startsWith(QStringLiteral("file:///")));
}

void tst_ShellOpen::nothingToOpenNeverRunsXdgOpen_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("relative path") << "clip.avi";
    QTest::newRow("missing file") << "/no/such/folder/clip.avi";
    QTest::newRow("no scheme") << "www.example.org";
}

void tst_ShellOpen::nothingToOpenNeverRunsXdgOpen()
{
    QFETCH(QString, target);
    installOpener("exit 0");
    QtPlatform platform;
    QVERIFY(!platform.shellOpen(target));
    QCOMPARE(argumentSeen(), QString());
}

void tst_ShellOpen::withoutXdgOpenNothingOpens()
{
    QFile::remove(m_dir.filePath(QStringLiteral("bin/xdg-open")));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(m_dir.filePath(QStringLiteral("bin"))));
    QtPlatform platform;
    const bool opened = platform.shellOpen(m_dir.filePath(QStringLiteral("-o clip.avi")));
    qputenv("PATH", path);
    QVERIFY(!opened);
}

QTEST_MAIN(tst_ShellOpen)
#include "tst_shellopen.moc"
