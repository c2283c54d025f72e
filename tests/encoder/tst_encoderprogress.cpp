// The encoder's progress: reading ffmpeg's reports, the "Pos:" records, and picking the
// line of ffmpeg's error output that explains a failure.

#include "Progress.h"

#include <QRegularExpression>
#include <QtTest>

using namespace encoder;

// Each "_data" slot fills a QtTest table and the slot of the same name runs once per row, fetching
// its columns by name and type.
class TestEncoderProgress : public QObject
{
    Q_OBJECT

private slots:
    void reader_data();
    void reader();
    void records_data();
    void records();
    void recordForm();
    void errorLine_data();
    void errorLine();
    void writeFailure_data();
    void writeFailure();
    void undecodable_data();
    void undecodable();
};

// Chunks are fed in order; "completed" is whether any feed returned true, and the rest is the
// reader's state after the last chunk.
void TestEncoderProgress::reader_data()
{
    QTest::addColumn<QStringList>("chunks");
    QTest::addColumn<bool>("completed");
    QTest::addColumn<double>("position");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("ended");

    // One whole report, closed by "progress=continue"; out_time_us 2500000 µs gives a position of
    // 2.5 s.
    const QString report = QStringLiteral(
        "frame=75\nfps=0.00\nstream_0_0_q=2.0\nbitrate=N/A\ntotal_size=48000\n"
        "out_time_us=2500000\nout_time_ms=2500000\nout_time=00:00:02.500000\ndup_frames=0\n"
        "drop_frames=0\nspeed=5.0x\nprogress=continue\n");
    QTest::newRow("one report") << QStringList{report} << true << 2.5 << 75 << 48000 << false;
    // The cuts at 20 and 57 fall inside lines, so the reader must carry a partial line from one
    // feed to the next; mid(57) takes the rest of the report.
    QTest::newRow("split anywhere")
        << QStringList{report.left(20), report.mid(20, 37), report.mid(57)} << true << 2.5 << 75
        << 48000 << false;
    // No "progress=" line arrives, so the block is never taken and every field keeps its default.
    QTest::newRow("incomplete report not taken")
        << QStringList{QStringLiteral("frame=10\nout_time_us=400000\n")} << false << 0.0 << 0 << 0
        << false;
    // "N/A" is not a time: the block still completes, but the position stays 0.
    QTest::newRow("time not known yet")
        << QStringList{QStringLiteral("frame=0\nout_time_us=N/A\nprogress=continue\n")} << true
        << 0.0 << 0 << 0 << false;
    // The negative time and the later 900000 µs leave the position at 1.0 s, while frames follow
    // the newest block (32); no total_size was sent, so the size stays 0.
    QTest::newRow("position never goes back")
        << QStringList{QStringLiteral("frame=30\nout_time_us=1000000\nprogress=continue\n"),
                       QStringLiteral("frame=31\nout_time_us=-23000\nprogress=continue\n"),
                       QStringLiteral("frame=32\nout_time_us=900000\nprogress=continue\n")}
        << true << 1.0 << 32 << 0 << false;
    // CRLF line ends are accepted, and "progress=end" sets ended.
    QTest::newRow("end") << QStringList{QStringLiteral("frame=90\r\nout_time_us=3000000\r\n"
                                                       "total_size=1000\r\nprogress=end\r\n")}
                         << true << 3.0 << 90 << 1000 << true;
}

void TestEncoderProgress::reader()
{
    QFETCH(QStringList, chunks);
    QFETCH(bool, completed);
    QFETCH(double, position);
    QFETCH(int, frames);
    QFETCH(int, size);
    QFETCH(bool, ended);
    ProgressReader r;
    bool any = false;
    for (const QString& c : chunks)
        any = r.feed(c.toStdString()) || any;
    QCOMPARE(any, completed);
    QCOMPARE(r.state().position, position);
    // The casts give QCOMPARE operands of one type, long and qint64, matching the state's fields.
    QCOMPARE(r.state().frames, long(frames));
    QCOMPARE(r.state().totalSize, qint64(size));
    QCOMPARE(r.state().ended, ended);
}

