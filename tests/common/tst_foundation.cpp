// Pure helpers shared by every window: paths and extensions, rounding, the time text and the
// column resize rule.
#include "common/Numbers.h"
#include "common/Paths.h"
#include "tasklist/ColumnResize.h"
#include "tasklist/TimeText.h"

#include <QtTest>
#include <clocale>

class tst_Foundation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addTrailingBackslash_data();
    void addTrailingBackslash();
    void removeFileExt_data();
    void removeFileExt();
    void extractFileExt_data();
    void extractFileExt();
    void sameExtensionFoldsAsciiOnly();
    void roundHalfEven_data();
    void roundHalfEven();
    void secondsToTimeText_data();
    void secondsToTimeText();
    void timeTextToSeconds_data();
    void timeTextToSeconds();
    void timeTextIgnoresLocale();
    void columnResize_data();
    void columnResize();
    void fitColumns_data();
    void fitColumns();
};

void tst_Foundation::addTrailingBackslash_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // One slash is added only when the text does not already end in one, and a doubled slash is
    // kept rather than collapsed.
    QTest::newRow("folder") << "/tmp/x"
                            << "/tmp/x/";
    QTest::newRow("already") << "/tmp/x/"
                             << "/tmp/x/";
    QTest::newRow("root") << "/"
                          << "/";
    QTest::newRow("double kept") << "/tmp//"
                                 << "/tmp//";
}

void tst_Foundation::addTrailingBackslash()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(AddTrailingBackslash(in), out);
}

void tst_Foundation::removeFileExt_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // RemoveFileExt cuts at the last dot: "x.y.bpf" keeps "x.y", a name that is only ".avi" leaves
    // an empty string, and text with no dot comes back whole.
    QTest::newRow("plain") << "film.avi"
                           << "film";
    QTest::newRow("two dots") << "x.y.bpf"
                              << "x.y";
    QTest::newRow("only ext") << ".avi"
                              << "";
    QTest::newRow("no dot") << "film"
                            << "film";
    // Here the last dot sits in a folder name, and the cut is expected there too; ExtractFileExt
    // below looks only at the file name.
    QTest::newRow("dot in folder") << "/a.b/film"
                                   << "/a";
}

void tst_Foundation::removeFileExt()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(RemoveFileExt(in), out);
}

void tst_Foundation::extractFileExt_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // ExtractFileExt keeps the dot and the case of the letters and looks only after the last
    // slash. "/v.d/film" has no extension, a name that is all extension (".avi") gives itself, and
    // a trailing dot gives ".".
    QTest::newRow("plain") << "/v/film.AVI"
                           << ".AVI";
    QTest::newRow("dot in folder only") << "/v.d/film"
                                        << "";
    QTest::newRow("none") << "film"
                          << "";
    QTest::newRow("hidden") << "/v/.avi"
                            << ".avi";
    QTest::newRow("trailing dot") << "/v/film."
                                  << ".";
}

void tst_Foundation::extractFileExt()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(ExtractFileExt(in), out);
}

void tst_Foundation::sameExtensionFoldsAsciiOnly()
{
    QVERIFY(SameExtension(QStringLiteral(".MP4"), QStringLiteral(".mp4")));
    // The whole strings are compared, so an extension that only begins with the other one does not
    // match.
    QVERIFY(!SameExtension(QStringLiteral(".avi"), QStringLiteral(".avi.mp4")));
    // Only A-Z fold: other letters compare as they are.
    QVERIFY(!SameExtension(QStringLiteral(".É"), QStringLiteral(".é")));
}

void tst_Foundation::roundHalfEven_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("rounded");
    // Exact halves go to the even neighbour in both signs: 0.5 and -0.5 give 0, 1.5 gives 2, -1.5
    // gives -2 and 2.5 gives 2. Anything past the half, such as 2.51, goes up.
    QTest::newRow("0.5") << 0.5 << 0.0;
    QTest::newRow("1.5") << 1.5 << 2.0;
    QTest::newRow("2.5") << 2.5 << 2.0;
    QTest::newRow("2.51") << 2.51 << 3.0;
    QTest::newRow("-0.5") << -0.5 << 0.0;
    QTest::newRow("-1.5") << -1.5 << -2.0;
    // 10 / 0.03 is 333.33..., and less 10 it is 323.33..., which rounds down to 323. The value is
    // computed here rather than written as a literal.
    QTest::newRow("323.33") << 10 / 0.03 - 10 << 323.0;
}

void tst_Foundation::roundHalfEven()
{
    QFETCH(double, x);
    QFETCH(double, rounded);
    QCOMPARE(::roundHalfEven(x), rounded);
}

void tst_Foundation::secondsToTimeText_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    // Each field has two digits except hours, which grow as needed (360000 s is "100:00:00"). A
    // tenths digit appears only when the tenths round to something other than zero.
    QTest::newRow("zero") << 0.0 << "00:00:00";
    QTest::newRow("3725") << 3725.0 << "01:02:05";
    QTest::newRow("65.5") << 65.5 << "00:01:05.5";
    QTest::newRow("hundred hours") << 360000.0 << "100:00:00";
    // 1.25 s is 12.5 tenths, which rounds half to even to 12, giving "01.2". 0.04 s is 0.4 tenths,
    // which rounds to 0, so no fraction is shown.
    QTest::newRow("half tenth to even") << 1.25 << "00:00:01.2";
    QTest::newRow("tiny") << 0.04 << "00:00:00";
    // Tenths that round to 10 carry into the seconds, and on into minutes and hours.
    QTest::newRow("5.96 carries") << 5.96 << "00:00:06";
    QTest::newRow("59.95 carries to a minute") << 59.95 << "00:01:00";
    QTest::newRow("3599.99 carries to an hour") << 3599.99 << "01:00:00";
    QTest::newRow("0.968 carries") << 0.968 << "00:00:01";
    // 0.95 s is 9.5 tenths, whose even neighbour is 10, so it carries into a whole second. 5.94 s
    // is 59.4 tenths, which rounds to 59, so it stays "05.9".
    QTest::newRow("0.95 halves to even") << 0.95 << "00:00:01";
    QTest::newRow("5.94 stays") << 5.94 << "00:00:05.9";
    QTest::newRow("205.4") << 205.4 << "00:03:25.4";
    QTest::newRow("60") << 60.0 << "00:01:00";
}

