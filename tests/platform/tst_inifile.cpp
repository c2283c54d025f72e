/*
 * Exercises IniFile, IniSnapshot and the regular-file helpers against real files in a
 * QTemporaryDir that lives as long as the test object. freshPath gives each case its own numbered
 * subfolder, so no case sees another case's file, and fileWith writes the given bytes there. Read
 * cases build a file and compare a read with its expected value or with the caller's default.
 * Write cases compare the exact bytes afterwards and read the value back, while failing writes are
 * caught as PlaitError by failureOf and their text compared. The chmod, mkfifo, link and stat
 * calls tie the test to a POSIX system.
 */
#include "platform/Errors.h"
#include "platform/IniFile.h"
#include "platform/RegularFile.h"

#include "Deadline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A byte string from a literal that may hold zero bytes.
template <std::size_t N> QByteArray bytes(const char (&text)[N])
{
    // N counts the literal's terminating zero; N - 1 drops only that byte and keeps zero bytes
    // inside, so a three-character literal with a zero in the middle gives three bytes.
    return QByteArray(text, N - 1);
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // On failure, QVERIFY and QCOMPARE return from this helper only; the failure is still recorded
    // against the running test.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    // A marker rather than an empty array, so a file that cannot be opened never compares equal to
    // empty content.
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

// Runs a write that must fail and returns the error text, or "<no error>".
template <class Write> QString failureOf(Write&& write)
{
    // Only PlaitError is caught; any other exception leaves the lambda and reaches the test
    // framework.
    try {
        write();
    } catch (const PlaitError& e) {
        return e.text();
    }
    // Reached when the write returns normally; callers compare this text with the expected error
    // text, so such a case fails.
    return QStringLiteral("<no error>");
}

} // namespace

class TestIniFile : public QObject
{
    Q_OBJECT

private:
    // Removed with its contents when the test object is destroyed; initTestCase stops the run if
    // the folder could not be made.
    QTemporaryDir m_dir;
    // Counts cases; the pre-increment in freshPath makes the first folder case1 and never reuses a
    // number.
    int m_case = 0;