void TestEncoderProgress::records_data()
{
    QTest::addColumn<double>("position");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("size");
    QTest::addColumn<double>("total");
    QTest::addColumn<double>("elapsed");
    QTest::addColumn<bool>("finished");
    QTest::addColumn<QString>("expected");

    // Each record ends in "\r" so a console overwrites it in place.
    QTest::newRow("start") << 0.0 << 0 << 0 << 120.0 << 0.0 << false
                           << "Pos:   0.0s      0f ( 0%)  0.00fps Trem:   0min   0mb\r";
    // 30 of 120 s is 25%; 900 frames in 10 s is 90 fps; 3 MiB at a quarter projects 12 mb; 90 s
    // left at 3 s of input per second is 30 s, shown as 0 min.
    QTest::newRow("a quarter") << 30.0 << 900 << 3 * 1048576 << 120.0 << 10.0 << false
                               << "Pos:  30.0s    900f (25%) 90.00fps Trem:   0min  12mb\r";
    // 12.5% shows as 12; 375/60 = 6.25 fps; the remaining 87.5 s at 12.5 s per 60 s is 420 s, so 7
    // min.
    QTest::newRow("slow: minutes left")
        << 12.5 << 375 << 0 << 100.0 << 60.0 << false
        << "Pos:  12.5s    375f (12%)  6.25fps Trem:   7min   0mb\r";
    // The position passes the total, yet the share is held at 99% because the run is not finished;
    // 1 MiB projects 1 mb.
    QTest::newRow("kept below 100 until finished")
        << 120.0 << 3600 << 1048576 << 119.5 << 30.0 << false
        << "Pos: 120.0s   3600f (99%) 120.00fps Trem:   0min   1mb\r";
    // Finished shows 100% although 119.9 < 120, and the wider figure pushes the field one place
    // right; 3597/30 = 119.90 fps.
    QTest::newRow("finished") << 119.9 << 3597 << 2 * 1048576 << 120.0 << 30.0 << true
                              << "Pos: 119.9s   3597f (100%) 119.90fps Trem:   0min   2mb\r";
    // A total of 0 gives 0% and 0 min instead of dividing by zero.
    QTest::newRow("unknown total") << 5.0 << 150 << 0 << 0.0 << 1.0 << false
                                   << "Pos:   5.0s    150f ( 0%) 150.00fps Trem:   0min   0mb\r";
    // 4000.0 and 120000 fill their fields, so no padding is left; the 4000 s left at 2 s per
    // second is 2000 s, shown as 33 min.
    QTest::newRow("long run") << 4000.0 << 120000 << 0 << 8000.0 << 2000.0 << false
                              << "Pos:4000.0s 120000f (50%) 60.00fps Trem:  33min   0mb\r";
    // A total far beyond the run (a damaged input's claim) gives large figures, never ones
    // that wrap round to negative numbers.
    QTest::newRow("total of 1.3e11 s")
        << 1.0 << 30 << 100000 << 1.3e11 << 10.0 << false
        << "Pos:   1.0s     30f ( 0%)  3.00fps Trem:2147483647min 2147483647mb\r";
    // 65536 bytes is 0.0625 MiB at 0.5 of 600 s, projecting 75 mb; 599.5 s left at 0.5 s per 1e9 s
    // overflows and is clamped, and 15 frames in 1e9 s show 0.00 fps.
    QTest::newRow("total of minutes after hours of work")
        << 0.5 << 15 << 65536 << 600.0 << 1e9 << false
        << "Pos:   0.5s     15f ( 0%)  0.00fps Trem:2147483647min  75mb\r";
    // 5 s of a 1e-300 s total would be an enormous share; it is held at 99%.
    QTest::newRow("position past a tiny total")
        << 5.0 << 150 << 0 << 1e-300 << 1.0 << false
        << "Pos:   5.0s    150f (99%) 150.00fps Trem:   0min   0mb\r";
}

