/*
 * Checks splitCommandLine and quoteArgument with Qt's data-driven tests: each *_data slot fills a
 * table of rows, and the slot of the same name runs once for each row, reading the columns with
 * QFETCH. split compares the split of each command line with its expected list of arguments. quote
 * checks the quoted form of each argument, then feeds that form back through splitCommandLine,
 * alone and among other arguments, so quoting and splitting must agree on every row.
 */
#include "platform/CommandLine.h"

#include <QTest>

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void split_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<QStringList>("arguments");

        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("blanks only") << " \t  " << QStringList{};
        QTest::newRow("blanks separate") << " a  b\tc " << QStringList{"a", "b", "c"};
        QTest::newRow("quotes group") << "\"a b\" c" << QStringList{"a b", "c"};
        // A quoted stretch does not end the argument: a, then b c in quotes, then d join into one
        // argument, and the blank inside the quotes is kept.
        QTest::newRow("quotes inside an argument") << "a\"b c\"d" << QStringList{"ab cd"};
        // Empty quotes make an empty argument of their own, so the result has three entries and
        // the middle one is empty.
        QTest::newRow("empty quotes are an argument") << "a \"\" b" << QStringList{"a", "", "b"};
        QTest::newRow("empty quotes alone") << "\"\"" << QStringList{""};
        QTest::newRow("quote pair outside quotes") << "a\"\"b" << QStringList{"ab"};
        // Within quotes, a doubled quote gives one literal quote and quoting goes on.
        QTest::newRow("doubled quote inside quotes") << "\"a\"\"b\"" << QStringList{"a\"b"};
        // Quoting still holds after the doubled quote, so the blank in b c stays inside the first
        // argument and only the blank before d splits.
        QTest::newRow("doubled quote keeps the quoted part")
            << "\"a\"\"b c\" d" << QStringList{"a\"b c", "d"};
        QTest::newRow("unclosed quote runs to the end")
            << "\"open  end" << QStringList{"open  end"};
        QTest::newRow("escaped quote") << "\\\"a" << QStringList{"\"a"};
        QTest::newRow("escaped quote inside quotes")
            << "\"say \\\"hi\\\"\" x" << QStringList{"say \"hi\"", "x"};
        // Backslashes not followed by a quote are copied as they are, however many there are and
        // wherever they stand, the very end included.
        QTest::newRow("backslashes alone are literal")
            << "C:\\dir\\\\file \\x\\" << QStringList{"C:\\dir\\\\file", "\\x\\"};
        // Before a quote, each pair of backslashes gives one backslash, and an even count leaves
        // the quote free to open quoting: a, one backslash, then b c quoted.
        QTest::newRow("two backslashes and a quote") << "a\\\\\"b c\"" << QStringList{"a\\b c"};
        // With an odd count, the pairs give backslashes and the last backslash escapes the quote:
        // three backslashes give one backslash and a literal quote.
        QTest::newRow("three backslashes and a quote") << "a\\\\\\\"b" << QStringList{"a\\\"b"};
        // Four backslashes before the closing quote give two, and the quote still closes, so b is
        // a separate argument.
        QTest::newRow("four backslashes and a quote")
            << "\"a\\\\\\\\\" b" << QStringList{"a\\\\", "b"};
        QTest::newRow("backslash before the closing quote escapes it")
            << "\"a\\\" b" << QStringList{"a\" b"};
        QTest::newRow("trailing backslash") << "\"dir\\" << QStringList{"dir\\"};
        QTest::newRow("tab inside quotes") << "\"a\tb\"" << QStringList{"a\tb"};
        QTest::newRow("conversion line") << " \"/in/My Clip.mp4\" -o \"/tmp/temp/0.avi\" -oac "
                                            "mp3lame -ovc lavc -ofps 30 -vf scale=640:480"
                                         << QStringList{"/in/My Clip.mp4",
                                                        "-o",
                                                        "/tmp/temp/0.avi",
                                                        "-oac",
                                                        "mp3lame",
                                                        "-ovc",
                                                        "lavc",
                                                        "-ofps",
                                                        "30",
                                                        "-vf",
                                                        "scale=640:480"};
        QTest::newRow("join line")
            << " \"/t/0.avi\" \"/t/1.avi\" -o \"/out/joined.mp4\" -ovc lavc -lavcopts "
               "vcodec=mpeg4:vbitrate=800"
            << QStringList{"/t/0.avi", "/t/1.avi", "-o",        "/out/joined.mp4",
                           "-ovc",     "lavc",     "-lavcopts", "vcodec=mpeg4:vbitrate=800"};
        QTest::newRow("non-ASCII paths")
            << QString::fromUtf8(" \"/home/jos\u00e9/\u89c6\u9891 1.mp4\" -o \"/tmp/\u00fc.avi\"")
            << QStringList{QString::fromUtf8("/home/jos\u00e9/\u89c6\u9891 1.mp4"), "-o",
                           QString::fromUtf8("/tmp/\u00fc.avi")};
        // A character outside the basic plane takes two UTF-16 units in a QString, and the split
        // keeps the pair together.
        QTest::newRow("non-BMP character")
            << QString::fromUtf8("\"/v/\U0001F3AC clip.avi\"")
            << QStringList{QString::fromUtf8("/v/\U0001F3AC clip.avi")};
    }
    void split()
    {
        QFETCH(QString, commandLine);
        QFETCH(QStringList, arguments);
        QCOMPARE(splitCommandLine(commandLine), arguments);
    }

    void quote_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("quoted");

        // Every argument is wrapped in quotes, even one with no blank in it.
        QTest::newRow("plain path") << "/tmp/a.avi"
                                    << "\"/tmp/a.avi\"";
        QTest::newRow("blanks") << "/my videos/a b.avi"
                                << "\"/my videos/a b.avi\"";
        QTest::newRow("empty") << ""
                               << "\"\"";
        QTest::newRow("quote") << "/v/say \"hi\".avi"
                               << "\"/v/say \\\"hi\\\".avi\"";
        QTest::newRow("only a quote") << "\""
                                      << "\"\\\"\"";
        QTest::newRow("inner backslash stays") << "a\\b"
                                               << "\"a\\b\"";
        // A trailing backslash is doubled so that it does not escape the closing quote; the split
        // turns the pair back into one.
        QTest::newRow("backslash at the end") << "dir\\"
                                              << "\"dir\\\\\"";
        QTest::newRow("two backslashes at the end") << "dir\\\\"
                                                    << "\"dir\\\\\\\\\"";
        // A backslash before a quote is doubled and the quote is then escaped: one backslash and a
        // quote become three backslashes and a quote.
        QTest::newRow("backslash before a quote") << "a\\\"b"
                                                  << "\"a\\\\\\\"b\"";
        QTest::newRow("tab") << "a\tb"
                             << "\"a\tb\"";
        QTest::newRow("non-ASCII") << QString::fromUtf8("/home/jos\u00e9/\u89c6\u9891.mp4")
                                   << QString::fromUtf8("\"/home/jos\u00e9/\u89c6\u9891.mp4\"");
    }
    void quote()
    {
        QFETCH(QString, argument);
        QFETCH(QString, quoted);
        QCOMPARE(quoteArgument(argument), quoted);
        // Back through the splitter, alone and among other arguments.
        QCOMPARE(splitCommandLine(quoted), QStringList{argument});
        // Among other arguments, the closing quote must end the argument; the second copy comes
        // straight from quoteArgument, and the blanks around each piece separate the four
        // arguments.
        QCOMPARE(splitCommandLine(" " + quoted + " -o " + quoteArgument(argument) + " -x"),
                 (QStringList{argument, "-o", argument, "-x"}));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
