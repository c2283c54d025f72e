// The encoder's command lines of both stages, exactly, and what the encoder gets from them.
#include "CheckJoin.h"
#include "job/CommandLines.h"
#include "platform/CommandLine.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// Each private slot is one test that Qt Test runs; a slot ending in _data fills the table of rows
// that the slot of the same name without the suffix then runs once per row.
class tst_CommandLines : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void conversion_data();
    void conversion();
    void join();
    void joinArgumentsAsTheEncoderSeesThem();
    void conversionIsWhatTheCheckPlans_data();
    void conversionIsWhatTheCheckPlans();
    void checkJoin_data();
    void checkJoin();
    void renamed_data();
    void renamed();
    void renamedOnDisk();
    void outputName_data();
    void outputName();
};

void tst_CommandLines::conversion_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("videoFilters");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("arguments");
    // The conversion line begins with a blank and quotes both paths. The options -oac mp3lame -ovc
    // lavc -ofps 30 -vf are fixed, and the filters follow unquoted.
    QTest::newRow("plain")
        << "/v/a.mpg"
        << "/t/0.avi"
        << "scale=320:240"
        << " \"/v/a.mpg\" -o \"/t/0.avi\" -oac mp3lame -ovc lavc -ofps 30 -vf scale=320:240"
        << QStringList{"/v/a.mpg", "-o",    "/t/0.avi", "-oac", "mp3lame",      "-ovc",
                       "lavc",     "-ofps", "30",       "-vf",  "scale=320:240"};
    // Blanks and non-ASCII letters stay inside the quotes, so each path still splits back into
    // exactly one argument.
    QTest::newRow("blanks and letters") << "/v/my film é.avi"
                                        << "/t d/10.avi"
                                        << "scale=640:480"
                                        << " \"/v/my film é.avi\" -o \"/t d/10.avi\" -oac mp3lame "
                                           "-ovc lavc -ofps 30 -vf scale=640:480"
                                        << QStringList{"/v/my film é.avi",
                                                       "-o",
                                                       "/t d/10.avi",
                                                       "-oac",
                                                       "mp3lame",
                                                       "-ovc",
                                                       "lavc",
                                                       "-ofps",
                                                       "30",
                                                       "-vf",
                                                       "scale=640:480"};
    // A quote inside a path is escaped with a backslash in the line, and splitting removes the
    // escape again. The empty size "scale=:" passes through as one word.
    QTest::newRow("quote in name")
        << "/v/say \"hi\".avi"
        << "/t/1.avi"
        << "scale=:"
        << " \"/v/say \\\"hi\\\".avi\" -o \"/t/1.avi\" -oac mp3lame -ovc lavc -ofps 30 -vf scale=:"
        << QStringList{"/v/say \"hi\".avi",
                       "-o",
                       "/t/1.avi",
                       "-oac",
                       "mp3lame",
                       "-ovc",
                       "lavc",
                       "-ofps",
                       "30",
                       "-vf",
                       "scale=:"};
    // A chain of filters joined by commas contains no blank, so it stays one word after -vf.
    QTest::newRow("picture kept in proportion")
        << "/v/a.mp4"
        << "/t/2.avi"
        << "dsize=640:360:0,scale=0:0,expand=640:360"
        << " \"/v/a.mp4\" -o \"/t/2.avi\" -oac mp3lame -ovc lavc -ofps 30 -vf "
           "dsize=640:360:0,scale=0:0,expand=640:360"
        << QStringList{"/v/a.mp4",
                       "-o",
                       "/t/2.avi",
                       "-oac",
                       "mp3lame",
                       "-ovc",
                       "lavc",
                       "-ofps",
                       "30",
                       "-vf",
                       "dsize=640:360:0,scale=0:0,expand=640:360"};
}

void tst_CommandLines::conversion()
{
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(QString, videoFilters);
    // The line is checked twice: its exact text, then the words the encoder would receive once
    // splitCommandLine has undone the quoting.
    const QString line = conversionCommandLine(input, output, videoFilters);
    QTEST(line, "line");
    QTEST(splitCommandLine(line), "arguments");
}