// Only position, frames and totalSize are set; every other field of the state keeps its default.
void TestEncoderProgress::records()
{
    QFETCH(double, position);
    QFETCH(int, frames);
    QFETCH(int, size);
    QFETCH(double, total);
    QFETCH(double, elapsed);
    QFETCH(bool, finished);
    QFETCH(QString, expected);
    ProgressState s;
    s.position = position;
    s.frames = frames;
    s.totalSize = size;
    QCOMPARE(QString::fromStdString(formatRecord(makeRecord(s, total, elapsed, finished))),
             expected);
}

void TestEncoderProgress::recordForm()
{
    // The program takes what stands between "Pos:" and the first "s" as the position.
    ProgressState s;
    // 1234.56 rounds to one decimal, 1234.6, wider than the shortest rows above.
    s.position = 1234.56;
    s.frames = 37037;
    const QString record = QString::fromStdString(formatRecord(makeRecord(s, 2000.0, 99.0, false)));
    const QRegularExpression form(QStringLiteral(R"(^Pos: *(\d+\.\d)s +\d+f \( ?\d+%\) .*\r$)"));
    const QRegularExpressionMatch m = form.match(record);
    QVERIFY2(m.hasMatch(), qPrintable(record));
    QCOMPARE(m.captured(1), QStringLiteral("1234.6"));
    // The +4 skips "Pos:"; the next check reads the position the same way a consumer does, up to
    // the first "s" and trimmed.
    const qsizetype afterPos = record.indexOf(QLatin1String("Pos:")) + 4;
    QCOMPARE(record.mid(afterPos, record.indexOf(QLatin1Char('s'), afterPos) - afterPos).trimmed(),
             QStringLiteral("1234.6"));
}

void TestEncoderProgress::errorLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("input") << "file:/v/x.avi: Invalid data found when processing input\n"
                           << "file:/v/x.avi: Invalid data found when processing input";
    // A "[codec @ address]" prefix is dropped, and the specific reason is chosen over the generic
    // lines after it.
    QTest::newRow("encoder refuses, with generic lines after it")
        << "[h263 @ 0x55ff85db1780] The specified picture size of 320x240 is not valid for the "
           "H.263 codec.\nError initializing output stream 0:0 -- Error while opening encoder for "
           "output stream #0:0 - maybe incorrect parameters such as bit_rate, rate, width or "
           "height\nConversion failed!\n"
        << "The specified picture size of 320x240 is not valid for the H.263 codec.";
    QTest::newRow("muxer") << "[mp4 @ 0x5608865b1f40] Could not find tag for codec wmv1 in stream "
                              "#0, codec not currently supported in container\nCould not write "
                              "header for output file #0 (incorrect codec parameters ?): Invalid "
                              "argument\n"
                           << "Could not find tag for codec wmv1 in stream #0, codec not currently "
                              "supported in container";
    // With nothing more specific, the generic line itself is returned.
    QTest::newRow("only generic") << "Conversion failed!\n"
                                  << "Conversion failed!";
    // Trailing blank lines are skipped.
    QTest::newRow("disk full") << "[avi @ 0x1] Error writing trailer: No space left on device\n\n"
                               << "Error writing trailer: No space left on device";
    // Only blank or whitespace lines give an empty result.
    QTest::newRow("nothing") << "\n \n"
                             << "";
    // A bracket that is not a "name @ address" prefix stays in the line.
    QTest::newRow("bracket without context kept") << "[x] odd\n"
                                                  << "[x] odd";
    // "Last message repeated" and the closing filter error are passed over in favour of the
    // decoding error.
    QTest::newRow("decoding error before the closing lines")
        << "Error while decoding stream #0:0: Invalid data found when processing input\n"
           "    Last message repeated 1 times\nError marking filters as finished\n"
        << "Error while decoding stream #0:0: Invalid data found when processing input";
}

