// A whole job from the user's click to the joined file, on the real components: the program
// started on a folder of its own with three clips of different formats on its command line,
// the MediaInfo probe, a shipped profile, and the real encoder. Only the message boxes are
// scripted.
#include "Clips.h"
#include "JobWait.h"
#include "ScriptedPlatform.h"
#include "TestProgramDir.h"
#include "app/Main.h"
#include "app/StartUp.h"
#include "profiles/OutputSettings.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QToolButton>
#include <QtTest>

class tst_EndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void joinThreeFormatsWithAShippedProfile();
    void mp4DefaultsKeepAPortraitClipUprightBetweenBars();
    void copyProfileTellsThenJoinsWithoutReencoding();
};

namespace {

// One picture of a video at `seconds`, as 8-bit grey, row by row; empty when it cannot be had.
QByteArray greyPictureAt(const QString& path, double seconds, int width, int height)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-nostdin", "-v", "error", "-ss", QString::number(seconds), "-i", path,
                  "-frames:v", "1", "-vf", "format=gray", "-f", "rawvideo", "-"});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return {};
    const QByteArray picture = ffmpeg.readAllStandardOutput();
    return picture.size() == qsizetype(width) * height ? picture : QByteArray();
}

} // namespace

void tst_EndToEnd::joinThreeFormatsWithAShippedProfile()
{
    if (!QFileInfo::exists(TestProgramDir::buildProgramDir() + QStringLiteral("asapi.dll")))
        QSKIP("The encoder has not been built.");
    TestProgramDir dir(TestProgramDir::Encoder::Real, true);
    QDir().mkpath(dir.file(QStringLiteral("clips")));
    QDir().mkpath(dir.file(QStringLiteral("out")));
    const QStringList clips{dir.file(QStringLiteral("clips/one.mpg")),
                            dir.file(QStringLiteral("clips/two film.mov")),
                            dir.file(QStringLiteral("clips/three.wmv"))};
    QString error;
    QVERIFY2(makeClip(clips[0], {1.0, 176, 144, 25, true, true, 44100}, &error), qPrintable(error));
    ClipSpec dated{1.0, 320, 180, 30, true, true, 48000};
    dated.creationTime = QStringLiteral("2024-06-01T12:00:00Z"); // the only one with a date
    QVERIFY2(makeClip(clips[1], dated, &error), qPrintable(error));
    QVERIFY2(makeClip(clips[2], {1.0, 160, 120, 15, true, false, 44100}, &error),
             qPrintable(error));

    ScriptedPlatform platform;
    Program program(dir.path(), clips, platform);
    program.show();
    TMainForm& w = *program.MainForm;
    QCOMPARE(w.rowCount(), 3);

    const int mp4 = w.cmbProfile->findText(QStringLiteral("MP4 - MPEG-4 Video"));
    QVERIFY(mp4 >= 0);
    w.cmbProfile->setCurrentIndex(mp4);
    w.cmbProfileChange();
    QCOMPARE(program.globals.OutputExt, QStringLiteral(".mp4"));
    program.opSettingForm->cmbVideoSize->setCurrentIndex(1); // 320 x 240, quick to encode
    const QString output = dir.file(QStringLiteral("out/joined.mp4"));
    w.edtOutputFile->setText(output);

    QTest::mouseClick(w.tbtnStart, Qt::LeftButton);

    QVERIFY(waitForJobEnd(w));

    QCOMPARE(platform.messages(),
             QStringList{QStringLiteral("The joining is completed successfully.")});
    for (int i = 0; i < 3; ++i) {
        ltvItemData row;
        w.GetTaskRow(i, rfStatus, row);
        QCOMPARE(row.Status, QStringLiteral("Complete"));
    }
    // The job's folder is gone from the temporary folder, with everything in it.
    QVERIFY(QDir(dir.file(QStringLiteral("temp")))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                .isEmpty());

    const QStringList info =
        probe(output, QStringLiteral("format=format_name:stream=codec_type,width,height"));
    QVERIFY2(info.contains(QStringLiteral("format_name=mov,mp4,m4a,3gp,3g2,mj2")),
             qPrintable(info.join(QLatin1Char(' '))));
    QVERIFY(info.contains(QStringLiteral("width=320")));
    QVERIFY(info.contains(QStringLiteral("height=240")));
    QVERIFY(info.contains(QStringLiteral("codec_type=audio")));
    const double duration = probeDuration(output);
    QVERIFY2(qAbs(duration - 3.0) < 0.4, qPrintable(QString::number(duration)));
    // The recording time came through the conversion and the join.
    QCOMPARE(probe(output, QStringLiteral("format_tags=creation_time")),
             QStringList{QStringLiteral("TAG:creation_time=2024-06-01T12:00:00.000000Z")});
}

