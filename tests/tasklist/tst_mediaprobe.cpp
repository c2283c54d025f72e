// The MediaInfo binding and the probe's texts on clips that FFmpeg makes at test time.
#include "Clips.h"
#include "tasklist/InputRules.h"
#include "tasklist/MediaInfoDll.h"
#include "tasklist/TimeText.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// Each slot makes its clips in the shared folder m_dir, reads them with readMediaFacts and turns
// the facts into texts with probeTextsOf. QTEST_GUILESS_MAIN runs it without a window system.
class TestMediaProbe : public QObject
{
    Q_OBJECT

private:
    // One folder serves every slot for the whole run, and it goes with its files when the test
    // object is destroyed.
    QTemporaryDir m_dir;

    // Returns the path even when makeClip fails and only warns. Callers then check QFile::exists
    // or let the later comparisons fail.
    QString clip(const QString& name, const ClipSpec& shape = {})
    {
        const QString path = m_dir.filePath(name);
        QString error;
        if (!makeClip(path, shape, &error))
            qWarning("FFmpeg could not make %s: %s", qPrintable(name), qPrintable(error));
        return path;
    }

private slots:
    // Every later slot writes into m_dir, so a folder that could not be made stops the run here.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Every supported input format gives its duration and frame size.
    void formats_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        // There is one row per extension from defaultInputExtensions, so a newly supported
        // extension is tested with no change here.
        for (const QString& ext : defaultInputExtensions()) {
            // DV has one frame size for 25 frames a second: the clip is scaled to it.
            const bool dv = ext == QLatin1String(".dv");
            QTest::newRow(qPrintable(ext))
                << ext << QString(dv ? "720" : "160") << QString(dv ? "576" : "120");
        }
    }
    void formats()
    {
        QFETCH(QString, extension);
        QFETCH(QString, width);
        QFETCH(QString, height);
        // The clip is named "clip" plus the row's extension, for example "clip.dv".
        const QString path = clip(QStringLiteral("clip") + extension);
        QVERIFY(QFile::exists(path));
        const MediaFacts facts = readMediaFacts(path);
        QCOMPARE(facts.width, width);
        QCOMPARE(facts.height, height);
        const ProbeTexts texts = probeTextsOf(facts.durationMs, facts.width, facts.height);
        // On failure the message shows the raw duration text the library gave.
        QVERIFY2(texts.readable, qPrintable(facts.durationMs));
        QCOMPARE(texts.sizeText, width + QLatin1Char('x') + height);
        const double seconds = TimeTextToSeconds(texts.lengthText);
        // The bounds allow for containers that report the clip's length a little long or short.
        QVERIFY2(seconds >= 0.9 && seconds <= 1.3, qPrintable(texts.lengthText));
    }

    void oneMinuteAt640x480()
    {
        // One frame a second and no sound: the container's duration is exactly 60 000 ms.
        const QString path = clip(QStringLiteral("minute.avi"), {60, 640, 480, 1, true, false});
        const MediaFacts facts = readMediaFacts(path);
        QCOMPARE(facts.durationMs, QStringLiteral("60000"));
        const ProbeTexts texts = probeTextsOf(facts.durationMs, facts.width, facts.height);
        // 60000 ms becomes hours:minutes:seconds, so 60 s reads as 00:01:00.
        QCOMPARE(texts.lengthText, QStringLiteral("00:01:00"));
        QCOMPARE(texts.sizeText, QStringLiteral("640x480"));

        // Each text is copied as it comes: width and height asked one after the other stay
        // apart although the library answers both in one buffer.
        MediaInfoDll info;
        QVERIFY(info.open(path));
        const QString width = info.get(MediaStream::Video, 0, QStringLiteral("Width"));
        const QString height = info.get(MediaStream::Video, 0, QStringLiteral("Height"));
        QCOMPARE(width, QStringLiteral("640"));
        QCOMPARE(height, QStringLiteral("480"));
        QCOMPARE(info.get(MediaStream::General, 0, QStringLiteral("PlayTime")),
                 QStringLiteral("60000"));
        info.close();
        // After close, get answers with an empty string rather than the last file's values.
        QCOMPARE(info.get(MediaStream::Video, 0, QStringLiteral("Width")), QString());
        // The object can open the next file.
        QVERIFY(info.open(path));
        QCOMPARE(info.get(MediaStream::Video, 0, QStringLiteral("Height")), QStringLiteral("480"));
    }

    void soundAndPicture()
    {
        // Without sound: still a video.
        const MediaFacts silent =
            readMediaFacts(clip(QStringLiteral("silent.mp4"), {1, 160, 120, 25, true, false}));
        QCOMPARE(probeTextsOf(silent.durationMs, silent.width, silent.height).sizeText,
                 QStringLiteral("160x120"));

        // Sound only: a duration, and the size text is the lone "x".
        for (const QString& name : {QStringLiteral("sound.avi"), QStringLiteral("sound.mp4")}) {
            const MediaFacts sound = readMediaFacts(clip(name, {1, 160, 120, 25, false, true}));
            const ProbeTexts texts = probeTextsOf(sound.durationMs, sound.width, sound.height);
            QVERIFY2(texts.readable, qPrintable(name));
            QCOMPARE(texts.sizeText, QStringLiteral("x"));
            QVERIFY(TimeTextToSeconds(texts.lengthText) >= 0.9);
        }
    }

    void unreadable()
    {
        // Opening for writing creates a zero-byte file, and the temporary QFile closes it at once.
        const QString empty = m_dir.filePath(QStringLiteral("empty.avi"));
        QFile(empty).open(QIODevice::WriteOnly);
        const QString random = m_dir.filePath(QStringLiteral("random.avi"));
        {
            QFile f(random);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QByteArray bytes(64 * 1024, '\0');
            // A fixed seed makes the 64 KiB of noise the same on every run, so a failure can be
            // repeated.
            QRandomGenerator generator(20240611);
            for (char& b : bytes)
                b = char(generator.bounded(256));
            f.write(bytes);
        }
        const QString text = m_dir.filePath(QStringLiteral("notes.avi"));
        {
            QFile f(text);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("These are notes, not a video.\n");
        }
        // A folder named like a video must be refused as well.
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("folder.avi")));
        // A pipe would block whoever reads it: it is never handed to the library.
        const QString pipe = m_dir.filePath(QStringLiteral("pipe.avi"));
        // mkfifo returns 0 on success. The pipe then joins the other unreadable paths below.
        QCOMPARE(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        for (const QString& path :
             {empty, random, text, m_dir.filePath(QStringLiteral("folder.avi")),
              m_dir.filePath(QStringLiteral("missing.avi")), pipe}) {
            const MediaFacts facts = readMediaFacts(path);
            const ProbeTexts texts = probeTextsOf(facts.durationMs, facts.width, facts.height);
            QVERIFY2(!texts.readable, qPrintable(path));
            QCOMPARE(texts.lengthText, QString());
        }
        MediaInfoDll info;
        // open fails on a file that is not there, and get then gives an empty string.
        QVERIFY(!info.open(m_dir.filePath(QStringLiteral("missing.avi"))));
        QCOMPARE(info.get(MediaStream::General, 0, QStringLiteral("PlayTime")), QString());
    }

    void nameWithBlanksQuotesAndLetters()
    {
        // The name mixes an apostrophe, double quotes, blanks and letters outside ASCII. All of
        // them must reach FFmpeg and the library unchanged for the width to read 160.
        const QString name = QStringLiteral("it's a \"clip\" \u00f1and\u00fa \u00c5ngstr\u00f6m "
                                            "\u0416\u0443\u043a.avi");
        const QString path = clip(name);
        QVERIFY(QFile::exists(path));
        const MediaFacts facts = readMediaFacts(path);
        QCOMPARE(facts.width, QStringLiteral("160"));
        QVERIFY(probeTextsOf(facts.durationMs, facts.width, facts.height).readable);
    }
};

QTEST_GUILESS_MAIN(TestMediaProbe)
#include "tst_mediaprobe.moc"
