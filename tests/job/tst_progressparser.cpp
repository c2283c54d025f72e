/*
 * Tests the pure helpers behind the job's progress display and output tail. They decode raw
 * encoder bytes, cut the text after "Pos:", parse it as a number in every locale, choose the next
 * position for a conversion or a join, and round percentages half to even. They then map durations
 * and the position onto the current-row bar and the whole-job bar, and keep the last lines of the
 * encoder's output. The run tests chain chunkShowsProgress, takePositionText and updateProgress
 * the way the runner does, so one ProgressState carries the position text and position from chunk
 * to chunk and, in conversionAcrossRuns, from one row to the next.
 */
#include "job/OutputTail.h"
#include "job/ProgressParser.h"

#include <QLocale>
#include <QTest>

#include <clocale>

// QTest columns and QCOMPARE need these types registered with the meta-type system so the data
// rows can hold them.
Q_DECLARE_METATYPE(EncoderStage)
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(BarUpdate)

namespace {

// Stands for "this bar was not updated" in the data tables, since an int column cannot hold an
// empty optional.
constexpr int kNotSet = -1;

// Turns a table value into what BarUpdate holds, so that kNotSet compares equal to a bar the code
// under test left untouched.
std::optional<int> bar(int value)
{
    return value == kNotSet ? std::nullopt : std::optional<int>(value);
}

// The bar positions seen after each chunk of a run, as the runner sets them: chunks 0 to 19
// only become the latest chunk, later ones update the state and the bars that are named.
struct Bars
{
    int current = kNotSet;
    int total = kNotSet;
};

// Each chunk that passes chunkShowsProgress has its position text taken into the state and then
// produces a bar update. A bar keeps its last set value, or kNotSet if no chunk ever named it.
// positions records state.position after every counted chunk, so skipped chunks add nothing to it.
Bars runChunks(ProgressState& state, EncoderStage stage, const QStringList& chunks,
               QList<double>* positions = nullptr)
{
    Bars bars;
    for (int j = 0; j < chunks.size(); ++j) {
        // The first kSilentChunks indexes are skipped before any parsing, so neither the position
        // text nor the position changes for them.
        if (!chunkShowsProgress(j))
            continue;
        takePositionText(state, chunks.at(j));
        const BarUpdate update = updateProgress(state, stage);
        if (update.current)
            bars.current = *update.current;
        if (update.total)
            bars.total = *update.total;
        if (positions)
            positions->append(state.position);
    }
    return bars;
}

// Twenty chunks that the runner only stores, then the given ones.
QStringList afterSilentChunks(const QStringList& chunks)
{
    QStringList all;
    // Each silent chunk carries a valid position, 40 s and up. If any of them were parsed by
    // mistake, a run's position or bars would show it.
    for (int i = 0; i < kSilentChunks; ++i)
        all.append(QStringLiteral("Pos:  %1.0s  startup\r").arg(40 + i));
    return all + chunks;
}

} // namespace

