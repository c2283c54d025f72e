// The encoder's command lines of both stages, exactly, and what the encoder gets from them.
#include "CheckJoin.h"
#include "job/CommandLines.h"
#include "platform/CommandLine.h"

#include <QtTest>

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
};

void tst_CommandLines::conversion_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("scale");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("plain")
        << "/v/a.mpg"
        << "/t/0.avi"
        << "320:240"
        << " \"/v/a.mpg\" -o \"/t/0.avi\" -oac mp3lame -ovc lavc -ofps 30 -vf scale=320:240"
        << QStringList{"/v/a.mpg", "-o",    "/t/0.avi", "-oac", "mp3lame",      "-ovc",
                       "lavc",     "-ofps", "30",       "-vf",  "scale=320:240"};
    QTest::newRow("blanks and letters") << "/v/my film é.avi"
                                        << "/t d/10.avi"
                                        << "640:480"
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
    QTest::newRow("quote in name")
        << "/v/say \"hi\".avi"
        << "/t/1.avi"
        << ":"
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
}

void tst_CommandLines::conversion()
{
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(QString, scale);
    const QString line = conversionCommandLine(input, output, scale);
    QTEST(line, "line");
    QTEST(splitCommandLine(line), "arguments");
}

void tst_CommandLines::join()
{
    QCOMPARE(temporaryFile(QStringLiteral("/t/"), 10), QStringLiteral("/t/10.avi"));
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
    const QString line =
        joinCommandLine(joinInputList(QStringLiteral("/tmp dir/"), 3),
                        QStringLiteral("/o/a \"b\".avi"), QStringLiteral(" -ovc lavc -srate"));
    QCOMPARE(splitCommandLine(line),
             (QStringList{"/tmp dir/0.avi", "/tmp dir/1.avi", "/tmp dir/2.avi", "-o",
                          "/o/a \"b\".avi", "-ovc", "lavc", "-srate"}));
}

void tst_CommandLines::conversionIsWhatTheCheckPlans_data()
{
    QTest::addColumn<QString>("scale");
    QTest::newRow("size") << "320:240";
    QTest::newRow("kept sides") << "-2:-2";
    QTest::newRow("empty") << ":";
}

// The check of the join plans each conversion with the encoder's own list of conversion
// options; the conversions must run exactly those words, or the check approves a job that
// then runs otherwise.
void tst_CommandLines::conversionIsWhatTheCheckPlans()
{
    QFETCH(QString, scale);
    const QStringList words = splitCommandLine(
        conversionCommandLine(QStringLiteral("in.mov"), QStringLiteral("0.avi"), scale));
    QStringList planned;
    for (const std::string& word : encoder::conversionOptions("scale=" + scale.toStdString()))
        planned << QString::fromStdString(word);
    QCOMPARE(words.mid(3), planned);
    QCOMPARE(words.mid(0, 3), (QStringList{"in.mov", "-o", "0.avi"}));
}

void tst_CommandLines::checkJoin_data()
{
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("scale");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("arguments");
    const QString options = QStringLiteral(" -ovc lavc -vf scale=320:240 -srate 44100");
    QTest::newRow("plain")
        << QStringList{"/v/a.mpg", "/v/b.mov"} << "/o/all.mp4" << options << "320:240"
        << " \"/v/a.mpg\" \"/v/b.mov\" -o \"/o/all.mp4\"  -ovc lavc -vf scale=320:240 -srate "
           "44100 -checkjoin scale=320:240"
        << QStringList{"/v/a.mpg", "/v/b.mov", "-o",         "/o/all.mp4",
                       "-ovc",     "lavc",     "-vf",        "scale=320:240",
                       "-srate",   "44100",    "-checkjoin", "scale=320:240"};
    QTest::newRow("empty size and sample rate")
        << QStringList{"/v/a.mpg", "/v/b.mov"} << "/o/all.avi"
        << " -ovc lavc -vf scale=: -srate "
        << ":"
        << " \"/v/a.mpg\" \"/v/b.mov\" -o \"/o/all.avi\"  -ovc lavc -vf scale=: -srate  "
           "-checkjoin scale=:"
        << QStringList{"/v/a.mpg", "/v/b.mov", "-o",     "/o/all.avi", "-ovc",   "lavc",
                       "-vf",      "scale=:",  "-srate", "-checkjoin", "scale=:"};
    QTest::newRow("no size at all")
        << QStringList{"/v/a.mpg"} << "/o/all.avi"
        << " -ovc lavc"
        << ""
        << " \"/v/a.mpg\" -o \"/o/all.avi\"  -ovc lavc -checkjoin scale="
        << QStringList{"/v/a.mpg", "-o", "/o/all.avi", "-ovc", "lavc", "-checkjoin", "scale="};
    QTest::newRow("blanks and quotes in names, a size quoted as one piece")
        << QStringList{"/v/my film.avi", "/v/say \"hi\".avi"} << "/o d/all.avi"
        << " -ovc lavc"
        << "\"320:240 -o /x/y.avi\""
        << " \"/v/my film.avi\" \"/v/say \\\"hi\\\".avi\" -o \"/o d/all.avi\"  -ovc lavc "
           "-checkjoin "
           "scale=\"320:240 -o /x/y.avi\""
        << QStringList{
               "/v/my film.avi", "/v/say \"hi\".avi",        "-o", "/o d/all.avi", "-ovc", "lavc",
               "-checkjoin",     "scale=320:240 -o /x/y.avi"};
}

void tst_CommandLines::checkJoin()
{
    QFETCH(QStringList, inputs);
    QFETCH(QString, output);
    QFETCH(QString, options);
    QFETCH(QString, scale);
    const QString line = checkJoinCommandLine(inputs, output, options, scale);
    QTEST(line, "line");
    QTEST(splitCommandLine(line), "arguments");
}

void tst_CommandLines::renamed_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("renamed");
    QTest::newRow("mp4") << "/o/all.mp4"
                         << ".mp4"
                         << "/o/all_1.mp4";
    QTest::newRow("appended ext") << "/o/film.avi.mp4"
                                  << ".mp4"
                                  << "/o/film.avi_1.mp4";
    QTest::newRow("dot in folder") << "/o.d/all"
                                   << ".avi"
                                   << "/o.d/all_1.avi";
}

void tst_CommandLines::renamed()
{
    QFETCH(QString, output);
    QFETCH(QString, ext);
    QTEST(renamedOutputFile(output, ext), "renamed");
}

QTEST_GUILESS_MAIN(tst_CommandLines)
#include "tst_commandlines.moc"