// A 16:9 phone clip and a clip filmed with the phone held upright (stored 16:9, shown turned),
// joined with the MP4 profile as it starts: the output has the first clip's size, and the
// portrait clip stands upright in it between black bars.
void tst_EndToEnd::mp4DefaultsKeepAPortraitClipUprightBetweenBars()
{
    if (!QFileInfo::exists(TestProgramDir::buildProgramDir() + QStringLiteral("asapi.dll")))
        QSKIP("The encoder has not been built.");
    TestProgramDir dir(TestProgramDir::Encoder::Real, true);
    QDir().mkpath(dir.file(QStringLiteral("clips")));
    QDir().mkpath(dir.file(QStringLiteral("out")));
    const QStringList clips{dir.file(QStringLiteral("clips/wide.mp4")),
                            dir.file(QStringLiteral("clips/upright.mp4"))};
    QString error;
    ClipSpec wide{1.0, 320, 180, 30, true, true, 44100, QStringLiteral("blue")};
    QVERIFY2(makeClip(clips[0], wide, &error), qPrintable(error));
    ClipSpec upright = wide;
    upright.colour = QStringLiteral("white");
    upright.turned = true;
    QVERIFY2(makeClip(clips[1], upright, &error), qPrintable(error));

    ScriptedPlatform platform;
    Program program(dir.path(), clips, platform);
    program.show();
    TMainForm& w = *program.MainForm;
    QCOMPARE(w.rowCount(), 2);
    w.cmbProfile->setCurrentIndex(w.cmbProfile->findText(QStringLiteral("MP4 - MPEG-4 Video")));
    w.cmbProfileChange();
    QCOMPARE(program.opSettingForm->cmbVideoSize->currentText(),
             QStringLiteral("Same as the first video"));
    QCOMPARE(program.opSettingForm->cmbFit->currentText(),
             QStringLiteral("Keep proportions (black bars)"));
    const QString output = dir.file(QStringLiteral("out/joined.mp4"));
    w.edtOutputFile->setText(output);

    QTest::mouseClick(w.tbtnStart, Qt::LeftButton);

    QVERIFY(waitForJobEnd(w));
    QCOMPARE(platform.messages(),
             QStringList{QStringLiteral("The joining is completed successfully.")});

    const QStringList info = probe(
        output, QStringLiteral("stream=codec_type,codec_name,width,height,sample_aspect_ratio"));
    const QString said = info.join(QLatin1Char(' '));
    QVERIFY2(info.contains(QStringLiteral("codec_name=h264")), qPrintable(said));
    QVERIFY2(info.contains(QStringLiteral("width=320")), qPrintable(said));
    QVERIFY2(info.contains(QStringLiteral("height=180")), qPrintable(said));
    QVERIFY2(info.contains(QStringLiteral("sample_aspect_ratio=1:1")), qPrintable(said));

    // In the second clip's second: a white picture, 9:16 upright, centred between black bars.
    const QByteArray picture = greyPictureAt(output, 1.5, 320, 180);
    QVERIFY(!picture.isEmpty());
    int left = -1;
    int right = -1;
    for (int x = 0; x < 320; ++x) {
        if (quint8(picture.at(90 * 320 + x)) > 128) {
            if (left < 0)
                left = x;
            right = x;
        }
    }
    const int lit = right - left + 1;
    const QString figures = QStringLiteral("white from %1 to %2").arg(left).arg(right);
    QVERIFY2(left > 0 && qAbs(double(lit) / 180.0 / (9.0 / 16.0) - 1.0) <= 0.03,
             qPrintable(figures));
    QVERIFY2(qAbs((319 - right) - left) <= 2, qPrintable(figures));
    for (int y : {0, 90, 179}) {
        QVERIFY2(quint8(picture.at(y * 320 + 5)) < 40, qPrintable(figures));
        QVERIFY2(quint8(picture.at(y * 320 + 314)) < 40, qPrintable(figures));
    }
    for (int y : {2, 177})
        QVERIFY2(quint8(picture.at(y * 320 + 160)) > 128, qPrintable(figures));
}