class TestProgressParser : public QObject
{
    Q_OBJECT

private slots:
    void chunkText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QByteArray("Pos: 1.0s") << "Pos: 1.0s";
        QTest::newRow("empty") << QByteArray() << "";
        // Decoding stops at the first zero byte even though the size covers 19 bytes, so the
        // second "Pos:" is never seen.
        QTest::newRow("up to the first zero byte")
            << QByteArray("Pos: 1.0s\0Pos: 2.0s", 19) << "Pos: 1.0s";
        QTest::newRow("zero byte first") << QByteArray("\0Pos: 2.0s", 10) << "";
        QTest::newRow("UTF-8") << QByteArray("Opening \xC3\xA9.avi")
                               << QString::fromUtf8("Opening \u00e9.avi");
        // An invalid UTF-8 byte becomes one replacement character instead of ending or failing the
        // decode.
        QTest::newRow("broken UTF-8") << QByteArray("a\xFFz") << QString::fromUtf8("a\uFFFDz");
    }
    void chunkText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(::chunkText(bytes.constData(), bytes.size()), text);
    }

    void positionText_data()
    {
        QTest::addColumn<QString>("chunk");
        QTest::addColumn<QString>("previous");
        QTest::addColumn<QString>("text");

        // The text kept is whatever lies between the first "Pos:" and the next lowercase "s" after
        // it, blanks included. A chunk with no "Pos:" keeps the previous text. A "Pos:" with no
        // "s" after it, or with "s" right after it, gives an empty text.
        QTest::newRow("two blanks, 12.5, s") << "Pos:  12.5s"
                                             << ""
                                             << "  12.5";
        QTest::newRow("encoder status line")
            << "Pos:   1.2s     36f ( 0%)  0.00fps Trem:   0min   0mb\r"
            << "old"
            << "   1.2";
        QTest::newRow("text before Pos:") << "A:  3.1 V:  3.1 Pos: 3.1s"
                                          << ""
                                          << " 3.1";
        QTest::newRow("first Pos: only") << "Pos: 1.0s\rPos: 2.0s\r"
                                         << ""
                                         << " 1.0";
        QTest::newRow("Pos: without a later s") << "Pos: 3.0 end"
                                                << " 2.0"
                                                << "";
        QTest::newRow("Pos: right before s") << "Pos:s"
                                             << " 2.0"
                                             << "";
        // "S" does not end the text, so the cut runs on to the later lowercase "s" and keeps "
        // 4.0S 120f ", which parse then rejects.
        QTest::newRow("s is case-sensitive") << "Pos: 4.0S 120f s"
                                             << ""
                                             << " 4.0S 120f ";
        QTest::newRow("chunk without Pos: keeps the text") << "Writing index..."
                                                           << " 7.5"
                                                           << " 7.5";
        QTest::newRow("pos: is case-sensitive") << "pos: 1.0s"
                                                << " 7.5"
                                                << " 7.5";
        QTest::newRow("nothing yet") << "Opening file"
                                     << ""
                                     << "";
    }
    void positionText()
    {
        QFETCH(QString, chunk);
        QFETCH(QString, previous);
        QFETCH(QString, text);
        QCOMPARE(positionTextAfter(chunk, previous), text);
    }

    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<double>>("value");

        const std::optional<double> none;
        // Accepts only a trimmed, ASCII, dot-decimal number with an optional sign and exponent
        // that fits in a double. Anything else, empty text included, gives no value.
        QTest::newRow("blanks around") << "  12.5" << std::optional(12.5);
        QTest::newRow("whole") << "12" << std::optional(12.0);
        QTest::newRow("blanks both sides") << " \t0.0 " << std::optional(0.0);
        QTest::newRow("negative") << "-1.5" << std::optional(-1.5);
        QTest::newRow("plus") << "+2" << std::optional(2.0);
        QTest::newRow("leading point") << ".5" << std::optional(0.5);
        QTest::newRow("trailing point") << "12." << std::optional(12.0);
        QTest::newRow("exponent") << "1e2" << std::optional(100.0);
        QTest::newRow("empty") << "" << none;
        QTest::newRow("blanks only") << "   " << none;
        QTest::newRow("comma separator") << "12,5" << none;
        QTest::newRow("group separator") << "1,000.5" << none;
        QTest::newRow("letters") << "abc" << none;
        QTest::newRow("two points") << "1.2.3" << none;
        QTest::newRow("point only") << "." << none;
        QTest::newRow("sign only") << "-" << none;
        QTest::newRow("inner blank") << "1 2" << none;
        QTest::newRow("rest of a line") << " 4.0S 120f " << none;
        QTest::newRow("infinity") << "inf" << none;
        QTest::newRow("not a number") << "nan" << none;
        QTest::newRow("hexadecimal") << "0x10" << none;
        // 1e999 overflows a double, so it is rejected rather than read as infinity.
        QTest::newRow("out of range") << "1e999" << none;
        QTest::newRow("bare exponent") << "1e" << none;
        QTest::newRow("non-ASCII digit") << QString::fromUtf8("\u0661.5") << none;
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<double>, value);
        QCOMPARE(parsePosition(text), value);
    }

    void parseIgnoresLocale()
    {
        // The regional settings use "," as their separator; the encoder's text still reads.
        const QLocale before;
        // Both Qt's default locale and the C library's numeric locale are switched, so parsing
        // must ignore each of them to read "12.5" and to reject "12,5".
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const char* numeric = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
        QCOMPARE(parsePosition(QStringLiteral(" 12.5")), std::optional(12.5));
        QCOMPARE(parsePosition(QStringLiteral("12,5")), std::optional<double>());
        // setlocale returns null when the German locale is not installed; the C locale is then
        // still in force and nothing needs restoring.
        if (numeric)
            std::setlocale(LC_NUMERIC, "C");
        QLocale::setDefault(before);
    }

    void nextPosition_data()
    {
        QTest::addColumn<EncoderStage>("stage");
        QTest::addColumn<double>("position");
        QTest::addColumn<std::optional<double>>("parsed");
        QTest::addColumn<double>("next");

        const auto conversion = EncoderStage::Conversion;
        const auto join = EncoderStage::Join;
        // A conversion takes any parsed value, even a smaller one. A join keeps the larger of the
        // old and the parsed position. With nothing parsed, both keep the old position.
        QTest::newRow("conversion replaces") << conversion << 30.0 << std::optional(10.0) << 10.0;
        QTest::newRow("conversion, nothing parsed")
            << conversion << 30.0 << std::optional<double>() << 30.0;
        QTest::newRow("join grows") << join << 30.0 << std::optional(40.0) << 40.0;
        QTest::newRow("join never shrinks") << join << 30.0 << std::optional(10.0) << 30.0;
        QTest::newRow("join, equal") << join << 30.0 << std::optional(30.0) << 30.0;
        QTest::newRow("join, nothing parsed") << join << 30.0 << std::optional<double>() << 30.0;
    }
    void nextPosition()
    {
        QFETCH(EncoderStage, stage);
        QFETCH(double, position);
        QFETCH(std::optional<double>, parsed);
        QFETCH(double, next);
        QCOMPARE(::nextPosition(stage, position, parsed), next);
    }

    void rounding_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("rounded");
        // Halves go to the even neighbour: 12.5 gives 12 and 13.5 gives 14, and negatives too, so
        // -2.5 gives -2.
        QTest::newRow("12.5") << 12.5 << 12.0;
        QTest::newRow("13.5") << 13.5 << 14.0;
        QTest::newRow("0.5") << 0.5 << 0.0;
        QTest::newRow("1.5") << 1.5 << 2.0;
        QTest::newRow("-0.5") << -0.5 << 0.0;
        QTest::newRow("-1.5") << -1.5 << -2.0;
        QTest::newRow("-2.5") << -2.5 << -2.0;
        QTest::newRow("below half") << 2.4999 << 2.0;
        QTest::newRow("above half") << 2.5000001 << 3.0;
        QTest::newRow("99.5") << 99.5 << 100.0;
        QTest::newRow("100.5") << 100.5 << 100.0;
        QTest::newRow("whole") << 7.0 << 7.0;
    }
    void rounding()
    {
        QFETCH(double, value);
        QFETCH(double, rounded);
        QCOMPARE(roundHalfEven(value), rounded);
    }

    void bars_data()
    {
        QTest::addColumn<EncoderStage>("stage");
        QTest::addColumn<double>("fileDuration");
        QTest::addColumn<double>("doneDuration");
        QTest::addColumn<double>("totalDuration");
        QTest::addColumn<double>("position");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("currentLabel");

        const auto conversion = EncoderStage::Conversion;
        const auto join = EncoderStage::Join;
        // In a conversion the current bar is position over the row's duration, and the total bar
        // is half of (done + position) over the total. Here 12.5/50 gives 25, and 12.5/100 =
        // 12.5%, halved to 6.25, gives 6. In the next row (50+25)/100 = 75%, halved to 37.5,
        // rounds to even 38.
        QTest::newRow("12.5 of 50")
            << conversion << 50.0 << 0.0 << 100.0 << 12.5 << 25 << 6 << "25%";
        QTest::newRow("second row")
            << conversion << 50.0 << 50.0 << 100.0 << 25.0 << 50 << 38 << "50%";
        // The current bar is capped at 100, but the total uses the uncapped 60 s: 60/100 = 60%,
        // halved, gives 30.
        QTest::newRow("beyond the duration")
            << conversion << 50.0 << 0.0 << 100.0 << 60.0 << 100 << 30 << "100%";
        QTest::newRow("12.5 percent shows 12")
            << conversion << 100.0 << 0.0 << 1000.0 << 12.5 << 12 << 1 << "12%";
        QTest::newRow("13.5 percent shows 14")
            << conversion << 100.0 << 0.0 << 1000.0 << 13.5 << 14 << 1 << "14%";
        QTest::newRow("total .5 to even")
            << conversion << 100.0 << 0.0 << 100.0 << 25.0 << 25 << 12 << "25%";
        // A negative duration clamps the bar to 0, while a zero duration leaves that bar unset.
        // The total here is 9.9/99 = 10%, halved, giving 5.
        QTest::newRow("row duration -1")
            << conversion << -1.0 << 0.0 << 99.0 << 9.9 << 0 << 5 << "0%";
        QTest::newRow("row duration 0")
            << conversion << 0.0 << 0.0 << 100.0 << 10.0 << kNotSet << 5 << "";
        QTest::newRow("total duration 0")
            << conversion << 50.0 << 0.0 << 0.0 << 10.0 << 20 << kNotSet << "20%";
        QTest::newRow("negative total")
            << conversion << 50.0 << 0.0 << -1.0 << 10.0 << 20 << 0 << "20%";
        // A join measures both bars against totalDuration and ignores the row's duration. The
        // current bar is 50/200 = 25%, and the total fills the second half: 50 + 25/2 = 62.5,
        // rounding to even 62.
        QTest::newRow("join") << join << 0.0 << 0.0 << 200.0 << 50.0 << 25 << 62 << "25%";
        QTest::newRow("join start") << join << 0.0 << 0.0 << 200.0 << 0.0 << 0 << 50 << "0%";
        QTest::newRow("join thirds") << join << 0.0 << 0.0 << 30.0 << 10.0 << 33 << 67 << "33%";
        QTest::newRow("join total 2.5 to even")
            << join << 0.0 << 0.0 << 100.0 << 5.0 << 5 << 52 << "5%";
        QTest::newRow("join total 3.5 to even")
            << join << 0.0 << 0.0 << 100.0 << 7.0 << 7 << 54 << "7%";
        QTest::newRow("join beyond the end")
            << join << 0.0 << 0.0 << 100.0 << 150.0 << 100 << 100 << "100%";
        QTest::newRow("join total duration 0")
            << join << 50.0 << 0.0 << 0.0 << 10.0 << kNotSet << kNotSet << "";
        // 1e300/1e-300 overflows to infinity, which still clamps to 100 rather than producing an
        // invalid value.
        QTest::newRow("huge position")
            << join << 0.0 << 0.0 << 1e-300 << 1e300 << 100 << 100 << "100%";
    }
    void bars()
    {
        QFETCH(EncoderStage, stage);
        QFETCH(double, fileDuration);
        QFETCH(double, doneDuration);
        QFETCH(double, totalDuration);
        QFETCH(double, position);
        QFETCH(int, current);
        QFETCH(int, total);
        QFETCH(QString, currentLabel);

        ProgressState state;
        state.fileDuration = fileDuration;
        state.doneDuration = doneDuration;
        state.totalDuration = totalDuration;
        state.position = position;
        const BarUpdate update = barsFor(stage, state);
        // Any label check is made only for a current bar that was set. The label is the percentage
        // followed by "%".
        QCOMPARE(update, (BarUpdate{bar(current), bar(total)}));
        if (update.current)
            QCOMPARE(barLabel(*update.current), currentLabel);
    }

    void run_data()
    {
        QTest::addColumn<EncoderStage>("stage");
        QTest::addColumn<QStringList>("chunks");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("total");
        QTest::addColumn<QList<double>>("positions");

        const auto conversion = EncoderStage::Conversion;
        const auto join = EncoderStage::Join;
        QStringList twenty;
        for (int i = 0; i < kSilentChunks; ++i)
            twenty.append(QStringLiteral("Pos:  %1.0s\r").arg(i));
        QTest::newRow("20 chunks never move the bars")
            << conversion << twenty << kNotSet << kNotSet << QList<double>{};
        QTest::newRow("fewer chunks")
            << join << twenty.mid(0, 3) << kNotSet << kNotSet << QList<double>{};
        // Only the 21st chunk is read: 12.5 s of a 50 s row gives a current bar of 25, and
        // 12.5/100 = 12.5%, halved to 6.25, gives a total of 6.
        QTest::newRow("the 21st chunk does")
            << conversion << afterSilentChunks({"Pos:  12.5s  375f"}) << 25 << 6
            << QList<double>{12.5};
        // The second chunk has no "s", so its text is empty, parses to nothing, and the conversion
        // keeps 10 s. The bars repeat 20 and 5.
        QTest::newRow("no later s: the position stays")
            << conversion << afterSilentChunks({"Pos:  10.0s", "Pos: 20.0 and more"}) << 20 << 5
            << QList<double>{10.0, 10.0};
        QTest::newRow("chunk without Pos: reuses the text")
            << conversion << afterSilentChunks({"Pos:  10.0s", "Muxing...", "Pos:  20.0s"}) << 40
            << 10 << QList<double>{10.0, 10.0, 20.0};
        QTest::newRow("the first twenty chunks are not parsed")
            << conversion << afterSilentChunks({"no position"}) << 0 << 0 << QList<double>{0.0};
        // In a join 30 s gives a current bar of 30 and a total of 65. The smaller 10 s is ignored,
        // and 40 s gives 40 and 50 + 20 = 70.
        QTest::newRow("join grows")
            << join << afterSilentChunks({"Pos: 30s", "Pos: 10s", "Pos: 40s"}) << 40 << 70
            << QList<double>{30.0, 30.0, 40.0};
    }
    void run()
    {
        QFETCH(EncoderStage, stage);
        QFETCH(QStringList, chunks);
        QFETCH(int, current);
        QFETCH(int, total);
        QFETCH(QList<double>, positions);

        ProgressState state;
        state.fileDuration = 50.0;
        state.totalDuration = 100.0;
        QList<double> seen;
        const Bars bars = runChunks(state, stage, chunks, &seen);
        QCOMPARE(seen, positions);
        // With nothing beyond the silent chunks, the state must be exactly as it was created.
        if (chunks.size() <= kSilentChunks) {
            QCOMPARE(state.positionText, QString());
            QCOMPARE(state.position, 0.0);
        }
        QCOMPARE(bars.current, current);
        QCOMPARE(bars.total, total);
    }

    void conversionAcrossRuns()
    {
        // The position text stays from one run to the next: the first chunk of the next row
        // without "Pos:" shows the previous row's last position against the new duration.
        ProgressState state;
        state.totalDuration = 100.0;
        state.fileDuration = 40.0;
        runChunks(state, EncoderStage::Conversion, afterSilentChunks({"Pos:  30.0s"}));
        QCOMPARE(state.position, 30.0);

        // Only the position is reset for the new row. The "Writing header" chunk has no "Pos:", so
        // the stored " 30.0" parses again: 30/60 gives a current bar of 50, and (40+30)/100 = 70%,
        // halved, gives a total of 35.
        state.doneDuration = 40.0;
        state.fileDuration = 60.0;
        state.position = 0.0;
        const Bars bars =
            runChunks(state, EncoderStage::Conversion, afterSilentChunks({"Writing header"}));
        QCOMPARE(state.position, 30.0);
        QCOMPARE(bars.current, 50);
        QCOMPARE(bars.total, 35);
    }

    void outputTail_data()
    {
        QTest::addColumn<QStringList>("chunks");
        QTest::addColumn<QStringList>("lines");

        // The tail keeps only the three most recent lines. An unfinished line that spans chunks is
        // joined before it counts.
        QTest::newRow("last three lines")
            << QStringList{"a\nb\nc\nd\n"} << QStringList{"b", "c", "d"};
        QTest::newRow("line across chunks")
            << QStringList{"Err", "or: no such file\n"} << QStringList{"Error: no such file"};
        QTest::newRow("carriage returns end lines")
            << QStringList{"Pos: 1.0s\rPos: 2.0s\r", "\nExiting... (End of file)\n"}
            << QStringList{"Pos: 1.0s", "Pos: 2.0s", "Exiting... (End of file)"};
        QTest::newRow("unfinished last line")
            << QStringList{"one\ntwo\nthree\nfo", "ur"} << QStringList{"two", "three", "four"};
        // Both "\r" and "\n" end a line, lines are trimmed, and lines left empty are dropped, so
        // only "x" remains.
        QTest::newRow("blank lines skipped")
            << QStringList{"\r\n\r\n  x  \r\n\n\n"} << QStringList{"x"};
        QTest::newRow("nothing") << QStringList{} << QStringList{};
        // Each line is cut to the 30 characters given to the constructor.
        QTest::newRow("long line cut")
            << QStringList{QString(5000, u'x') + "\nend"} << QStringList{QString(30, u'x'), "end"};
    }
    void outputTail()
    {
        QFETCH(QStringList, chunks);
        QFETCH(QStringList, lines);
        OutputTail tail(3, 30);
        for (const QString& chunk : chunks)
            tail.append(chunk);
        QCOMPARE(tail.lines(), lines);
        // After clear no earlier line or pending partial line remains.
        tail.clear();
        QCOMPARE(tail.lines(), QStringList{});
    }
};

QTEST_GUILESS_MAIN(TestProgressParser)
#include "tst_progressparser.moc"