void tst_CommandLines::join()
{
    // The folder is given with its trailing slash; the index and ".avi" are appended directly, so
    // 10 gives "/t/10.avi".
    QCOMPARE(temporaryFile(QStringLiteral("/t/"), 10), QStringLiteral("/t/10.avi"));
    // A count of 2 gives the files numbered 0 and 1, each quoted and each preceded by a blank.
    const QString inputs = joinInputList(QStringLiteral("/t/"), 2);
    QCOMPARE(inputs, QStringLiteral(" \"/t/0.avi\" \"/t/1.avi\""));
    const QString options = QStringLiteral(" -ovc lavc -lavcopts vcodec=mpeg4 -oac mp3lame");
    // Two blanks before the options: one of the line, one that the options begin with.
    QCOMPARE(joinCommandLine(inputs, QStringLiteral("/o/all.mp4"), options),
             QStringLiteral(" \"/t/0.avi\" \"/t/1.avi\" -o \"/o/all.mp4\"  -ovc lavc -lavcopts "
                            "vcodec=mpeg4 -oac mp3lame"));
}

void tst_CommandLines::joinArgumentsAsTheEncoderSeesThem()
{
    // A folder with a blank and an output with quotes check that the quoting of the join line and
    // the splitting agree.
    const QString line =
        joinCommandLine(joinInputList(QStringLiteral("/tmp dir/"), 3),
                        QStringLiteral("/o/a \"b\".avi"), QStringLiteral(" -ovc lavc -srate"));
    // The three inputs come back unquoted and in order 0, 1, 2, followed by -o and the output with
    // its quotes restored.
    QCOMPARE(splitCommandLine(line),
             (QStringList{"/tmp dir/0.avi", "/tmp dir/1.avi", "/tmp dir/2.avi", "-o",
                          "/o/a \"b\".avi", "-ovc", "lavc", "-srate"}));
}

void tst_CommandLines::conversionIsWhatTheCheckPlans_data()
{
    // The same filter forms as in conversion, plus "scale=-2:-2", each compared with the plan the
    // check of the join makes.
    QTest::addColumn<QString>("videoFilters");
    QTest::newRow("size") << "scale=320:240";
    QTest::newRow("kept sides") << "scale=-2:-2";
    QTest::newRow("empty") << "scale=:";
    QTest::newRow("kept in proportion") << "dsize=640:360:0,scale=0:0,expand=640:360";
}

// The check of the join plans each conversion with the encoder's own list of conversion
// options; the conversions must run exactly those words, or the check approves a job that
// then runs otherwise.
void tst_CommandLines::conversionIsWhatTheCheckPlans()
{
    QFETCH(QString, videoFilters);
    // Unlike in conversion, the paths carry no blanks here, but the line still quotes them;
    // splitting strips those quotes so the first three words compare as plain text.
    const QStringList words = splitCommandLine(
        conversionCommandLine(QStringLiteral("in.mov"), QStringLiteral("0.avi"), videoFilters));
    QStringList planned;
    for (const std::string& word : encoder::conversionOptions(videoFilters.toStdString()))
        planned << QString::fromStdString(word);
    // After the input, -o and the output, the words must equal conversionOptions one for one. For
    // "scale=320:240" these are -oac mp3lame -ovc lavc -ofps 30 -vf scale=320:240.
    QCOMPARE(words.mid(3), planned);
    QCOMPARE(words.mid(0, 3), (QStringList{"in.mov", "-o", "0.avi"}));
}

