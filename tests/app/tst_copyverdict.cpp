// The line that tells whether the listed videos can be joined without re-encoding, with the
// real encoder: the output name its check is told of lies in a folder of the line's own, so
// that nothing another user left in the temporary folder can change the answer.
#include "Clips.h"
#include "TestProgramDir.h"
#include "app/CopyVerdict.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class tst_CopyVerdict : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!QFileInfo::exists(encoder()))
            QSKIP("The encoder has not been built.");
        QVERIFY(m_clips.isValid());
        QString error;
        for (const QString& name : {QStringLiteral("a.mp4"), QStringLiteral("b.mp4")})
            QVERIFY2(makeClip(m_clips.filePath(name), {0.4, 96, 64, 10, true, false}, &error),
                     qPrintable(error));
    }

    // Names in the temporary folder that a shared check name would meet: another user's file
    // (which this user may not overwrite) or folder there. The answer is the one the videos
    // give, and the line's folder goes with the line.
    void answerIsTheVideosOwn_data()
    {
        QTest::addColumn<QString>("squatter");
        QTest::newRow("nothing there") << QString();
        QTest::newRow("a folder of the shared name") << "folder";
        QTest::newRow("a file of the shared name that nobody may write") << "read-only file";
    }
    void answerIsTheVideosOwn()
    {
        QFETCH(QString, squatter);
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QByteArray before = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
        const auto restore = qScopeGuard([&] { qputenv("TMPDIR", before); });
        const QString shared = temp.filePath(QStringLiteral("plaitwell-check.mp4"));
        if (squatter == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(shared));
        } else if (!squatter.isEmpty()) {
            QFile file(shared);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadOther));
        }
        const QStringList entries =
            QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        {
            CopyVerdict verdict(encoder());
            QSignalSpy told(&verdict, &CopyVerdict::verdictChanged);
            verdict.request({m_clips.filePath(QStringLiteral("a.mp4")),
                             m_clips.filePath(QStringLiteral("b.mp4"))},
                            QStringLiteral(".mp4"));
            QTRY_COMPARE_WITH_TIMEOUT(told.size(), 2, 30000);
            const QString answer = told.at(1).at(0).toString();
            QVERIFY2(
                answer.startsWith(QStringLiteral("The videos can be joined without re-encoding")),
                qPrintable(answer));
        }
        QCOMPARE(
            QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            entries);
    }

private:
    static QString encoder()
    {
        return TestProgramDir::buildProgramDir() + QStringLiteral("asapi.dll");
    }

    QTemporaryDir m_clips;
};

QTEST_MAIN(tst_CopyVerdict)
#include "tst_copyverdict.moc"