    // A fresh path in the test folder for each case.
    QString freshPath()
    {
        // Only names the path: the folder is not created here, which readMissing relies on to get
        // a missing file, while the write tests create the folder themselves.
        return m_dir.filePath(QStringLiteral("case%1/Preferences.ini").arg(++m_case));
    }
    QString fileWith(const QByteArray& content)
    {
        const QString path = freshPath();
        // The case folder does not exist yet, so it is made before the write.
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeBytes(path, content);
        return path;
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void readString_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        const QString def = QStringLiteral("<default>");
        QTest::newRow("plain") << QByteArray("[Main]\nKey=value\n") << "Main"
                               << "Key"
                               << "value";
        QTest::newRow("missing key") << QByteArray("[Main]\nOther=1\n") << "Main"
                                     << "Key" << def;
        QTest::newRow("missing section") << QByteArray("[Other]\nKey=1\n") << "Main"
                                         << "Key" << def;
        QTest::newRow("empty file") << QByteArray() << "Main"
                                    << "Key" << def;
        // Section and key names match whatever their case in the file.
        QTest::newRow("section and key ignore case") << QByteArray("[mAIN]\nkEY=v\n") << "Main"
                                                     << "Key"
                                                     << "v";
        // The file holds the names in upper case as UTF-8, and the lookup in lower case beyond
        // ASCII must still match.
        QTest::newRow("letters beyond ASCII ignore case")
            << QByteArray("[\xC3\x84RGER]\nK\xC3\x9CHL=v\n") << QStringLiteral("\u00E4rger")
            << QStringLiteral("k\u00FChl") << "v";
        // The key in the file begins with the Kelvin sign, which case folding maps to k, so it
        // matches the lookup key.
        QTest::newRow("folded like the comparison: Kelvin sign is k")
            << QByteArray("[Main]\n\xE2\x84\xAA"
                          "ey=v\n")
            << "Main"
            << "key"
            << "v";
        // Blanks and tabs around the brackets, the name, the key and the value are trimmed, while
        // the blank inside the value stays.
        QTest::newRow("blanks around header, key and value")
            << QByteArray("  [ Main ]  \n \t Key \t=  a value \t\n") << "Main"
            << "Key"
            << "a value";
        // The first matching key answers, and the second spelling of it is never consulted.
        QTest::newRow("first key wins") << QByteArray("[Main]\nKey=first\nKEY=second\n") << "Main"
                                        << "Key"
                                        << "first";
        // Only the first Main section is searched, so a key found only under the second Main gives
        // the default.
        QTest::newRow("first section wins")
            << QByteArray("[Main]\nA=1\n[Main]\nKey=second\n") << "Main"
            << "Key" << def;
        // A new header ends the section, so Key under Next is not a key of Main.
        QTest::newRow("key of the next section")
            << QByteArray("[Main]\nA=1\n[Next]\nKey=x\n") << "Main"
            << "Key" << def;
        // A key before any header belongs to no section.
        QTest::newRow("key before every section") << QByteArray("Key=x\n[Main]\n") << "Main"
                                                  << "Key" << def;
        QTest::newRow("empty value is empty text") << QByteArray("[Main]\nKey=\n") << "Main"
                                                   << "Key"
                                                   << "";
        QTest::newRow("blank value is empty text") << QByteArray("[Main]\nKey=   \n") << "Main"
                                                   << "Key"
                                                   << "";
        QTest::newRow("line without equals is no key") << QByteArray("[Main]\nKey\n") << "Main"
                                                       << "Key" << def;
        // A line starting with a semicolon is a comment, even when the lookup asks for its exact
        // text.
        QTest::newRow("comment is no key") << QByteArray("[Main]\n;Key=1\n") << "Main"
                                           << ";Key" << def;
        // Only the first equals sign splits the key from the value.
        QTest::newRow("equals inside value") << QByteArray("[Main]\nKey=a=b\n") << "Main"
                                             << "Key"
                                             << "a=b";
        // A matched pair of outer quotes is removed and the blanks inside it are kept, so quotes
        // protect blanks from trimming.
        QTest::newRow("double quotes removed")
            << QByteArray("[Main]\nKey=\"  spaced  \"\n") << "Main"
            << "Key"
            << "  spaced  ";
        QTest::newRow("single quotes removed") << QByteArray("[Main]\nKey='x'\n") << "Main"
                                               << "Key"
                                               << "x";
        // Only one outer pair is removed: two quotes at each end leave one at each end.
        QTest::newRow("one pair only") << QByteArray("[Main]\nKey=\"\"x\"\"\n") << "Main"
                                       << "Key"
                                       << "\"x\"";
        // Quotes are removed only when the first and last characters are the same kind of quote.
        QTest::newRow("unmatched quotes kept") << QByteArray("[Main]\nKey=\"x'\n") << "Main"
                                               << "Key"
                                               << "\"x'";
        // A single quote character is not a pair, so it stays.
        QTest::newRow("lone quote kept") << QByteArray("[Main]\nKey=\"\n") << "Main"
                                         << "Key"
                                         << "\"";
        QTest::newRow("empty quotes") << QByteArray("[Main]\nKey=\"\"\n") << "Main"
                                      << "Key"
                                      << "";
        QTest::newRow("CRLF") << QByteArray("[Main]\r\nKey=v\r\n") << "Main"
                              << "Key"
                              << "v";
        QTest::newRow("no final line end") << QByteArray("[Main]\nKey=last") << "Main"
                                           << "Key"
                                           << "last";
        QTest::newRow("UTF-8 BOM") << QByteArray("\xEF\xBB\xBF[Main]\nKey=v\n") << "Main"
                                   << "Key"
                                   << "v";
        QTest::newRow("UTF-8 text")
            << QByteArray("[Main]\nKey=/home/jos\xC3\xA9/\xE8\xA7\x86.avi\n") << "Main"
            << "Key" << QString::fromUtf8("/home/jos\u00e9/\u89c6.avi");
        // Values are cut to 2047 characters: 3000 letters read as the first 2047.
        QTest::newRow("2047 characters read")
            << QByteArray("[Main]\nKey=" + QByteArray(3000, 'a') + "\n") << "Main"
            << "Key" << QString(2047, u'a');
        // A value of exactly 2047 characters is kept whole, so the cut lies just above 2047, not
        // at it.
        QTest::newRow("2047 characters exactly")
            << QByteArray("[Main]\nKey=" + QByteArray(2047, 'b') + "\n") << "Main"
            << "Key" << QString(2047, u'b');
        // Zero bytes are dropped before the text is parsed, which joins a and b.
        QTest::newRow("zero bytes dropped") << bytes("[Main]\nKey=a\0b\n") << "Main"
                                            << "Key"
                                            << "ab";
        // ASCII stored as two bytes per character, the second byte zero, reads like plain ASCII
        // once the zero bytes are dropped, CR LF endings included.
        QTest::newRow("wide characters")
            << bytes("[\0M\0a\0i\0n\0]\0\r\0\n\0K\0e\0y\0=\0w\0\r\0\n\0") << "Main"
            << "Key"
            << "w";
        // Lines of binary junk are neither headers nor keys; they are skipped without stopping the
        // read.
        QTest::newRow("binary bytes around a good line")
            << bytes("\x00\xFF\xFE\x80garbage\x01\x02\n[Main]\nKey=ok\n\xC0\xC1\xF5\xFF\x00\n")
            << "Main"
            << "Key"
            << "ok";
        // An invalid UTF-8 byte becomes the replacement character rather than ending the value.
        QTest::newRow("invalid UTF-8 in the value") << QByteArray("[Main]\nKey=a\xFF\n") << "Main"
                                                    << "Key" << QString::fromUtf8("a\uFFFD");
    }
    void readString()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const IniFile ini(fileWith(content));
        // The same default marker as the table's def, so a missing key compares equal to it.
        QCOMPARE(ini.readString(section, key, QStringLiteral("<default>")), expected);
    }

    void snapshotReadsTheFileOnce()
    {
        // A snapshot answers from the file as it was read, however often it is asked; every
        // IniFile read sees the file as it is now.
        const QString path = fileWith("[Main]\nKey=old\nNumber=$10\nFlag=1\n");
        // The snapshot is taken here, before the file is overwritten below.
        const IniSnapshot snapshot(path);
        writeBytes(path, "[Main]\nKey=new\n");
        QCOMPARE(snapshot.readString("main", "KEY", "d"), QStringLiteral("old"));
        // $10 is hexadecimal, so the snapshot's integer read gives 16.
        QCOMPARE(snapshot.readInteger("Main", "Number", 0), 16);
        QCOMPARE(snapshot.readBool("Main", "Flag", false), true);
        QCOMPARE(snapshot.readString("Main", "Other", "d"), QStringLiteral("d"));
        QCOMPARE(IniFile(path).readString("Main", "Key", "d"), QStringLiteral("new"));
    }

    void readMissing()
    {
        // A missing file and a folder standing where the file should be read as defaults.
        const IniFile missing(freshPath());
        QCOMPARE(missing.readString("Main", "Key", "d"), QStringLiteral("d"));
        QCOMPARE(missing.readInteger("Main", "Key", 5), 5);
        QCOMPARE(missing.readBool("Main", "Key", true), true);
        const QString folder = freshPath();
        QVERIFY(QDir().mkpath(folder));
        // A folder under the file's name reads like a missing file.
        QCOMPARE(IniFile(folder).readString("Main", "Key", "d"), QStringLiteral("d"));
    }

    void readInteger_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("expected");

        QTest::newRow("decimal") << "12" << 12;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("leading zeros") << "007" << 7;
        QTest::newRow("negative") << "-5" << -5;
        QTest::newRow("plus sign") << "+5" << 5;
        QTest::newRow("blanks trimmed") << "  42  " << 42;
        QTest::newRow("quoted") << "\"9\"" << 9;
        QTest::newRow("0x hex") << "0x1A" << 26;
        QTest::newRow("0X hex") << "0X1a" << 26;
        // 0x1 is a prefix plus one digit, unlike the bare prefix further down, which gives the
        // default.
        QTest::newRow("0x1 is one") << "0x1" << 1;
        QTest::newRow("dollar hex") << "$ff" << 255;
        QTest::newRow("negative hex") << "-$10" << -16;
        // Hex values are read as 32 bits and may wrap: eight F digits give -1, while the nine
        // digits of 0x100000000 overflow and give the default.
        QTest::newRow("hex uses 32 bits") << "$FFFFFFFF" << -1;
        QTest::newRow("largest") << "2147483647" << 2147483647;
        // -2147483647 - 1 spells the smallest int as an int expression, since 2147483648 alone
        // does not fit in an int.
        QTest::newRow("smallest") << "-2147483648" << int(-2147483647 - 1);
        // Decimal values one past either end of the int range give the default 77 rather than
        // wrapping.
        QTest::newRow("decimal overflow") << "2147483648" << 77;
        QTest::newRow("negative overflow") << "-2147483649" << 77;
        QTest::newRow("hex overflow") << "0x100000000" << 77;
        QTest::newRow("long digits") << "99999999999999999999999" << 77;
        QTest::newRow("empty") << "" << 77;
        QTest::newRow("letters") << "abc" << 77;
        QTest::newRow("trailing letters") << "12abc" << 77;
        QTest::newRow("inner blank") << "1 2" << 77;
        QTest::newRow("fraction") << "1.5" << 77;
        QTest::newRow("bare 0x") << "0x" << 77;
        QTest::newRow("bare dollar") << "$" << 77;
        QTest::newRow("bare sign") << "-" << 77;
        QTest::newRow("two signs") << "--1" << 77;
        // Hex digits count only after a 0x, 0X or $ prefix.
        QTest::newRow("hex digit without prefix") << "1f" << 77;
        // Only ASCII digits are accepted: an Arabic-Indic digit and a full-width digit give the
        // default.
        QTest::newRow("non-ASCII digit") << QString::fromUtf8("\u0663") << 77;
        QTest::newRow("full-width digit") << QString::fromUtf8("\uff11") << 77;
    }
    void readInteger()
    {
        QFETCH(QString, value);
        QFETCH(int, expected);
        const IniFile ini(fileWith("[Main]\nKey=" + value.toUtf8() + "\n"));
        // 77 is the default, and no row that parses expects it, so a failed parse can be told
        // apart from a value.
        QCOMPARE(ini.readInteger("Main", "Key", 77), expected);
    }

    void readBool_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("def");
        QTest::addColumn<bool>("expected");

        // readBool reads the value as an integer: any non-zero value in any accepted form is true,
        // and zero is false.
        QTest::newRow("1") << QByteArray("[Main]\nKey=1\n") << false << true;
        QTest::newRow("0") << QByteArray("[Main]\nKey=0\n") << true << false;
        QTest::newRow("any non-zero") << QByteArray("[Main]\nKey=2\n") << false << true;
        QTest::newRow("negative") << QByteArray("[Main]\nKey=-1\n") << false << true;
        QTest::newRow("0x1") << QByteArray("[Main]\nKey=0x1\n") << false << true;
        QTest::newRow("$0") << QByteArray("[Main]\nKey=$0\n") << true << false;
        // A value that is no integer gives the caller's default, whichever it is, and the word
        // true is such a value.
        QTest::newRow("abc gives false default")
            << QByteArray("[Main]\nKey=abc\n") << false << false;
        QTest::newRow("abc gives true default") << QByteArray("[Main]\nKey=abc\n") << true << true;
        QTest::newRow("true is no number") << QByteArray("[Main]\nKey=true\n") << false << false;
        QTest::newRow("empty gives default") << QByteArray("[Main]\nKey=\n") << true << true;
        QTest::newRow("missing gives default") << QByteArray("[Main]\n") << true << true;
    }
    void readBool()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, def);
        QFETCH(bool, expected);
        QCOMPARE(IniFile(fileWith(content)).readBool("Main", "Key", def), expected);
    }

    void writeString_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");

        QTest::newRow("empty file") << QByteArray() << "Main"
                                    << "Key"
                                    << "v" << QByteArray("[Main]\nKey=v\n");
        // Only the key's own line is rewritten; the comment, the blank lines, the spacing of other
        // keys and the other section's Key stay byte for byte.
        QTest::newRow("update in place, all else kept")
            << QByteArray("; settings\n\n[Main]\n  Version = 2.0\nKey=old\n\n[Other]\nKey=x\n")
            << "Main"
            << "Key"
            << "new"
            << QByteArray("; settings\n\n[Main]\n  Version = 2.0\nKey=new\n\n[Other]\nKey=x\n");
        // The rewritten line keeps the file's spelling of the key but drops the blanks around it
        // and the old value, giving KEY=new.
        QTest::newRow("key keeps the file's spelling")
            << QByteArray("[MAIN]\n  KEY  =  old  \n") << "Main"
            << "key"
            << "new" << QByteArray("[MAIN]\nKEY=new\n");
        QTest::newRow("first key of duplicates") << QByteArray("[Main]\nKey=1\nKey=2\n") << "Main"
                                                 << "Key"
                                                 << "3" << QByteArray("[Main]\nKey=3\nKey=2\n");
        // The key goes into the first Main section, after its last key A=1, and the second Main is
        // left alone.
        QTest::newRow("first section of duplicates")
            << QByteArray("[Main]\nA=1\n[Main]\nKey=2\n") << "Main"
            << "Key"
            << "3" << QByteArray("[Main]\nA=1\nKey=3\n[Main]\nKey=2\n");
        // The new line goes right after the last key line B=2, before the blank line and the
        // comment that lead to the next section.
        QTest::newRow("appended after the section's last key")
            << QByteArray("[Main]\nA=1\n; about B\nB=2\n\n; next\n[Next]\nC=3\n") << "Main"
            << "Key"
            << "v" << QByteArray("[Main]\nA=1\n; about B\nB=2\nKey=v\n\n; next\n[Next]\nC=3\n");
        // With no keys in the section, the new line follows the header directly.
        QTest::newRow("section without keys") << QByteArray("[Main]\n\n[Next]\n") << "Main"
                                              << "Key"
                                              << "v" << QByteArray("[Main]\nKey=v\n\n[Next]\n");
        // A header without a line end gets one before the new key line.
        QTest::newRow("header as the last line without end")
            << QByteArray("[Main]") << "Main"
            << "Key"
            << "v" << QByteArray("[Main]\nKey=v\n");
        QTest::newRow("last key without line end") << QByteArray("[Main]\nA=1") << "Main"
                                                   << "Key"
                                                   << "v" << QByteArray("[Main]\nA=1\nKey=v\n");
        // A new section goes at the end, after one blank line.
        QTest::newRow("new section at the end")
            << QByteArray("[Other]\nA=1\n") << "Main"
            << "Key"
            << "v" << QByteArray("[Other]\nA=1\n\n[Main]\nKey=v\n");
        // An existing blank line at the end is used rather than doubled.
        QTest::newRow("new section after a blank line")
            << QByteArray("[Other]\nA=1\n\n") << "Main"
            << "Key"
            << "v" << QByteArray("[Other]\nA=1\n\n[Main]\nKey=v\n");
        // The missing line end is added first, then the blank line and the new section.
        QTest::newRow("new section, no final line end")
            << QByteArray("[Other]\nA=1") << "Main"
            << "Key"
            << "v" << QByteArray("[Other]\nA=1\n\n[Main]\nKey=v\n");
        // The file's CRLF endings are kept, and the new line uses CRLF too.
        QTest::newRow("CRLF kept and used")
            << QByteArray("[Main]\r\nA=1\r\n[Other]\r\n") << "Main"
            << "Key"
            << "v" << QByteArray("[Main]\r\nA=1\r\nKey=v\r\n[Other]\r\n");
        QTest::newRow("CRLF update") << QByteArray("[Main]\r\nKey=1\r\n") << "Main"
                                     << "Key"
                                     << "2" << QByteArray("[Main]\r\nKey=2\r\n");
        // A UTF-8 byte order mark at the start is kept.
        QTest::newRow("BOM kept") << QByteArray("\xEF\xBB\xBF[Main]\nKey=1\n") << "Main"
                                  << "Key"
                                  << "2" << QByteArray("\xEF\xBB\xBF[Main]\nKey=2\n");
        QTest::newRow("empty value") << QByteArray("[Main]\nKey=1\n") << "Main"
                                     << "Key"
                                     << "" << QByteArray("[Main]\nKey=\n");
        QTest::newRow("UTF-8 value")
            << QByteArray() << "Main"
            << "Output File" << QString::fromUtf8("/v/\u00e9\u89c6.avi")
            << QByteArray("[Main]\nOutput File=/v/\xC3\xA9\xE8\xA7\x86.avi\n");
        // A value with blanks at its ends is written in double quotes, which reading removes, so
        // the blanks survive the round trip.
        QTest::newRow("blanks at the ends protected by quotes")
            << QByteArray() << "Main"
            << "Key"
            << " a " << QByteArray("[Main]\nKey=\" a \"\n");
        // A value that itself starts and ends with matching quotes is wrapped again, so reading
        // removes only the added pair.
        QTest::newRow("quoted value protected by quotes")
            << QByteArray() << "Main"
            << "Key"
            << "'a'" << QByteArray("[Main]\nKey=\"'a'\"\n");
        // Inner quotes need no protection, since reading removes only a matched outer pair.
        QTest::newRow("inner quotes unchanged")
            << QByteArray() << "Main"
            << "Key"
            << "a \"b\" c" << QByteArray("[Main]\nKey=a \"b\" c\n");
        // Lines the parser does not use, zero bytes and lone CRs included, are written back
        // exactly.
        QTest::newRow("binary lines kept byte for byte")
            << bytes("\x00\xFF\x80\r\r\n[Main]\nKey=1\n\xC0\x00\xFE") << "Main"
            << "Key"
            << "2" << bytes("\x00\xFF\x80\r\r\n[Main]\nKey=2\n\xC0\x00\xFE");
    }
    void writeString()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);

        // An empty before means no file: the path is fresh and the folder is made on the next
        // line, so the write creates the file.
        const QString path = before.isEmpty() ? freshPath() : fileWith(before);
        QDir().mkpath(QFileInfo(path).absolutePath());
        IniFile ini(path);
        ini.writeString(section, key, value);
        QCOMPARE(readBytes(path), after);
        // Reading back through the same IniFile checks that the read undoes whatever quoting the
        // write chose.
        QCOMPARE(ini.readString(section, key, QStringLiteral("<default>")), value);
    }

    void writeNumbers()
    {
        IniFile ini(fileWith("[Main]\nProfile=3\n"));
        ini.writeInteger("Main", "Profile", -1);
        ini.writeBool("Main", "Ask", true);
        ini.writeBool("Main", "Rename", false);
        ini.writeInteger("Main", "Big", 2147483647);
        // Integers are written in decimal and bools as 1 or 0, and new keys are appended in the
        // order they were written.
        QCOMPARE(readBytes(ini.path()),
                 QByteArray("[Main]\nProfile=-1\nAsk=1\nRename=0\nBig=2147483647\n"));
        QCOMPARE(ini.readInteger("Main", "Profile", 0), -1);
        QCOMPARE(ini.readBool("Main", "Ask", false), true);
        QCOMPARE(ini.readBool("Main", "Rename", true), false);
    }

    void writeFails_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder missing") << "missing folder";
        QTest::newRow("folder where the file should be") << "folder";
        QTest::newRow("read-only file") << "read-only file";
        QTest::newRow("read-only folder") << "read-only folder";
        QTest::newRow("line break in the value") << "line break";
    }
    void writeFails()
    {
        QFETCH(QString, kind);
        const QByteArray original("; keep me\n[Main]\nKey=old\n");
        QString path = fileWith(original);
        const QString folder = QFileInfo(path).absolutePath();
        QString value = QStringLiteral("new");

        if (kind == "missing folder") {
            path = folder + "/no such folder/Preferences.ini";
        } else if (kind == "folder") {
            // The file is replaced by a folder of the same name.
            QVERIFY(QFile::remove(path));
            QVERIFY(QDir().mkdir(path));
        } else if (kind == "read-only file") {
            // Refused even where the system would allow it (as root), as Windows refuses a
            // read-only file.
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0444) == 0);
        } else if (kind == "read-only folder") {
            // The folder loses write permission while the file inside stays writable, and the
            // write still fails because it makes a new file in the folder.
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
        } else if (kind == "line break") {
            // A line break would end the value and start a new section in the file, so the write
            // must refuse it.
            value = QStringLiteral("new\n[Evil]\nKey=1");
        }

        IniFile ini(path);
        // Every kind fails with the same message naming the path; afterwards the chmod calls
        // restore permissions, their failures ignored, so the file can be read back and the folder
        // removed.
        QCOMPARE(failureOf([&] { ini.writeString("Main", "Key", value); }),
                 QStringLiteral("Unable to write to %1").arg(path));
        ::chmod(QFile::encodeName(path).constData(), 0644);
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        if (kind == "folder") {
            // The folder standing in for the file is not replaced.
            QVERIFY(QFileInfo(path).isDir());
        } else if (kind != "missing folder") {
            // Nothing changed and no temporary file was left behind.
            QCOMPARE(readBytes(path), original);
            // Hidden files are listed too, so any file the write left behind would show.
            QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                     QStringList{"Preferences.ini"});
        }
    }

    // A settings file that is no regular file is never read: it reads as missing (a pipe opens
    // at once, a device is not read from), and a write to it fails and leaves it as it was. A
    // regular file larger than the bound is read up to the bound, but a write to it fails too:
    // it would lose the rest of the file.
    void notRegularFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("read");
        QTest::addColumn<bool>("written");
        QTest::addColumn<int>("problem");
        QTest::newRow("pipe") << "pipe" << false << false << int(FileProblem::NotRegular);
        QTest::newRow("link to /dev/zero")
            << "zero" << false << false << int(FileProblem::NotRegular);
        QTest::newRow("larger than the bound")
            << "too large" << true << false << int(FileProblem::TooLarge);
        QTest::newRow("as large as the bound") << "bound" << true << true << int(FileProblem::None);
        QTest::newRow("link to a regular file") << "link" << true << true << int(FileProblem::None);
    }
    void notRegularFiles()
    {
        QFETCH(QString, kind);
        QFETCH(bool, read);
        QFETCH(bool, written);
        QFETCH(int, problem);
        const QString path = freshPath();
        const QString folder = QFileInfo(path).absolutePath();
        QVERIFY(QDir().mkpath(folder));
        const QByteArray content("[Main]\nKey=stored\n");
        if (kind == "pipe") {
            // A named pipe with no writer.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        } else if (kind == "zero") {
            // A symbolic link to a device whose reads never end.
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        } else if (kind == "link") {
            writeBytes(folder + "/real.ini", content);
            QVERIFY(QFile::link(folder + "/real.ini", path));
        } else {
            // The keys first, then zero bytes up to the size.
            writeBytes(path, content);
            QFile file(path);
            // Resizing fills with zero bytes, so the bound case is exactly kMaxSettingsFileBytes
            // long and the other case one byte longer.
            QVERIFY(
                file.resize(kind == "bound" ? kMaxSettingsFileBytes : kMaxSettingsFileBytes + 1));
        }
        // Files that are read give the stored value, and the others read as missing and give the
        // default.
        const QString expected = read ? QStringLiteral("stored") : QStringLiteral("default");

        const Deadline deadline(10000, "reading and writing the settings file");
        // The snapshot, the IniFile and both helpers must agree on each kind.
        QCOMPARE(IniSnapshot(path).readString("Main", "Key", "default"), expected);
        QCOMPARE(IniFile(path).readString("Main", "Key", "default"), expected);
        QCOMPARE(int(regularFileProblem(path)), problem);
        QCOMPARE(int(readRegularFile(path).problem), problem);
        if (written) {
            // A file within the bound, or a link to a regular file, is written like any other
            // file.
            IniFile(path).writeString("Main", "Key", "new");
            QCOMPARE(IniFile(path).readString("Main", "Key", "default"), QStringLiteral("new"));
            return;
        }
        QCOMPARE(failureOf([&] { IniFile(path).writeString("Main", "Key", "new"); }),
                 QStringLiteral("Unable to write to %1").arg(path));
        const QFileInfo after(path);
        // The failed write leaves the link in place rather than replacing it with a regular file,
        // and a pipe was never a link.
        QCOMPARE(after.isSymLink(), kind == "zero");
        // The oversized file is not cut down to the bound.
        if (kind == "too large")
            QCOMPARE(after.size(), kMaxSettingsFileBytes + 1);
    }

    // Of a file larger than the bound, the whole lines of its first kMaxSettingsFileBytes are
    // read: the keys before the junk as written, a line the bound cuts through not at all, and
    // nothing after the bound.
    void largeFileReadUpToTheBound_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("atTheBound"); // the bytes that straddle the bound
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        const QByteArray settings("[Main]\r\nKey=stored\r\n");
        // The atTheBound bytes start 8 bytes before the bound, so the first newline ends the junk
        // line and the bound cuts through Late, while Key sits in the head.
        QTest::newRow("a key before the junk") << settings << QByteArray("\nLate=after\n") << "Key"
                                               << "stored";
        // Cut starts 7 bytes before the bound and its line is 15 bytes long, so the bound cuts
        // through it and the whole line is dropped.
        QTest::newRow("a key the bound cuts through")
            << settings << QByteArray("\nCut=whole value\n") << "Cut"
            << "default";
        // Nine newlines fill the 8 bytes up to the bound plus one byte beyond it, so Late starts
        // after the bound.
        QTest::newRow("a key after the bound") << settings << QByteArray(9, '\n') + "Late=after\n"
                                               << "Late"
                                               << "default";
        // The newline, End=ls and its own newline take exactly the last 8 bytes, with the last
        // newline as the last byte within the bound, so the line is read.
        QTest::newRow("a key whole just before the bound")
            << settings << QByteArray("\nEnd=ls\n") << "End"
            << "ls";
    }
    void largeFileReadUpToTheBound()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, atTheBound);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        // The bytes at the bound start 8 bytes before it; junk (no line breaks, no zero bytes)
        // fills the gap and follows for 1 MB.
        QByteArray content = head;
        // Head plus junk ends 8 bytes before the bound, where atTheBound begins.
        content.append(QByteArray(kMaxSettingsFileBytes - 8 - head.size(), 'x'));
        content.append(atTheBound);
        // The trailing junk pushes the file well past the bound.
        content.append(QByteArray(1024 * 1024, 'y'));
        const QString path = freshPath();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        writeBytes(path, content);

        const RegularFileRead read = readRegularFile(path);
        QCOMPARE(int(read.problem), int(FileProblem::TooLarge));
        // Only the first kMaxSettingsFileBytes bytes are returned, and they match the file.
        QCOMPARE(read.data.size(), kMaxSettingsFileBytes);
        QCOMPARE(read.data, content.first(kMaxSettingsFileBytes));
        // Every row has a newline before the bound, so the whole lines end with one.
        QVERIFY(wholeLines(read).endsWith('\n'));
        QCOMPARE(IniFile(path).readString("Main", key, "default"), expected);
    }

    // What the user is told of a settings or list file that was not read whole.
    void unreadFileNotices_data()
    {
        QTest::addColumn<int>("problem");
        QTest::addColumn<QString>("notice");
        // None, Missing and Folder get no notice, and isUnreadFile is false for exactly these
        // three.
        QTest::newRow("read") << int(FileProblem::None) << QString();
        QTest::newRow("missing") << int(FileProblem::Missing) << QString();
        QTest::newRow("a folder in its place") << int(FileProblem::Folder) << QString();
        QTest::newRow("pipe or device")
            << int(FileProblem::NotRegular)
            << "The list file \"/a/b.tmp\" is not a regular file (it is a pipe or a device, or a "
               "link to one), so it was not read and nothing came of it.";
        QTest::newRow("unreadable")
            << int(FileProblem::Unreadable)
            << "The list file \"/a/b.tmp\" could not be read (no permission, or a read error), "
               "so nothing came of it.";
        // The notice names the bound as 4 MB.
        QTest::newRow("larger than the bound")
            << int(FileProblem::TooLarge)
            << "The list file \"/a/b.tmp\" is larger than 4 MB: only its first 4 MB were read "
               "and the rest was ignored.";
    }
    void unreadFileNotices()
    {
        QFETCH(int, problem);
        QFETCH(QString, notice);
        // The notice is built from the problem, the path, the subject that starts it and the
        // consequence that ends it.
        QCOMPARE(unreadFileNotice(FileProblem(problem), "/a/b.tmp", "The list file",
                                  "nothing came of it"),
                 notice);
        QCOMPARE(isUnreadFile(FileProblem(problem)), !notice.isEmpty());
    }

    // An IniFile whose writes are dropped reads as any other, and takes every write without
    // touching the file (the program's preferences when they were not read whole).
    void droppedWrites()
    {
        const QByteArray original("[Main]\nKey=old\n");
        const QString path = fileWith(original);
        // An empty defaults path, with writes set to Dropped.
        IniFile ini(path, QString(), IniFile::Writes::Dropped);
        QCOMPARE(ini.readString("Main", "Key", "default"), QStringLiteral("old"));
        ini.writeString("Main", "Key", "new");
        ini.writeInteger("Main", "Number", 5);
        ini.writeBool("Other", "Flag", true);
        // None of the three writes reached the file, and no other file was made.
        QCOMPARE(readBytes(path), original);
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QFileInfo(path).fileName()});
        // A value that cannot be stored at all is still refused.
        QCOMPARE(failureOf([&] { ini.writeString("Main", "Key", "a\nb"); }),
                 QStringLiteral("Unable to write to %1").arg(path));
    }

    void writeReplacesAtomically()
    {
        // The write makes a new file and renames it over the old one: a second name of the
        // old file still shows the old content, nothing else is left in the folder, and the
        // file keeps its permissions.
        const QByteArray original("[Main]\nKey=old\n");
        const QString path = fileWith(original);
        const QString folder = QFileInfo(path).absolutePath();
        const QString link = folder + "/old.lnk";
        // A hard link gives the file a second name for the same data.
        QVERIFY(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()) ==
                0);
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);

        IniFile(path).writeString("Main", "Key", "new");

        QCOMPARE(readBytes(path), QByteArray("[Main]\nKey=new\n"));
        // The second name still shows the old content, so the write did not change the old file's
        // data in place.
        QCOMPARE(readBytes(link), original);
        QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        names.sort();
        QCOMPARE(names, (QStringList{"Preferences.ini", "old.lnk"}));
        struct stat info = {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &info) == 0);
        // 07777 masks out the file type bits, leaving only the permissions to compare.
        QCOMPARE(info.st_mode & 07777, mode_t(0640));
    }

    void writeCreatesFile()
    {
        const QString path = freshPath();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        IniFile ini(path);
        ini.writeString("Main", "Output File", "/tmp/out.avi");
        ini.writeBool("Main", "Ask", true);
        ini.writeString("Default", "Output File", "");
        // The second section is added after a blank line, and an empty value is written with
        // nothing after the equals sign.
        QCOMPARE(
            readBytes(path),
            QByteArray("[Main]\nOutput File=/tmp/out.avi\nAsk=1\n\n[Default]\nOutput File=\n"));
    }
    void defaultsFileBehind_data()
    {
        QTest::addColumn<QByteArray>("own");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        const QByteArray own = "[Main]\nAsk=0\nOutput File=\nTemp Dir=/own/\n";
        QTest::newRow("own key wins") << own << "Temp Dir"
                                      << "/own/";
        QTest::newRow("own empty value wins") << own << "Output File"
                                              << "";
        // The own value is returned as text even though the defaults hold Rename=1.
        QTest::newRow("own key that is no number wins")
            << QByteArray("[Main]\nRename=x\n") << "Rename"
            << "x";
        QTest::newRow("key missing: the defaults' value") << own << "Version"
                                                          << "3.1";
        // The own file lacks the Main section, so the defaults answer.
        QTest::newRow("section missing") << QByteArray("[Other]\nVersion=9\n") << "Version"
                                         << "3.1";
        // An empty own means no own file at all, and the defaults still answer.
        QTest::newRow("own file missing") << QByteArray() << "Temp Dir"
                                          << "/shipped/";
        // A key found in neither file gives the caller's default.
        QTest::newRow("missing in both: the caller's default") << own << "Auto Exit"
                                                               << "<default>";
    }

    // A read-only file standing behind the first gives the values the first one lacks;
    // writes go to the first file and leave the second as it was.
    void defaultsFileBehind()
    {
        QFETCH(QByteArray, own);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const QByteArray shipped = "[Main]\nVersion=3.1\nTemp Dir=/shipped/\nRename=1\n";
        const QString defaults = fileWith(shipped);
        const QString path = own.isEmpty() ? freshPath() : fileWith(own);
        QDir().mkpath(QFileInfo(path).absolutePath());
        // The second argument is the path of the defaults file.
        IniFile ini(path, defaults);
        QCOMPARE(ini.readString("Main", key, "<default>"), expected);

        // The write goes to the own file, and the read after it sees the new value instead of the
        // defaults' value.
        ini.writeString("Main", "Temp Dir", "/written/");
        QCOMPARE(ini.readString("Main", "Temp Dir", "<default>"), QStringLiteral("/written/"));
        // Version still comes from the defaults after the write.
        QCOMPARE(ini.readString("Main", "Version", "<default>"), QStringLiteral("3.1"));
        // The defaults file is left byte for byte as it was.
        QCOMPARE(readBytes(defaults), shipped);
        // Read without defaults, the own file has no Version, so the write did not copy the
        // defaults into it.
        QCOMPARE(IniFile(path).readString("Main", "Version", "<none>"), QStringLiteral("<none>"));
    }
};

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