void TestEncoderProgress::errorLine()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(ffmpegErrorLine(text.toStdString())), expected);
}

void TestEncoderProgress::writeFailure_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("line");

    // Faults are compared as ints because the table column is int.
    const int none = int(WriteFault::None);
    QTest::newRow("trailer on a full disk")
        << "[avi @ 0x1] Error writing trailer: No space left on device\n"
        << int(WriteFault::NoSpace) << "Error writing trailer: No space left on device";
    // The later "No space left" line is chosen over the earlier general I/O error and sets the
    // fault to NoSpace.
    QTest::newRow("close on a full disk, after a general trailer error")
        << "Error writing trailer of file:/o/.a.mp4.part-Xy12ab.mp4: Input/output error\n"
           "Error closing file file:/o/.a.mp4.part-Xy12ab.mp4: No space left on device\n"
        << int(WriteFault::NoSpace)
        << "Error closing file file:/o/.a.mp4.part-Xy12ab.mp4: No space left on device";
    // A write error without a known cause is Other, and the generic line after it is not picked.
    QTest::newRow("frame write error")
        << "av_interleaved_write_frame(): Input/output error\nConversion failed!\n"
        << int(WriteFault::Other) << "av_interleaved_write_frame(): Input/output error";
    QTest::newRow("quota") << "Error writing trailer of x.avi: Disk quota exceeded\n"
                           << int(WriteFault::Quota)
                           << "Error writing trailer of x.avi: Disk quota exceeded";
    QTest::newRow("file too large")
        << "[avi @ 0x2] av_interleaved_write_frame(): File too large\n"
        << int(WriteFault::TooLarge) << "av_interleaved_write_frame(): File too large";
    // Decoding errors are not write errors: no fault and an empty line.
    QTest::newRow("decoding errors are no write errors")
        << "Error while decoding stream #0:0: Invalid data found when processing input\n"
        << none << "";
    QTest::newRow("nothing") << "" << none << "";
}

void TestEncoderProgress::writeFailure()
{
    QFETCH(QString, text);
    QFETCH(int, fault);
    QFETCH(QString, line);
    const WriteFailure f = findWriteFailure(text.toStdString());
    QCOMPARE(int(f.fault), fault);
    QCOMPARE(QString::fromStdString(f.line), line);
}

void TestEncoderProgress::undecodable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("input");
    QTest::addColumn<QString>("cause");

    // The input index is the number after "#" and before ":", so "#0:0" gives 0; the cause is the
    // text after the last ": ".
    QTest::newRow("first input")
        << "[h264 @ 0x1] Invalid NAL unit size\nError while decoding stream #0:0: Invalid data "
           "found when processing input\n    Last message repeated 1 times\n"
        << 0 << "Invalid data found when processing input";
    // "#2:1" names input 2; the stream number after the colon does not change it.
    QTest::newRow("third input, sound")
        << "Error while decoding stream #2:1: Invalid data found when processing input\n"
        << 2 << "Invalid data found when processing input";
    QTest::newRow("other errors") << "Conversion failed!\n" << -1 << "";
    // "#" without a number is not taken: input -1 and no cause.
    QTest::newRow("not a stream number") << "Error while decoding stream #x\n" << -1 << "";
}

void TestEncoderProgress::undecodable()
{
    QFETCH(QString, text);
    QFETCH(int, input);
    QFETCH(QString, cause);
    const Undecodable u = undecodableInput(text.toStdString());
    QCOMPARE(u.input, input);
    QCOMPARE(QString::fromStdString(u.cause), cause);
}

// The tests build no widgets, so a GUI-less application is enough.
QTEST_GUILESS_MAIN(TestEncoderProgress)
#include "tst_encoderprogress.moc"
