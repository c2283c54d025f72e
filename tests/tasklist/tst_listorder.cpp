// The task list's orders and figures as plain functions: natural name order, recording times
// from tags, where dragged rows land, the sorts, and the summary line's numbers and text.
#include "tasklist/ListOrder.h"
#include "tasklist/NaturalOrder.h"
#include "tasklist/RecordingTime.h"
#include "tasklist/RowDisplay.h"
#include "tasklist/TaskSummary.h"
#include "tasklist/Thumbnails.h"

#include <QTimeZone>
#include <QtTest>

namespace {

// Wraps a brace list as a QList<int> so that the expected orders in drop_data and sortOrders can
// be streamed into a test row.
QList<int> ints(std::initializer_list<int> values)
{
    return QList<int>(values);
}

// '*' marks a selected row: "-**-".
QList<bool> flags(const char* marks)
{
    // Each character becomes one entry, so the list is as long as the string. Only '*' gives true
    // and any other character gives false; an empty string gives an empty list.
    QList<bool> result;
    for (const char* c = marks; *c; ++c)
        result << (*c == '*');
    return result;
}

// Builds a UTC instant. The tests compare results by milliseconds since the epoch, so a result
// with an offset that names the same instant still counts as equal.
QDateTime utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

} // namespace

// Data-driven Qt test: each _data slot adds named rows, and the slot of the same name then runs
// once per row, reading that row's columns with QFETCH.
class TestListOrder : public QObject
{
    Q_OBJECT

private slots:
    void naturalOrder_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("sorted");
        // Numbers compare by value and letter case is ignored: clip3 comes before clip10, and
        // Clip20 sorts among the lowercase names.
        QTest::newRow("numbers by value, case ignored")
            << QStringList{"clip1", "clip10", "clip2", "Clip20", "clip3"}
            << QStringList{"clip1", "clip2", "clip3", "clip10", "Clip20"};
        // Each digit run is compared on its own, left to right. s1e2 comes before s1e10 because
        // the first runs tie at 1 and then 2 < 10.
        QTest::newRow("digits in several places")
            << QStringList{"s1e10", "s10e1", "s1e2", "s2e1", "s2e10"}
            << QStringList{"s1e2", "s1e10", "s2e1", "s2e10", "s10e1"};
        QTest::newRow("camera chapters")
            << QStringList{"GH020042.MP4", "GH010043.MP4", "GH010042.MP4"}
            << QStringList{"GH010042.MP4", "GH010043.MP4", "GH020042.MP4"};
        QTest::newRow("dates and times in names")
            << QStringList{"VID_20260102_101500.mp4", "VID_20251231_235959.mp4",
                           "VID_20260102_091500.mp4"}
            << QStringList{"VID_20251231_235959.mp4", "VID_20260102_091500.mp4",
                           "VID_20260102_101500.mp4"};
        // Value decides first and leading zeros only break a tie. a1, a01 and a001 all equal 1, so
        // they are ordered by fewer zeros, yet a001 still comes before a2.
        QTest::newRow("leading zeros: fewer first")
            << QStringList{"a001", "a1", "a01", "a2"} << QStringList{"a1", "a01", "a001", "a2"};
        // Digit runs longer than 64 bits still compare by value: 99 comes first, then the 24-digit
        // number ending 233, then the one ending 234.
        QTest::newRow("numbers longer than 64 bits")
            << QStringList{"v123456789012345678901234", "v99", "v123456789012345678901233"}
            << QStringList{"v99", "v123456789012345678901233", "v123456789012345678901234"};
        // Accented letters sort beside their base letters. Ärger follows apfel, and éclair 2 comes
        // before eclair 10 because the accent does not outweigh the number.
        QTest::newRow("accents beside their letters")
            << QStringList{QStringLiteral("Zebra"), QStringLiteral("\u00e9clair 2"),
                           QStringLiteral("apfel"), QStringLiteral("\u00c4rger"),
                           QStringLiteral("eclair 10")}
            << QStringList{QStringLiteral("apfel"), QStringLiteral("\u00c4rger"),
                           QStringLiteral("\u00e9clair 2"), QStringLiteral("eclair 10"),
                           QStringLiteral("Zebra")};
        // Case is ignored in other scripts too: the capitalised name with 9 comes before the
        // lowercase name with 10.
        QTest::newRow("other scripts")
            << QStringList{QStringLiteral("\u0432\u0438\u0434\u0435\u043e 10"),
                           QStringLiteral("\u0412\u0438\u0434\u0435\u043e 9"),
                           QStringLiteral("\u65c5\u884c2"), QStringLiteral("\u65c5\u884c10")}
            << QStringList{QStringLiteral("\u0412\u0438\u0434\u0435\u043e 9"),
                           QStringLiteral("\u0432\u0438\u0434\u0435\u043e 10"),
                           QStringLiteral("\u65c5\u884c2"), QStringLiteral("\u65c5\u884c10")};
        // Names that differ only in case still get a fixed order, uppercase first, so the result
        // does not depend on the input order.
        QTest::newRow("equal but for case: a fixed order")
            << QStringList{"b", "B", "a"} << QStringList{"a", "B", "b"};
    }
    void naturalOrder()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, sorted);
        QStringList got = names;
        sortNatural(got);
        QCOMPARE(got, sorted);
        // The comparison agrees with the sort, both ways round.
        for (qsizetype i = 0; i + 1 < sorted.size(); ++i) {
            QVERIFY2(naturalCompare(sorted[i], sorted[i + 1]) < 0, qPrintable(sorted[i]));
            QVERIFY(naturalCompare(sorted[i + 1], sorted[i]) > 0);
        }
        QCOMPARE(naturalCompare(sorted.first(), sorted.first()), 0);
    }

    void tagDate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("time");
        // The UTC marker may come before or after the date and time.
        QTest::newRow("UTC first") << "UTC 2024-05-01 10:20:30" << utc(2024, 5, 1, 10, 20, 30);
        QTest::newRow("UTC last") << "2024-05-01 10:20:30 UTC" << utc(2024, 5, 1, 10, 20, 30);
        // Fractional seconds are accepted and a trailing Z means UTC.
        QTest::newRow("ISO with Z") << "2024-05-01T10:20:30.000000Z" << utc(2024, 5, 1, 10, 20, 30);
        // Offsets are applied to get the instant: 12:20:30 at +02:00 and 05:20:30 at -0500 are
        // both 10:20:30 UTC.
        QTest::newRow("ISO with offset")
            << "2024-05-01T12:20:30+02:00" << utc(2024, 5, 1, 10, 20, 30);
        QTest::newRow("offset without colon")
            << "2024-05-01T05:20:30-0500" << utc(2024, 5, 1, 10, 20, 30);
        // Text without a zone is read as local time, and a bare date means local midnight. The
        // expected values are built the same way, so these rows hold in any time zone.
        QTest::newRow("local time")
            << "2024-05-01 10:20:30" << QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30));
        QTest::newRow("date alone") << "2024-05-01" << QDateTime(QDate(2024, 5, 1), QTime(0, 0));
        // A year-1904 midnight stamp counts as no date, as do text without a date, a day that does
        // not exist, and empty text.
        QTest::newRow("empty field of a container") << "UTC 1904-01-01 00:00:00" << QDateTime();
        QTest::newRow("no date") << "yesterday" << QDateTime();
        QTest::newRow("impossible day") << "2024-02-30 10:00:00" << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
    }
    void tagDate()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, time);
        const QDateTime got = parseTagDate(text);
        // Validity must agree first. Instants are compared only for valid results, because an
        // invalid QDateTime carries no usable milliseconds.
        QCOMPARE(got.isValid(), time.isValid());
        if (time.isValid())
            QCOMPARE(got.toMSecsSinceEpoch(), time.toMSecsSinceEpoch());
    }

    void recordingTime_data()
    {
        QTest::addColumn<QString>("recorded");
        QTest::addColumn<QString>("encoded");
        QTest::addColumn<QString>("tagged");
        QTest::addColumn<QDateTime>("time");
        const QDateTime modified = utc(2025, 1, 1, 0, 0, 0);
        // Priority is recorded, then encoded, then tagged, then the modification time. Each row
        // empties or voids the earlier sources so that the next one wins.
        QTest::newRow("recorded first") << "2020-01-01 00:00:00 UTC"
                                        << "2021-01-01 00:00:00 UTC"
                                        << "" << utc(2020, 1, 1, 0, 0, 0);
        QTest::newRow("encoded next") << ""
                                      << "UTC 2021-01-01 00:00:00"
                                      << "UTC 2022-01-01 00:00:00" << utc(2021, 1, 1, 0, 0, 0);
        // The 1904 encoded stamp counts as missing, so the tagged 2022 value is used.
        QTest::newRow("tagged last") << ""
                                     << "UTC 1904-01-01 00:00:00"
                                     << "UTC 2022-01-01 00:00:00" << utc(2022, 1, 1, 0, 0, 0);
        QTest::newRow("no tags: modification time") << ""
                                                    << ""
                                                    << "" << modified;
    }
    void recordingTime()
    {
        QFETCH(QString, recorded);
        QFETCH(QString, encoded);
        QFETCH(QString, tagged);
        QFETCH(QDateTime, time);
        // The fallback modification time passed here is the same 2025 instant as the rows'
        // expected value, modified.
        QCOMPARE(recordingTimeOf(recorded, encoded, tagged, utc(2025, 1, 1, 0, 0, 0))
                     .toMSecsSinceEpoch(),
                 time.toMSecsSinceEpoch());
    }

    void drop_data()
    {
        QTest::addColumn<QList<bool>>("selected");
        QTest::addColumn<int>("destination");
        QTest::addColumn<QList<int>>("order");
        // order gives, for each new position, the old row index. Selected rows land before the
        // destination and the other rows keep their relative order: "--*-*" dropped at 0 gives 2,
        // 4, then 0, 1, 3.
        QTest::newRow("two rows to the top") << flags("--*-*") << 0 << ints({2, 4, 0, 1, 3});
        QTest::newRow("two rows to the end") << flags("**---") << 5 << ints({2, 3, 4, 0, 1});
        // "*--*-" at 3: the unselected rows above 3 are 1 and 2, then come the selected 0 and 3,
        // then 4.
        QTest::newRow("between others") << flags("*--*-") << 3 << ints({1, 2, 0, 3, 4});
        // Dropping onto the selection, or right after it, leaves the order unchanged.
        QTest::newRow("onto itself") << flags("-**--") << 2 << ints({0, 1, 2, 3, 4});
        QTest::newRow("right after itself") << flags("-**--") << 3 << ints({0, 1, 2, 3, 4});
        // "*-*-*" at 2: row 1 stays above, the selected 0, 2 and 4 gather together, and 3 follows
        // them.
        QTest::newRow("gathers a split selection") << flags("*-*-*") << 2 << ints({1, 0, 2, 4, 3});
        // A destination past the end acts as the end. With nothing selected the order is
        // unchanged.
        QTest::newRow("past the end") << flags("*--") << 9 << ints({1, 2, 0});
        QTest::newRow("nothing selected") << flags("---") << 1 << ints({0, 1, 2});
    }
    void drop()
    {
        QFETCH(QList<bool>, selected);
        QFETCH(int, destination);
        QFETCH(QList<int>, order);
        QCOMPARE(orderAfterDrop(selected, destination), order);
        // The selection travels with its rows.
        const QList<bool> after = selectionAfterReorder(selected, order);
        for (qsizetype p = 0; p < order.size(); ++p)
            QCOMPARE(after[p], selected[order[p]]);
    }

    void sortOrders()
    {
        const QStringList paths{"/b/clip10.mp4", "/a/Clip2.mkv", "/c/clip1.mts", "/d/clip2.mkv"};
        // Name order uses the file names, not the folders: clip1 (2), Clip2 (1), clip2 (3), clip10
        // (0), even though /a/ would sort first by path.
        QCOMPARE(orderByName(paths), ints({2, 1, 3, 0}));
        // Earliest first, rows without a time last, ties by name.
        const QList<QDateTime> times{utc(2024, 1, 2, 0, 0, 0), QDateTime(),
                                     utc(2024, 1, 1, 0, 0, 0), utc(2024, 1, 2, 0, 0, 0)};
        // Index 2 (Jan 1) comes first. The Jan 2 tie between 3 and 0 is settled by name, clip2
        // before clip10, and the invalid time (1) goes last.
        QCOMPARE(orderByTime(times, paths), ints({2, 3, 0, 1}));
    }

    void outputRate_data()
    {
        QTest::addColumn<QString>("vcodec");
        QTest::addColumn<QString>("vbitrate");
        QTest::addColumn<QString>("acodec");
        QTest::addColumn<QString>("abitrate");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("level");
        QTest::addColumn<bool>("copies");
        QTest::addColumn<double>("kbps");
        // The figure is the video and audio bitrates added together: 800 + 192 = 992.
        QTest::newRow("lavc audio") << "mpeg4"
                                    << "800"
                                    << "AC3"
                                    << "192"
                                    << ""
                                    << "" << false << 992.0;
        // For MP3 in cbr mode the level is the audio bitrate: 1000 + 128 = 1128.
        QTest::newRow("mp3 constant") << "mpeg4"
                                      << "1000"
                                      << "MP3"
                                      << ""
                                      << "cbr"
                                      << "128" << false << 1128.0;
        // For MP3 in vbr mode, level 2 counts as 190 kbps of audio, giving 1190.
        QTest::newRow("mp3 variable q2") << "mpeg4"
                                         << "1000"
                                         << "MP3"
                                         << ""
                                         << "vbr"
                                         << "2" << false << 1190.0;
        // A video bitrate this large is read as bit/s: 1500000 becomes 1500, plus 64 for AC3,
        // giving 1564.
        QTest::newRow("bitrate in bit/s") << "wmv2"
                                          << "1500000"
                                          << "AC3"
                                          << "64"
                                          << ""
                                          << "" << false << 1564.0;
        // The requested 224 for MP2 is counted as 128, giving 5128.
        QTest::newRow("mp2 capped") << "mpeg2video"
                                    << "5000"
                                    << "MP2"
                                    << "224"
                                    << ""
                                    << "" << false << 5128.0;
        // A video bitrate that is not a number gives -1. A copying profile sets copiesInputs and
        // also gives -1.
        QTest::newRow("no number") << "mpeg4"
                                   << "fast"
                                   << "AC3"
                                   << "192"
                                   << ""
                                   << "" << false << -1.0;
        QTest::newRow("copies") << "copy"
                                << ""
                                << ""
                                << ""
                                << ""
                                << "" << true << -1.0;
    }
    void outputRate()
    {
        QFETCH(QString, vcodec);
        QFETCH(QString, vbitrate);
        QFETCH(QString, acodec);
        QFETCH(QString, abitrate);
        QFETCH(QString, mode);
        QFETCH(QString, level);
        QFETCH(bool, copies);
        QFETCH(double, kbps);
        const OutputRate rate =
            outputRateOf(vcodec, vbitrate, acodec, abitrate, mode, level, "2", "44100");
        QCOMPARE(rate.copiesInputs, copies);
        QCOMPARE(rate.kbps, kbps);
    }

    void pcmRate()
    {
        // For PCM the audio is derived from the channels and rate: 2536 = 1000 + 1536, which is 2
        // × 48000 × 16 bit/s in kbps.
        QCOMPARE(outputRateOf("mpeg4", "1000", "PCM", "", "", "", "2", "48000").kbps, 2536.0);
    }

    void summaryText_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // Zero videos give empty text, and a byte count of -1 leaves out the output part.
        QTest::newRow("none") << 0 << 0.0 << qint64(-1) << "";
        // One video uses the singular. 65.5 s keeps its tenth as 00:01:05.5, while whole seconds
        // show no fraction.
        QTest::newRow("one") << 1 << 65.5 << qint64(-1) << "1 video, 00:01:05.5 in all";
        // Sizes use powers of 1000 with one decimal: 12345678 bytes shows as 12.3 MB and 850000 as
        // 850.0 kB.
        QTest::newRow("three with size")
            << 3 << 90.0 << qint64(12345678) << "3 videos, 00:01:30 in all, output about 12.3 MB";
        QTest::newRow("small") << 2 << 2.0 << qint64(850000)
                               << "2 videos, 00:00:02 in all, output about 850.0 kB";
    }
    void summaryText()
    {
        QFETCH(int, count);
        QFETCH(double, seconds);
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(taskSummaryText(count, seconds, bytes), text);
    }

    void expectedBytes()
    {
        OutputRate rate;
        rate.kbps = 1000;
        // 90 s at 1000 kbps is 90000 kbit, which is 11250000 bytes. The input-size argument of 5
        // is ignored while re-encoding.
        QCOMPARE(expectedOutputBytes(90, rate, 5), qint64(11250000));
        rate.kbps = -1;
        // An unknown rate gives an unknown size, -1.
        QCOMPARE(expectedOutputBytes(90, rate, 5), qint64(-1));
        rate.copiesInputs = true;
        // When the inputs are copied, the result is the given input byte total, whatever kbps
        // holds.
        QCOMPARE(expectedOutputBytes(90, rate, 5000), qint64(5000));
    }

    void statusIcons_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("icon");
        // Only these exact status strings map to icons; "OK" and the waiting status get none.
        QTest::newRow("done") << "Complete" << int(StatusIcon::Done);
        QTest::newRow("failed") << "Failed" << int(StatusIcon::Failed);
        QTest::newRow("stopped") << "Stop" << int(StatusIcon::Stopped);
        QTest::newRow("ready") << "OK" << int(StatusIcon::None);
        QTest::newRow("waiting") << "Waiting for joining" << int(StatusIcon::None);
    }
    void statusIcons()
    {
        QFETCH(QString, status);
        QFETCH(int, icon);
        QCOMPARE(int(statusIconOf(status)), icon);
    }

    void thumbnailNames()
    {
        const QDateTime t = utc(2024, 1, 1, 0, 0, 0);
        const QString key = thumbnailKey("/v/a.mp4", 100, t);
        // The key is 40 characters long and the same inputs always give the same key. Changing the
        // path, the size or the time, even by one unit, changes it.
        QCOMPARE(key.size(), 40);
        QCOMPARE(thumbnailKey("/v/a.mp4", 100, t), key);
        // Another path, size or time is another picture.
        QVERIFY(thumbnailKey("/v/b.mp4", 100, t) != key);
        QVERIFY(thumbnailKey("/v/a.mp4", 101, t) != key);
        QVERIFY(thumbnailKey("/v/a.mp4", 100, t.addSecs(1)) != key);
        // The seek point is one tenth of the length in these two cases: 50 gives 5.0 and 0 gives
        // 0.
        QCOMPARE(thumbnailSeekSeconds(50), 5.0);
        QCOMPARE(thumbnailSeekSeconds(0), 0.0);
        // qputenv changes the process environment for the rest of the run. The cache folder is
        // XDG_CACHE_HOME followed by a fixed subpath ending in a slash.
        qputenv("XDG_CACHE_HOME", "/tmp/cache-here");
        QCOMPARE(thumbnailCacheFolder(), QStringLiteral("/tmp/cache-here/plaitwell/thumbnails/"));
    }
};

QTEST_GUILESS_MAIN(TestListOrder)
#include "tst_listorder.moc"