void tst_CommandLines::checkJoin_data()
{
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("videoFilters");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("arguments");
    const QString options = QStringLiteral(" -ovc lavc -vf scale=320:240 -srate 44100");
    // A check line is the join line followed by -checkjoin and the video filters. The output and
    // the options are separated by the same two blanks as in join.
    QTest::newRow("plain")
        << QStringList{"/v/a.mpg", "/v/b.mov"} << "/o/all.mp4" << options << "scale=320:240"
        << " \"/v/a.mpg\" \"/v/b.mov\" -o \"/o/all.mp4\"  -ovc lavc -vf scale=320:240 -srate "
           "44100 -checkjoin scale=320:240"
        << QStringList{"/v/a.mpg", "/v/b.mov", "-o",         "/o/all.mp4",
                       "-ovc",     "lavc",     "-vf",        "scale=320:240",
                       "-srate",   "44100",    "-checkjoin", "scale=320:240"};
    // An empty sample rate leaves "-srate " followed by a second blank before -checkjoin.
    // Splitting yields no empty word, so "-srate" is directly followed by "-checkjoin".
    QTest::newRow("empty size and sample rate")
        << QStringList{"/v/a.mpg", "/v/b.mov"} << "/o/all.avi"
        << " -ovc lavc -vf scale=: -srate "
        << "scale=:"
        << " \"/v/a.mpg\" \"/v/b.mov\" -o \"/o/all.avi\"  -ovc lavc -vf scale=: -srate  "
           "-checkjoin scale=:"
        << QStringList{"/v/a.mpg", "/v/b.mov", "-o",     "/o/all.avi", "-ovc",   "lavc",
                       "-vf",      "scale=:",  "-srate", "-checkjoin", "scale=:"};
    // When the options have no -vf at all, the filters still reach the check, even as the bare
    // "scale=".
    QTest::newRow("no size at all")
        << QStringList{"/v/a.mpg"} << "/o/all.avi"
        << " -ovc lavc"
        << "scale="
        << " \"/v/a.mpg\" -o \"/o/all.avi\"  -ovc lavc -checkjoin scale="
        << QStringList{"/v/a.mpg", "-o", "/o/all.avi", "-ovc", "lavc", "-checkjoin", "scale="};
    // The filters are put into the line as given, and quotes in them bind the blanks. The last
    // word is therefore "scale=320:240 -o /x/y.avi" as one argument, and the -o inside it cannot
    // name a second output.
    QTest::newRow("blanks and quotes in names, a size quoted as one piece")
        << QStringList{"/v/my film.avi", "/v/say \"hi\".avi"} << "/o d/all.avi"
        << " -ovc lavc"
        << "scale=\"320:240 -o /x/y.avi\""
        << " \"/v/my film.avi\" \"/v/say \\\"hi\\\".avi\" -o \"/o d/all.avi\"  -ovc lavc "
           "-checkjoin "
           "scale=\"320:240 -o /x/y.avi\""
        << QStringList{
               "/v/my film.avi", "/v/say \"hi\".avi",        "-o", "/o d/all.avi", "-ovc", "lavc",
               "-checkjoin",     "scale=320:240 -o /x/y.avi"};
    // Zero sizes in the filters pass unchanged into both -vf and -checkjoin.
    QTest::newRow("pictures kept in proportion")
        << QStringList{"/v/a.mp4", "/v/b.mp4"} << "/o/all.mp4"
        << " -ovc lavc -vf dsize=0:0:0,scale=0:0,expand=0:0"
        << "scale=0:0"
        << " \"/v/a.mp4\" \"/v/b.mp4\" -o \"/o/all.mp4\"  -ovc lavc -vf "
           "dsize=0:0:0,scale=0:0,expand=0:0 -checkjoin scale=0:0"
        << QStringList{"/v/a.mp4",   "/v/b.mp4", "-o",  "/o/all.mp4",
                       "-ovc",       "lavc",     "-vf", "dsize=0:0:0,scale=0:0,expand=0:0",
                       "-checkjoin", "scale=0:0"};
}

void tst_CommandLines::checkJoin()
{
    QFETCH(QStringList, inputs);
    QFETCH(QString, output);
    QFETCH(QString, options);
    QFETCH(QString, videoFilters);
    const QString line = checkJoinCommandLine(inputs, output, options, videoFilters);
    QTEST(line, "line");
    QTEST(splitCommandLine(line), "arguments");
}

void tst_CommandLines::renamed_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("renamed");
    // The number goes before the extension: "_1" is added to the stem.
    QTest::newRow("mp4") << "/o/all.mp4"
                         << ".mp4" << QStringList{"/o/all.mp4"} << "/o/all_1.mp4";
    // Only the final extension ".mp4" is split off. The ".avi" before it stays part of the stem,
    // giving film.avi_1.mp4.
    QTest::newRow("appended ext") << "/o/film.avi.mp4"
                                  << ".mp4" << QStringList{"/o/film.avi.mp4"}
                                  << "/o/film.avi_1.mp4";
    // The dot in the folder name is not taken for an extension. The name has none, so ".avi" is
    // added after the number.
    QTest::newRow("dot in folder") << "/o.d/all"
                                   << ".avi" << QStringList{"/o.d/all"} << "/o.d/all_1.avi";
    // Each job of the policy counts up: the second job's output stays when a third comes.
    QTest::newRow("third job") << "/o/trip.avi"
                               << ".avi" << QStringList{"/o/trip.avi", "/o/trip_1.avi"}
                               << "/o/trip_2.avi";
    // The lowest free number is taken. With _1 and _3 in use, the result is _2, not _4.
    QTest::newRow("first gap") << "/o/trip.avi"
                               << ".avi"
                               << QStringList{"/o/trip.avi", "/o/trip_1.avi", "/o/trip_3.avi"}
                               << "/o/trip_2.avi";
    // Numbers are counted as values, not compared as text, so after _10 comes _11.
    QTest::newRow("past ten") << "/o/trip.avi"
                              << ".avi"
                              << QStringList{"/o/trip.avi",   "/o/trip_1.avi", "/o/trip_2.avi",
                                             "/o/trip_3.avi", "/o/trip_4.avi", "/o/trip_5.avi",
                                             "/o/trip_6.avi", "/o/trip_7.avi", "/o/trip_8.avi",
                                             "/o/trip_9.avi", "/o/trip_10.avi"}
                              << "/o/trip_11.avi";
    // Only the exact name counts: letter case and other extensions are other files.
    QTest::newRow("other names") << "/o/trip.avi"
                                 << ".avi"
                                 << QStringList{"/o/trip.avi", "/o/TRIP_1.avi", "/o/trip_1.mp4",
                                                "/o/trip_1"}
                                 << "/o/trip_1.avi";
}