// With a profile that joins without re-encoding, the bottom panel tells whether the listed clips
// can be joined so, and names the one that differs; Start refuses such a list before writing
// anything, and joins a matching one by copying, with a chapter per clip and the earliest date.
void tst_EndToEnd::copyProfileTellsThenJoinsWithoutReencoding()
{
    if (!QFileInfo::exists(TestProgramDir::buildProgramDir() + QStringLiteral("asapi.dll")))
        QSKIP("The encoder has not been built.");
    TestProgramDir dir(TestProgramDir::Encoder::Real, true);
    QDir().mkpath(dir.file(QStringLiteral("clips")));
    QDir().mkpath(dir.file(QStringLiteral("out")));
    const QStringList clips{dir.file(QStringLiteral("clips/beach.mp4")),
                            dir.file(QStringLiteral("clips/dinner.mp4"))};
    const QString odd = dir.file(QStringLiteral("clips/other camera.mp4"));
    QString error;
    ClipSpec recipe{1.0, 320, 180, 30, true, true, 48000};
    recipe.creationTime = QStringLiteral("2023-03-04T15:00:00Z");
    QVERIFY2(makeClip(clips[0], recipe, &error), qPrintable(error));
    recipe.creationTime = QStringLiteral("2023-03-04T09:30:00Z");
    QVERIFY2(makeClip(clips[1], recipe, &error), qPrintable(error));
    recipe.width = 640;
    recipe.height = 360;
    QVERIFY2(makeClip(odd, recipe, &error), qPrintable(error));

    ScriptedPlatform platform;
    Program program(dir.path(), clips, platform);
    program.show();
    TMainForm& w = *program.MainForm;
    auto* line = w.findChild<QLabel*>(QStringLiteral("labCopyVerdict"));
    QVERIFY(line);
    QVERIFY(line->isHidden());
    const int copy =
        w.cmbProfile->findText(QStringLiteral("MP4 - Same as the videos"), Qt::MatchStartsWith);
    QVERIFY(copy >= 0);
    w.cmbProfile->setCurrentIndex(copy);
    w.cmbProfileChange();
    QTRY_COMPARE_WITH_TIMEOUT(
        line->text(), QStringLiteral("The videos can be joined without re-encoding."), 30000);
    QVERIFY(line->isVisible());

    // A clip of another camera: the line names it and its size, and Start writes nothing.
    w.WMDropFiles({odd});
    QCOMPARE(w.rowCount(), 3);
    QTRY_VERIFY_WITH_TIMEOUT(line->text().contains(QStringLiteral("\"other camera.mp4\" is "
                                                                  "640x360")),
                             30000);
    QVERIFY2(line->text().startsWith(QStringLiteral("Cannot join without re-encoding")),
             qPrintable(line->text()));
    const QString output = dir.file(QStringLiteral("out/joined.mp4"));
    w.edtOutputFile->setText(output);
    QTest::mouseClick(w.tbtnStart, Qt::LeftButton);
    QVERIFY(waitForJobEnd(w));
    QTRY_COMPARE_WITH_TIMEOUT(platform.messages().size(), 1, 30000);
    QVERIFY2(platform.messages().first().contains(QStringLiteral("other camera.mp4")),
             qPrintable(platform.messages().first()));
    QVERIFY(!QFileInfo::exists(output));
    QVERIFY(QDir(dir.file(QStringLiteral("out")))
                .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    // The matching clips alone: joined by copying.
    w.tbtnClearClick();
    w.WMDropFiles(clips);
    QTRY_COMPARE_WITH_TIMEOUT(
        line->text(), QStringLiteral("The videos can be joined without re-encoding."), 30000);
    w.edtOutputFile->setText(output);
    QTest::mouseClick(w.tbtnStart, Qt::LeftButton);
    QVERIFY(waitForJobEnd(w));
    QTRY_COMPARE_WITH_TIMEOUT(platform.messages().size(), 2, 60000);
    QCOMPARE(platform.messages().last(), QStringLiteral("The joining is completed successfully."));
    const QStringList info =
        probe(output, QStringLiteral("stream=codec_name,nb_frames:format_tags=creation_time"));
    const QString said = info.join(QLatin1Char(' '));
    QVERIFY2(info.contains(QStringLiteral("nb_frames=60")), qPrintable(said));
    QVERIFY2(info.contains(QStringLiteral("TAG:creation_time=2023-03-04T09:30:00.000000Z")),
             qPrintable(said));
    // The pictures are the clips' own: the same bytes as the first clip's first picture.
    QCOMPARE(greyPictureAt(output, 0.0, 320, 180), greyPictureAt(clips[0], 0.0, 320, 180));
    const QStringList chapters = probe(output, QStringLiteral("chapter_tags=title"));
    QCOMPARE(chapters,
             (QStringList{QStringLiteral("TAG:title=beach"), QStringLiteral("TAG:title=dinner")}));

    // A profile that re-encodes: nothing to tell.
    w.cmbProfile->setCurrentIndex(w.cmbProfile->findText(QStringLiteral("MP4 - MPEG-4 Video")));
    w.cmbProfileChange();
    QTRY_VERIFY(line->isHidden());
}

QTEST_MAIN(tst_EndToEnd)
#include "tst_endtoend.moc"