void tst_Foundation::secondsToTimeText()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(SecondsToTimeText(seconds), text);
}

void tst_Foundation::timeTextToSeconds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("seconds");
    // Any text the parser refuses gives -1.0. That covers fewer or more than three colon-separated
    // fields, seconds that start with the dot, letters, and a comma as the decimal mark.
    QTest::newRow("tenths") << "00:03:25.4" << 205.4;
    QTest::newRow("hour") << "01:00:00" << 3600.0;
    QTest::newRow("empty") << "" << -1.0;
    QTest::newRow("one colon") << "12:30" << -1.0;
    QTest::newRow("seconds start with dot") << "00:00:.5" << -1.0;
    // Several fraction digits are read as a decimal fraction, so ".10" is 0.1 and not ten tenths.
    QTest::newRow("ten tenths") << "00:00:05.10" << 5.1;
    QTest::newRow("extra colon") << "00:00:05:1" << -1.0;
    QTest::newRow("letters") << "aa:00:05" << -1.0;
    QTest::newRow("comma") << "00:00:05,5" << -1.0;
    // Hours are not limited to two digits, matching the text made for 100 hours.
    QTest::newRow("long hours") << "100:00:00" << 360000.0;
}

void tst_Foundation::timeTextToSeconds()
{
    QFETCH(QString, text);
    QFETCH(double, seconds);
    QCOMPARE(TimeTextToSeconds(text), seconds);
}

void tst_Foundation::timeTextIgnoresLocale()
{
    // The current default locale, kept so that it can be put back afterwards.
    const QLocale saved;
    // German uses a comma as the decimal mark in both Qt's and the C library's number formatting.
    // The two checks show that the time text keeps its dot under either one.
    QLocale::setDefault(QLocale(QLocale::German));
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    QCOMPARE(SecondsToTimeText(65.5), QStringLiteral("00:01:05.5"));
    QCOMPARE(TimeTextToSeconds(QStringLiteral("00:01:05.5")), 65.5);
    // Puts the C numeric locale back so that later tests format numbers as before.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(saved);
}

void tst_Foundation::columnResize_data()
{
    QTest::addColumn<int>("delta");
    QTest::addColumn<QList<int>>("widths");
    // The start widths, 670 pixels in all. Every row here is checked against these four columns.
    const QList<int> start{350, 90, 80, 150};
    // Each column moves by its own rounded part of the delta: for 100 the four gain 49, 17, 15 and
    // 19. Because the parts are rounded one by one, +1 changes nothing and +10 below adds 11 in
    // total.
    QTest::newRow("grow 100") << 100 << QList<int>{399, 107, 95, 169};
    QTest::newRow("grow 1") << 1 << start;
    QTest::newRow("none") << 0 << start;
    QTest::newRow("shrink 100") << -100 << QList<int>{301, 73, 65, 131};
    // 10 * 0.15 = 1.5 rounds to 2, 10 * 0.25-like halves go to even on their own.
    QTest::newRow("grow 10") << 10 << QList<int>{355, 92, 82, 152};
}

void tst_Foundation::columnResize()
{
    QFETCH(int, delta);
    QFETCH(QList<int>, widths);
    // distributeWidthChange is given the same four start widths the rows assume.
    QCOMPARE(distributeWidthChange({350, 90, 80, 150}, delta), widths);
}

// Shared out from the widths that filled the list: the rounding never leaves more than the
// list's width (which would bring a scroll bar); the last column gives back the excess.
void tst_Foundation::fitColumns_data()
{
    QTest::addColumn<int>("delta");
    QTest::addColumn<QList<int>>("widths");
    // With the shares the grow-100 row shows, 7 splits into 3.43, 1.19, 1.05 and 1.33. These round
    // to 3, 1, 1 and 1, which make 6, so the total is left one short and nothing is added back.
    QTest::newRow("grow 100") << 100 << QList<int>{399, 107, 95, 169};
    QTest::newRow("grow 7, one short") << 7 << QList<int>{353, 91, 81, 151};
    // For -7 the parts round to -3, -1, -1 and -1, so the total of 664 is one over the 663
    // available. The last column gives up one more pixel: 150 - 2 = 148.
    QTest::newRow("shrink 7, one over") << -7 << QList<int>{347, 89, 79, 148};
    // For -2 only the first part changes (-0.98 rounds to -1), leaving 669 against 668, so the
    // last column takes the other pixel and ends at 149.
    QTest::newRow("shrink 2, one over") << -2 << QList<int>{349, 90, 80, 149};
    QTest::newRow("none") << 0 << QList<int>{350, 90, 80, 150};
}

void tst_Foundation::fitColumns()
{
    QFETCH(int, delta);
    QFETCH(QList<int>, widths);
    QCOMPARE(::fitColumns({350, 90, 80, 150}, delta), widths);
}

QTEST_GUILESS_MAIN(tst_Foundation)
#include "tst_foundation.moc"