void tst_CommandLines::renamed()
{
    QFETCH(QString, output);
    QFETCH(QString, ext);
    QFETCH(QStringList, taken);
    // The lambda stands in for the disk: a name counts as taken exactly when it is in the row's
    // list.
    QTEST(renamedOutputFile(output, ext, [&](const QString& name) { return taken.contains(name); }),
          "renamed");
}

// On disk, whatever stands at a name takes it: a file, a folder, a link that leads nowhere.
void tst_CommandLines::renamedOnDisk()
{
    // Without a predicate, renamedOnDisk's calls decide from the real folder whether a name is
    // taken.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString output = dir.filePath(QStringLiteral("trip.avi"));
    // Each file is created empty; being there is all that matters.
    const auto make = [&](const QString& name) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    };
    make(QStringLiteral("trip.avi"));
    QCOMPARE(renamedOutputFile(output, QStringLiteral(".avi")), dir.filePath("trip_1.avi"));
    make(QStringLiteral("trip_1.avi"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("trip_2.avi")));
    // The link points at a file that does not exist. A check that followed links would see
    // trip_3.avi as free and return it.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")), dir.filePath("trip_3.avi")));
    QCOMPARE(renamedOutputFile(output, QStringLiteral(".avi")), dir.filePath("trip_4.avi"));
}

// A line break or another control character in the output name is refused in words that show
// where it stands.
void tst_CommandLines::outputName_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("problem");
    // The expected refusal, quoting the name with the offending character replaced so that the
    // notice shows where it stands.
    const auto refused = [](const QString& shown) {
        return QStringLiteral("The output file name \"%1\" holds a line break or another control "
                              "character; choose a name without one.")
            .arg(shown);
    };
    // An empty problem means the name is accepted.
    QTest::newRow("plain") << "/o/all.avi"
                           << "";
    QTest::newRow("blanks, quotes and letters") << "/o/my \"trip\" é.avi"
                                                << "";
    // A line feed, carriage return or tab is shown as its Unicode control picture (U+240A, U+240D,
    // U+2409).
    QTest::newRow("line feed") << "/o/a\nb.avi" << refused(QStringLiteral("/o/a\u240Ab.avi"));
    QTest::newRow("carriage return") << "/o/a\rb.avi" << refused(QStringLiteral("/o/a\u240Db.avi"));
    QTest::newRow("tab") << "/o/a\tb.avi" << refused(QStringLiteral("/o/a\u2409b.avi"));
    // The literal is split after "\x7f" because a hex escape would otherwise swallow the following
    // "b". DEL has no control picture here and is shown as U+FFFD.
    QTest::newRow("delete") << "/o/a\x7f"
                               "b.avi"
                            << refused(QStringLiteral("/o/a\uFFFDb.avi"));
    // The line separator U+2028 is not an ASCII control, yet it breaks the line too. It is refused
    // and shown as U+FFFD.
    QTest::newRow("line separator")
        << "/o/a\u2028b.avi" << refused(QStringLiteral("/o/a\uFFFDb.avi"));
}

void tst_CommandLines::outputName()
{
    QFETCH(QString, output);
    QTEST(outputNameProblem(output), "problem");
}

// Runs the tests under a QCoreApplication, without a GUI, since only strings and files are
// checked.
QTEST_GUILESS_MAIN(tst_CommandLines)
#include "tst_commandlines.moc"
