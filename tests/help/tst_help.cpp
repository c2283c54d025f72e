// The help and the pictures of the main window: the Help button and the logo ask the desktop
// to open the help file beside the program (its HTML fall-back is tested with the desktop's
// other failures); every toolbar button, the welcome panel, the logo
// and the windows carry their pictures, and a disabled button looks disabled.
#include "app/Main.h"
#include "app/Pictures.h"
#include "app/StartUp.h"

#include "ScriptedPlatform.h"
#include "TestProgramDir.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

namespace {

// Whether every visible pixel of the image is a shade of grey.
bool isGrey(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb p = argb.pixel(x, y);
            if (qAlpha(p) > 0 && (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p)))
                return false;
        }
    }
    return true;
}

int visiblePixels(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            count += qAlpha(argb.pixel(x, y)) > 0 ? 1 : 0;
    return count;
}

} // namespace

class TestHelp : public QObject
{
    Q_OBJECT

private slots:
    void helpAndLogoOpenTheHelpFile();
    void htmlHelpBesideTheProgram();
    void toolbarPictures_data();
    void toolbarPictures();
    void welcomeLogoAndWindowIcon();
};

void TestHelp::helpAndLogoOpenTheHelpFile()
{
    ScriptedPlatform platform;
    TestProgramDir dir;
    Program program(dir.path(), {}, platform);
    program.show();
    TMainForm& w = *program.MainForm;
    const QString helpFile = dir.path() + QStringLiteral("Plaitdoc.chm");

    QTest::mouseClick(w.tbtnHelp, Qt::LeftButton);
    QCOMPARE(platform.shellOpens(), QStringList{helpFile});
    QCOMPARE(platform.count(PlatformCall::MessageBox), 0);

    // The logo: a hand cursor, and a click opens the address fixed at build time, which by
    // default is the help file.
    platform.clear();
    QCOMPARE(w.imgLogo->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(w.imgLogo, Qt::LeftButton);
    const QString configured = QStringLiteral(PLAITWELL_LOGO_URL);
    QCOMPARE(platform.shellOpens(), QStringList{configured.isEmpty() ? helpFile : configured});
    // Only the left button opens it.
    QTest::mouseClick(w.imgLogo, Qt::RightButton);
    QCOMPARE(platform.shellOpens().size(), 1);
}

// The topics lie beside the program as HTML too, in "Plaitdoc/", and every page's links and
// pictures lead to files that are there.
void TestHelp::htmlHelpBesideTheProgram()
{
    const QDir pages(TestProgramDir::buildProgramDir() + QStringLiteral("Plaitdoc"));
    QVERIFY(pages.exists(QStringLiteral("index.html")));
    QVERIFY(pages.exists(QStringLiteral("style.css")));
    const QStringList topics = pages.entryList({QStringLiteral("*.html")}, QDir::Files);
    QVERIFY(topics.size() > 5);
    static const QRegularExpression reference(QStringLiteral("(?:href|src)=\"([^\"#]+)"));
    for (const QString& topic : topics) {
        QFile file(pages.filePath(topic));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(file.readAll());
        for (auto match = reference.globalMatch(html); match.hasNext();) {
            const QString target = match.next().captured(1);
            if (target.contains(QStringLiteral("://")) ||
                target.startsWith(QLatin1String("mailto:")))
                continue;
            QVERIFY2(pages.exists(target), qPrintable(topic + QStringLiteral(": ") + target));
        }
    }
}

void TestHelp::toolbarPictures_data()
{
    QTest::addColumn<QString>("button");
    for (const char* name :
         {"tbtnAddFile", "tbtnAddDir", "tbtnUp", "tbtnDown", "tbtnRemove", "tbtnClear", "tbtnStart",
          "tbtnStop", "tbtnSetting", "tbtnAbout", "tbtnHelp"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestHelp::toolbarPictures()
{
    QFETCH(QString, button);
    ScriptedPlatform platform;
    TestProgramDir dir;
    Program program(dir.path(), {}, platform);
    auto* tool = program.MainForm->findChild<QToolButton*>(button);
    QVERIFY(tool);
    const QIcon icon = tool->icon();
    QVERIFY(!icon.isNull());
    QCOMPARE(tool->iconSize(), QSize(48, 48));

    const QImage normal = icon.pixmap(QSize(48, 48), 1.0, QIcon::Normal).toImage();
    const QImage disabled = icon.pixmap(QSize(48, 48), 1.0, QIcon::Disabled).toImage();
    QCOMPARE(normal.size(), QSize(48, 48));
    // A picture in colour that fills a good part of its square, so it reads at 48 pixels.
    QVERIFY(!isGrey(normal));
    QVERIFY2(visiblePixels(normal) > 48 * 48 / 4, qPrintable(button));
    // The disabled look: the same shape, grey and fainter.
    QCOMPARE(disabled.size(), normal.size());
    QVERIFY(isGrey(disabled));
    QCOMPARE(visiblePixels(disabled), visiblePixels(normal));
    // A crisp picture for screens of double density too.
    QCOMPARE(icon.pixmap(QSize(48, 48), 2.0).size(), QSize(96, 96));
}

void TestHelp::welcomeLogoAndWindowIcon()
{
    ScriptedPlatform platform;
    TestProgramDir dir;
    Program program(dir.path(), {}, platform);
    program.show();
    TMainForm& w = *program.MainForm;

    // The welcome panel's background fills the panel, under its labels, and lets clicks
    // through to the list.
    auto* background = w.panltvTask->findChild<QLabel*>(QStringLiteral("imgWelcome"));
    QVERIFY(background);
    QCOMPARE(background->geometry(), QRect(0, 0, 768, 354));
    QVERIFY(!background->pixmap().isNull());
    QCOMPARE(background->pixmap().deviceIndependentSize().toSize(), QSize(768, 354));
    QVERIFY(background->testAttribute(Qt::WA_TransparentForMouseEvents));
    QCOMPARE(w.panltvTask->children().constFirst(), background);

    QVERIFY(!w.imgLogo->pixmap().isNull());
    QCOMPARE(w.imgLogo->pixmap().deviceIndependentSize().toSize(), QSize(178, 77));
    QCOMPARE(w.imgLogo->accessibleName(), QStringLiteral("Plaitwell"));

    QVERIFY(!QApplication::windowIcon().isNull());
    QVERIFY(!applicationIcon().pixmap(QSize(256, 256)).isNull());
    QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("plaitwell"));
    // A picture that does not exist draws nothing rather than failing.
    QVERIFY(renderPicture(QStringLiteral("no-such-picture"), QSize(48, 48)).isNull());
}

QTEST_MAIN(TestHelp)
#include "tst_help.moc"
