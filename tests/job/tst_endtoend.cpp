// A whole job from the user's click to the joined file, on the real components: the program
// started on a folder of its own with three clips of different formats on its command line,
// the MediaInfo probe, a shipped profile, and the real encoder. Only the message boxes are
// scripted.
#include "Clips.h"
#include "ScriptedPlatform.h"
#include "TestProgramDir.h"
#include "app/Main.h"
#include "app/StartUp.h"
#include "profiles/OutputSettings.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QToolButton>
#include <QtTest>

class tst_EndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void joinThreeFormatsWithAShippedProfile();
};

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
    QVERIFY2(makeClip(clips[1], {1.0, 320, 180, 30, true, true, 48000}, &error), qPrintable(error));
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
    program.opSettingForm->cmbVideoSize->setCurrentIndex(0); // 320 x 240, quick to encode
    const QString output = dir.file(QStringLiteral("out/joined.mp4"));
    w.edtOutputFile->setText(output);

    QTest::mouseClick(w.tbtnStart, Qt::LeftButton);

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
}

QTEST_MAIN(tst_EndToEnd)
#include "tst_endtoend.moc"
