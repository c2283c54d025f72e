// Pictures through the built encoder as the program converts them: kept in proportion inside
// the frame, centred on black, or stretched to it. Inputs of every shape (wide, 4:3, portrait
// stored upright, a 1920x1080 picture shown turned by 90 degrees, a DVD picture of wide
// pixels) go into 640x360, 640x480 and the input's own upright size; the picture's active area
// is measured on the output, a flat white picture between black bars.

#include "Clips.h"
#include "EncoderClips.h"
#include "profiles/EncoderOptions.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace encodertest;

Q_DECLARE_METATYPE(PictureFit)

namespace {

struct Input
{
    const char* file;
    int width; // stored
    int height;
    const char* sampleAspect;
    bool turned;
    double shownAspect; // width over height as the picture is shown upright
    int shownWidth;     // the upright display size
    int shownHeight;
};

const Input kInputs[] = {
    {"wide.mp4", 320, 180, "", false, 16.0 / 9, 320, 180},
    {"four3.mp4", 240, 180, "", false, 4.0 / 3, 240, 180},
    {"portrait.mp4", 180, 320, "", false, 9.0 / 16, 180, 320},
    {"turned.mp4", 1920, 1080, "", true, 9.0 / 16, 1080, 1920},
    {"dvd.mp4", 720, 480, "32/27", false, 16.0 / 9, 853, 480},
};

// The first and last index along a line of grey pixels where the white picture is.
QPair<int, int> litSpan(const QByteArray& picture, int width, int height, bool alongRow)
{
    const int count = alongRow ? width : height;
    int first = -1;
    int last = -1;
    for (int i = 0; i < count; ++i) {
        const qsizetype at =
            alongRow ? qsizetype(height / 2) * width + i : qsizetype(i) * width + width / 2;
        if (quint8(picture.at(at)) > 128) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    return {first, last};
}

// The darkest a bar may be on average: limited-range black is 16.
constexpr double kBlackBar = 40.0;

double meanOutside(const QByteArray& picture, int width, int height, QRect active)
{
    double sum = 0;
    qint64 n = 0;
    const QRect inner = active.adjusted(-3, -3, 3, 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!inner.contains(x, y)) {
                sum += quint8(picture.at(qsizetype(y) * width + x));
                ++n;
            }
        }
    }
    return n > 0 ? sum / double(n) : 0.0;
}

} // namespace

class TestEncoderFit : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(QFileInfo::exists(encoderPath()), qPrintable(encoderPath()));
        for (const Input& in : kInputs) {
            ClipSpec clip;
            clip.seconds = 0.2;
            clip.fps = 10;
            clip.width = in.width;
            clip.height = in.height;
            clip.colour = QStringLiteral("white");
            clip.sampleAspect = QLatin1String(in.sampleAspect);
            clip.turned = in.turned;
            QString error;
            QVERIFY2(makeClip(path(QLatin1String(in.file)), clip, &error), qPrintable(error));
        }
    }

    void pictures_data()
    {
        QTest::addColumn<int>("input");
        QTest::addColumn<QString>("size");
        QTest::addColumn<PictureFit>("fit");
        for (int i = 0; i < int(std::size(kInputs)); ++i) {
            for (const char* size : {"640:360", "640:480", "0:0"}) {
                for (PictureFit fit : {PictureFit::KeepProportions, PictureFit::Stretch}) {
                    QTest::addRow("%s into %s, %s", kInputs[i].file, size,
                                  fit == PictureFit::Stretch ? "stretched" : "kept")
                        << i << QString::fromLatin1(size) << fit;
                }
            }
        }
    }

    void pictures()
    {
        QFETCH(int, input);
        QFETCH(QString, size);
        QFETCH(PictureFit, fit);
        const Input& in = kInputs[input];

        // The conversion's command line, with the video filters the program builds.
        const QString filters = conversionFilterFor(size, fit, QString());
        const QString out = path(QStringLiteral("%1-%2-%3.avi")
                                     .arg(input)
                                     .arg(QString(size).replace(QLatin1Char(':'), QLatin1Char('x')))
                                     .arg(int(fit)));
        const RunResult r = runEncoder({path(QLatin1String(in.file)), "-o", out, "-oac", "mp3lame",
                                        "-ovc", "lavc", "-ofps", "30", "-vf", filters});
        QVERIFY2(r.exitCode == 0, r.err.constData());

        const MediaFacts f = inspect(out, false);
        QVERIFY2(f.error.isEmpty(), qPrintable(f.error));
        const bool own = size == QLatin1String("0:0");
        const int width = own ? in.shownWidth : size.section(QLatin1Char(':'), 0, 0).toInt();
        const int height = own ? in.shownHeight : size.section(QLatin1Char(':'), 1, 1).toInt();
        QCOMPARE(f.width, width);
        QCOMPARE(f.height, height);
        QCOMPARE(f.sampleAspect, QStringLiteral("1:1"));

        const QByteArray picture = firstPictureGrey(out, width, height);
        QVERIFY(!picture.isEmpty());
        const auto [left, right] = litSpan(picture, width, height, true);
        const auto [top, bottom] = litSpan(picture, width, height, false);
        QVERIFY2(left >= 0 && top >= 0, "no picture in the frame");
        const QRect active(left, top, right - left + 1, bottom - top + 1);
        const QString figures = QStringLiteral("active %1x%2 at %3,%4 in %5x%6")
                                    .arg(active.width())
                                    .arg(active.height())
                                    .arg(active.x())
                                    .arg(active.y())
                                    .arg(width)
                                    .arg(height);

        if (fit == PictureFit::Stretch || own) {
            // Stretched (or at its own size) the picture fills the frame, as ever.
            QVERIFY2(active == QRect(0, 0, width, height), qPrintable(figures));
            return;
        }
        // Kept: the input's display shape within 2 %, touching two sides, centred, on black.
        const double shape = double(active.width()) / active.height();
        QVERIFY2(std::abs(shape / in.shownAspect - 1.0) <= 0.02,
                 qPrintable(figures + QStringLiteral(", shape %1").arg(shape)));
        QVERIFY2(active.width() == width || active.height() == height, qPrintable(figures));
        QVERIFY2(std::abs((width - active.right() - 1) - active.left()) <= 2 &&
                     std::abs((height - active.bottom() - 1) - active.top()) <= 2,
                 qPrintable(figures));
        if (active != QRect(0, 0, width, height)) {
            const double bars = meanOutside(picture, width, height, active);
            QVERIFY2(bars < kBlackBar, qPrintable(figures + QStringLiteral(", bars %1").arg(bars)));
        }
    }
};

QTEST_GUILESS_MAIN(TestEncoderFit)
#include "tst_encoderfit.moc"
