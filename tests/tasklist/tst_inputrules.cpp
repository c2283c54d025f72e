// The rules of adding inputs as plain functions: extensions, filter, folder scan, the dialog's
// order, the command line's list file, the probe's texts and the skipped-files notice.
#include "tasklist/InputRules.h"

#include "Deadline.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class TestInputRules : public QObject
{
    Q_OBJECT

private slots:
    // The expected list fixes both the set and the order of the 19 default extensions; the mask
    // and both dialog filter parts below are built in that same order, so reordering the list
    // changes all three texts.
    void extensionsMaskAndFilter()
    {
        const QStringList extensions = defaultInputExtensions();
        QCOMPARE(extensions, QStringList({".avi", ".mpg", ".mpeg", ".mp4", ".wmv", ".mov", ".vob",
                                          ".asf", ".mkv", ".webm", ".m4v", ".mts", ".m2ts", ".ts",
                                          ".3gp", ".3g2", ".flv", ".ogv", ".dv"}));
        // Each extension becomes "*" plus the extension plus ";", with a trailing semicolon after
        // the last one too, and nothing between entries.
        const QString mask = QStringLiteral(
            "*.avi;*.mpg;*.mpeg;*.mp4;*.wmv;*.mov;*.vob;*.asf;*.mkv;*.webm;*.m4v;*.mts;*.m2ts;"
            "*.ts;*.3gp;*.3g2;*.flv;*.ogv;*.dv;");
        QCOMPARE(inputMaskOf(extensions), mask);
        // The filter uses "|" pairs of description and pattern: first the whole mask as "All
        // Support Files", then one "UPPER Files (*.ext)|*.ext" pair per extension, then a final
        // catch-all "*.*" pair.
        QCOMPARE(openDialogFilterOf(extensions),
                 QStringLiteral("All Support Files(") + mask + QStringLiteral(")|") + mask +
                     QStringLiteral(
                         "|AVI Files (*.avi)|*.avi|MPG Files (*.mpg)|*.mpg|"
                         "MPEG Files (*.mpeg)|*.mpeg|MP4 Files (*.mp4)|*.mp4|"
                         "WMV Files (*.wmv)|*.wmv|MOV Files (*.mov)|*.mov|"
                         "VOB Files (*.vob)|*.vob|ASF Files (*.asf)|*.asf|"
                         "MKV Files (*.mkv)|*.mkv|WEBM Files (*.webm)|*.webm|"
                         "M4V Files (*.m4v)|*.m4v|MTS Files (*.mts)|*.mts|"
                         "M2TS Files (*.m2ts)|*.m2ts|TS Files (*.ts)|*.ts|"
                         "3GP Files (*.3gp)|*.3gp|3G2 Files (*.3g2)|*.3g2|"
                         "FLV Files (*.flv)|*.flv|OGV Files (*.ogv)|*.ogv|DV Files (*.dv)|*.dv|"
                         "All Files (*.*)|*.*"));
    }

    // Only the part after the last dot of the file name decides, compared without regard to ASCII
    // case; a dot in a folder name, a trailing dot or no dot gives false.
    void supportedFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("supported");
        QTest::newRow("lower") << "/v/a.avi" << true;
        QTest::newRow("upper") << "/v/A.AVI" << true;
        QTest::newRow("mixed mpeg") << "/v/a.MpEg" << true;
        QTest::newRow("every extension asf") << "x.asf" << true;
        QTest::newRow("vob") << "x.vob" << true;
        QTest::newRow("flv") << "/v/a.flv" << true;
        QTest::newRow("camera mts") << "/v/00001.MTS" << true;
        QTest::newRow("phone 3gp") << "/v/VID_1.3gp" << true;
        QTest::newRow("text") << "/v/notes.txt" << false;
        QTest::newRow("no extension") << "/v/avi" << false;
        QTest::newRow("dot in folder only") << "/v.avi/clip" << false;
        QTest::newRow("trailing dot") << "/v/clip." << false;
        // "clip.avi.txt" fails and "clip.txt.mov" passes: the last dot wins, whatever comes before
        // it.
        QTest::newRow("last dot counts") << "/v/clip.avi.txt" << false;
        QTest::newRow("double extension") << "/v/clip.txt.mov" << true;
        // The non-ASCII capital in place of the final letter must not fold to "i", so case folding
        // is limited to ASCII letters.
        QTest::newRow("only ASCII folds") << QStringLiteral("/v/clip.av\u0130") << false;
        QTest::newRow("empty") << "" << false;
    }
    void supportedFileName()
    {
        QFETCH(QString, name);
        QFETCH(bool, supported);
        QCOMPARE(isSupportedFileName(name, defaultInputExtensions()), supported);
    }

    // Thirteen files, one matching folder and a file inside it make the scan's filters visible: of
    // the 13, only 9 match the mask and are not hidden.
    void folderScan()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QStringList files{"b.avi", "A.mpg",       "c.MOV",    ".hidden.avi", "notes.txt",
                                "x.flv", "Clip.mpeg",   "d.Vob",    "e.asf",       "f.wmv",
                                "g.mp4", "noextension", "a.avi.txt"};
        for (const QString& name : files) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // A folder whose name matches the mask, holding a matching file; neither may appear,
        // because the scan lists only files and does not descend.
        QVERIFY(QDir(dir.path()).mkpath("sub.avi"));
        QFile inner(dir.filePath("sub.avi/inner.avi"));
        QVERIFY(inner.open(QIODevice::WriteOnly));

        const QString mask = inputMaskOf(defaultInputExtensions());
        // Sorting ignores case: "A.mpg" leads, and "c.MOV" comes before "Clip.mpeg" because "."
        // sorts below "l".
        QCOMPARE(folderInputNames(dir.path(), mask),
                 QStringList({"A.mpg", "b.avi", "c.MOV", "Clip.mpeg", "d.Vob", "e.asf", "f.wmv",
                              "g.mp4", "x.flv"}));
        // A trailing slash on the folder path must not change the result.
        QCOMPARE(folderInputNames(dir.path() + "/", mask).size(), 9);
        // A folder that does not exist gives an empty list, not a failure.
        QCOMPARE(folderInputNames(dir.filePath("missing"), mask), QStringList());
        // The files a scan skips for their type: not hidden ones, not folders.
        QCOMPARE(folderOtherNames(dir.path(), mask),
                 QStringList({"a.avi.txt", "noextension", "notes.txt"}));
    }

    // Digit runs compare by value and case is ignored, so "9.avi" precedes "10.avi" and "clip3"
    // precedes "clip10", with "Clip20" last despite its capital.
    void folderNaturalOrder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const char* name : {"clip1.mp4", "clip10.mp4", "clip2.mkv", "Clip20.mts", "clip3.webm",
                                 "10.avi", "9.avi"}) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QCOMPARE(folderInputNames(dir.path(), inputMaskOf(defaultInputExtensions())),
                 QStringList({"9.avi", "10.avi", "clip1.mp4", "clip2.mkv", "clip3.webm",
                              "clip10.mp4", "Clip20.mts"}));
    }

    // The dialog's returned order is not trusted; the add order is rebuilt by sorting on the file
    // name alone, naturally and case-insensitively.
    void dialogOrder_data()
    {
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("none") << QStringList() << QStringList();
        QTest::newRow("one") << QStringList{"a"} << QStringList{"a"};
        QTest::newRow("picked a, b, c, d; given b, c, d, a")
            << QStringList{"/v/b.mp4", "/v/c.mp4", "/v/d.mp4", "/v/a.mp4"}
            << QStringList{"/v/a.mp4", "/v/b.mp4", "/v/c.mp4", "/v/d.mp4"};
        QTest::newRow("numbers by value, case ignored")
            << QStringList{"/v/clip10.mkv", "/v/Clip20.mkv", "/v/clip2.mkv", "/v/clip1.mkv"}
            << QStringList{"/v/clip1.mkv", "/v/clip2.mkv", "/v/clip10.mkv", "/v/Clip20.mkv"};
        // "/z/a.avi" comes first although its folder sorts last, showing that only the file name
        // is the primary key.
        QTest::newRow("by file name, not folder")
            << QStringList{"/a/z.avi", "/z/a.avi"} << QStringList{"/z/a.avi", "/a/z.avi"};
        // With equal file names the folder breaks the tie, again by numeric value: v1, v2, v10.
        QTest::newRow("one name in two folders")
            << QStringList{"/v2/a.avi", "/v10/a.avi", "/v1/a.avi"}
            << QStringList{"/v1/a.avi", "/v2/a.avi", "/v10/a.avi"};
    }
    void dialogOrder()
    {
        QFETCH(QStringList, chosen);
        QFETCH(QStringList, order);
        QCOMPARE(openDialogAddOrder(chosen), order);
    }

    // Only the last extension of the file name is checked, case-insensitively, against ".tmp"; a
    // ".tmp" folder or a bare "tmp" does not count.
    void listFileArgument_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<bool>("isList");
        QTest::newRow("lower") << "/t/list.tmp" << true;
        QTest::newRow("mixed case") << "/t/list.TmP" << true;
        QTest::newRow("video") << "/t/list.avi" << false;
        QTest::newRow("tmp folder name") << "/t.tmp/list" << false;
        QTest::newRow("no extension") << "tmp" << false;
    }
    void listFileArgument()
    {
        QFETCH(QString, argument);
        QFETCH(bool, isList);
        QCOMPARE(isListFileArgument(argument), isList);
    }

    // Lines split at "\n" with a trailing "\r" dropped; a final break adds no empty line, but
    // inner blank lines stay as empty strings.
    void listFileLines_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty") << QByteArray() << QStringList();
        QTest::newRow("unix") << QByteArray("/a.avi\n/b c.mpg\n")
                              << QStringList{"/a.avi", "/b c.mpg"};
        QTest::newRow("windows") << QByteArray("/a.avi\r\n/b.mpg\r\n")
                                 << QStringList{"/a.avi", "/b.mpg"};
        QTest::newRow("no final break")
            << QByteArray("/a.avi\n/b.mpg") << QStringList{"/a.avi", "/b.mpg"};
        QTest::newRow("blank line kept")
            << QByteArray("/a.avi\n\n/b.mpg\n") << QStringList{"/a.avi", "", "/b.mpg"};
        // The bytes are read as UTF-8, and quotes and spaces inside a line are kept as written.
        QTest::newRow("utf-8") << QByteArray("/v/\xc3\xb1"
                                             "and\xc3\xba \"q\".avi\n")
                               << QStringList{QStringLiteral("/v/\u00f1and\u00fa \"q\".avi")};
    }
    void listFileLines()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, lines);
        QCOMPARE(::listFileLines(content), lines);
    }

    // The list file's name is "In.TMP", so the upper-case extension must still mark it as a list.
    void commandLine()
    {
        QTemporaryDir dir;
        const QString list = dir.filePath("In.TMP");
        QFile f(list);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("/x/one.avi\n/x/two.mpg\n");
        f.close();

        // No arguments give no paths; without a list, arguments pass through unchanged, even one
        // without an extension.
        QCOMPARE(commandLinePaths({}), QStringList());
        QCOMPARE(commandLinePaths({"/a.avi", "/b"}), QStringList({"/a.avi", "/b"}));
        // When the first argument is a list, its lines replace every argument, so "/ignored.avi"
        // is dropped.
        QCOMPARE(commandLinePaths({list, "/ignored.avi"}),
                 QStringList({"/x/one.avi", "/x/two.mpg"}));
        // Only the first argument can name a list.
        QCOMPARE(commandLinePaths({"/a.avi", list}), QStringList({"/a.avi", list}));
        // A missing list file yields no paths rather than falling back to its own name.
        QCOMPARE(commandLinePaths({dir.filePath("missing.tmp")}), QStringList());
        // Reading the list back checks that taking its lines leaves the file as it was.
        QFile read(list);
        QVERIFY(read.open(QIODevice::ReadOnly));
        QCOMPARE(read.readAll(), QByteArray("/x/one.avi\n/x/two.mpg\n"));
    }

    // Valid UTF-8 is decoded; each byte that is not part of a valid sequence is written as "%"
    // plus two upper-case hex digits, so such names stay visible and distinct.
    void shownFileName_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ASCII") << QByteArray("clip.avi") << "clip.avi";
        QTest::newRow("valid UTF-8") << QByteArray("caf\xC3\xA9.avi") << "café.avi";
        QTest::newRow("Latin-1 byte") << QByteArray("caf\xE9"
                                                    ".avi")
                                      << "caf%E9.avi";
        QTest::newRow("lone continuation byte") << QByteArray("a\x80"
                                                              "b")
                                                << "a%80b";
        QTest::newRow("cut sequence") << QByteArray("a\xE2\x82") << "a%E2%82";
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF.avi") << "%C0%AF.avi";
        QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80") << "%ED%A0%80";
        // Decoding goes on after a bad byte: the valid leading character survives and only the bad
        // byte is escaped.
        QTest::newRow("valid and invalid") << QByteArray("\xC3\xA9\xFF") << "é%FF";
    }
    void shownFileName()
    {
        QFETCH(QByteArray, name);
        QTEST(::shownFileName(name), "shown");
    }

    // The folder scan cannot list a name that is not UTF-8; it is named instead.
    void undecodableNames()
    {
        QTemporaryDir dir;
        const QByteArray folder = QFile::encodeName(dir.path());
        // POSIX calls create these names because their raw bytes are not valid UTF-8 and must
        // reach the file system unchanged.
        for (const char* name : {"/caf\xE9.AVI", "/\xFFnotes.txt", "/.hid\xE9.avi", "/good.avi"}) {
            const int fd = ::open((folder + name).constData(), O_WRONLY | O_CREAT, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        QVERIFY(::mkdir((folder + "/sub\xE9.avi").constData(), 0755) == 0);
        const QString mask = QStringLiteral("*.avi;*.mpg;");
        // The mask matches case-insensitively, yet only "good.avi" is listed; the hidden file and
        // the folder are excluded here too, and "\xFF"notes.txt fails the mask.
        QCOMPARE(folderInputNames(dir.path() + "/", mask), QStringList{"good.avi"});
        // The undecodable match is reported in its shown form, so the escaped name matches what
        // the shown-file-name rule produces for those bytes.
        QCOMPARE(undecodableInputNames(dir.path() + "/", mask), QStringList{"caf%E9.AVI"});
    }

    // A list file that is no regular file names nothing and is not read: a pipe does not hold
    // the start-up, /dev/zero is not read until memory ends. Of a list larger than 4 MB (its
    // names followed by junk) the lines whole within the first 4 MB are taken.
    void listFileNotRegular_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("pipe") << "pipe" << QStringList();
        QTest::newRow("link to /dev/zero") << "zero" << QStringList();
        QTest::newRow("folder") << "folder" << QStringList();
        // The file holds one name and then zero bytes up to one byte past 4 MB; with no line break
        // among the zeros, nothing after the name forms a whole line within the bound.
        QTest::newRow("names, then zero bytes past 4 MB")
            << "too large" << QStringList{"/x/one.avi"};
        // Expected: the first name with its "\r" removed, then the junk line whole; "/x/two.avi"
        // and "/x/three.avi" are not taken because the bound cuts the first of them.
        QTest::newRow("a name cut by the bound")
            << "cut" << QStringList{"/x/one.avi", QString(4 * 1024 * 1024 - 40, u'#')};
    }
    void listFileNotRegular()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, paths);
        QTemporaryDir dir;
        const QString list = dir.filePath("list.tmp");
        // Each kind sets up "list.tmp" so that the first argument is still taken as a list file.
        if (kind == "pipe") {
            QCOMPARE(::mkfifo(QFile::encodeName(list).constData(), 0644), 0);
        } else if (kind == "zero") {
            QVERIFY(QFile::link("/dev/zero", list));
        } else if (kind == "folder") {
            QVERIFY(QDir().mkdir(list));
        } else if (kind == "too large") {
            QFile f(list);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("/x/one.avi\n");
            // Resizing past the written bytes fills the rest with zero bytes, giving 4 194 305
            // bytes in all.
            QVERIFY(f.resize(4 * 1024 * 1024 + 1));
        } else {
            // A line of junk ending 27 bytes before the bound, then a name the bound cuts.
            QFile f(list);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("/x/one.avi\r\n");
            // 12 bytes of "/x/one.avi\r\n" plus 4 194 264 "#" plus "\n" end at byte 4 194 277,
            // which is 27 bytes before 4 194 304.
            f.write(QByteArray(4 * 1024 * 1024 - 40, '#') + "\n");
            // 26 line breaks fill bytes up to 4 194 303, leaving only the leading "/" of
            // "/x/two.avi" inside the bound.
            f.write(QByteArray(26, '\n') + "/x/two.avi\n/x/three.avi\n");
        }
        const Deadline deadline(10000, "reading the list file");
        QStringList taken = commandLinePaths({list, "/ignored.avi"});
        // Empty lines name nothing.
        taken.removeAll(QString());
        QCOMPARE(taken, paths);
    }

    // The duration is in milliseconds and may carry decimals; width and height are joined with "x"
    // exactly as given, even when empty or not numbers.
    void probeTexts_data()
    {
        QTest::addColumn<QString>("duration");
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("length");
        QTest::addColumn<QString>("size");
        QTest::newRow("one minute") << "60000"
                                    << "640"
                                    << "480" << true << "00:01:00"
                                    << "640x480";
        // 205400 ms is 205.4 s, that is 3 min 25.4 s; the tenth shows only when it is not zero.
        QTest::newRow("tenths") << "205400"
                                << "320"
                                << "240" << true << "00:03:25.4"
                                << "320x240";
        // 1045 ms has no whole tenth, so the text is "00:00:01" with no fraction.
        QTest::newRow("decimal ms") << "1045.000"
                                    << "160"
                                    << "120" << true << "00:00:01"
                                    << "160x120";
        QTest::newRow("sound only") << "1000"
                                    << ""
                                    << "" << true << "00:00:01"
                                    << "x";
        QTest::newRow("size verbatim") << "0"
                                       << "abc"
                                       << "-" << true << "00:00:00"
                                       << "abcx-";
        // 3725000 ms is 3725 s, which is 1 h 2 min 5 s.
        QTest::newRow("hours") << "3725000"
                               << "1"
                               << "2" << true << "01:02:05"
                               << "1x2";
        // An empty, blank, non-numeric, negative, infinite, NaN or absurdly large duration makes
        // the probe unreadable, and both texts are then empty regardless of width and height.
        QTest::newRow("empty") << ""
                               << ""
                               << "" << false << ""
                               << "";
        QTest::newRow("blank") << " "
                               << "640"
                               << "480" << false << ""
                               << "";
        QTest::newRow("text") << "abc"
                              << "640"
                              << "480" << false << ""
                              << "";
        QTest::newRow("negative") << "-5"
                                  << "640"
                                  << "480" << false << ""
                                  << "";
        QTest::newRow("infinite") << "inf"
                                  << "640"
                                  << "480" << false << ""
                                  << "";
        QTest::newRow("not a number") << "nan"
                                      << "640"
                                      << "480" << false << ""
                                      << "";
        QTest::newRow("absurd") << "1e300"
                                << "640"
                                << "480" << false << ""
                                << "";
    }
    void probeTexts()
    {
        QFETCH(QString, duration);
        QFETCH(QString, width);
        QFETCH(QString, height);
        QFETCH(bool, readable);
        QFETCH(QString, length);
        QFETCH(QString, size);
        const ProbeTexts texts = probeTextsOf(duration, width, height);
        QCOMPARE(texts.readable, readable);
        QCOMPARE(texts.lengthText, length);
        QCOMPARE(texts.sizeText, size);
    }

    // A single file is named in quotes; for a count above one the count leads and the first file's
    // name follows.
    void notice()
    {
        QCOMPARE(unsupportedFilesNotice("/v/a.avi", 1),
                 QStringLiteral("\"/v/a.avi\" could not be read as a video file and was not "
                                "added."));
        // The "%1" in the path must come through literally, so the path must not be handled as a
        // placeholder template.
        QCOMPARE(unsupportedFilesNotice("/v/%1.avi", 3),
                 QStringLiteral("3 files could not be read as video files and were not added, "
                                "the first being \"/v/%1.avi\"."));
    }
};

// Runs the slots under a non-GUI application object, since the rules touch only strings and files.
QTEST_GUILESS_MAIN(TestInputRules)
#include "tst_inputrules.moc"
