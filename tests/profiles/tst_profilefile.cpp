// Reading profile files: the lists a profile loads, its encoder values, and the listing of
// the profile folder.
#include "ExampleProfile.h"
#include "profiles/Profile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Opens with Truncate so a path written twice keeps only the new content; a failed QVERIFY or
// QCOMPARE here records the failure and returns from this helper only, so the calling test goes on
// with a missing or partial file.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

} // namespace

class TestProfileFile : public QObject
{
    Q_OBJECT

private:
    // Holds every file the tests write and is removed with the test object, so the cases leave
    // nothing behind.
    QTemporaryDir m_dir;
    // Counter that gives each fileWith call its own file name, so no case reads a file left by an
    // earlier one.
    int m_case = 0;

    QString fileWith(const QByteArray& content)
    {
        // Pre-increment makes the first file case1.bpf, the second case2.bpf, and so on.
        const QString path = m_dir.filePath(QStringLiteral("case%1.bpf").arg(++m_case));
        writeFile(path, content);
        return path;
    }

private slots:
    // Runs before every other slot; without a usable temporary folder every fileWith call would
    // fail to write.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void sectionsInLoadingOrder()
    {
        QStringList names;
        for (ProfileSection section : allProfileSections())
            names << sectionName(section);
        // Both the names and their order are checked, since the profile lists are loaded in this
        // sequence.
        QCOMPARE(names, QStringList({"Video Codec", "Video Size", "Video Bitrate", "Aspect",
                                     "Audio Codec", "MP3 Encode", "VBR Quality", "ABR CBR Bitrate",
                                     "Audio Bitrate", "Sample Rate", "Channels"}));
    }

    void exampleProfile_loadsEveryList()
    {
        // Each list in the example profile is expected to come back with index 0 selected.
        const ProfileContents contents = readProfile(fileWith(exampleProfile()));
        QCOMPARE(contents.type, QStringLiteral("mp4"));
        QCOMPARE(contents.list(ProfileSection::VideoCodec), (ProfileList{{"mpeg4"}, 0}));
        QCOMPARE(contents.list(ProfileSection::Aspect), (ProfileList{{"autoaspect", "16:9"}, 0}));
        QCOMPARE(contents.list(ProfileSection::AudioCodec),
                 (ProfileList{{"MP3", "PCM", "ac3"}, 0}));
        QCOMPARE(contents.list(ProfileSection::SampleRate), (ProfileList{{"44100"}, 0}));
        QCOMPARE(contents.list(ProfileSection::Channels), (ProfileList{{"2"}, 0}));
    }

    // Each row gives only the body of the [Aspect] section; oneList wraps it between [Main] and
    // [Channels], so every body must end with a newline.
    void oneList_data()
    {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<int>("index");

        // Captions are placed by the number in their key, not by their order in the file: Caption1
        // comes first here, yet the list is {"a", "b"}.
        QTest::newRow("captions in file order")
            << QByteArray("Items=2\nCaption1=b\nCaption0=a\nIndex=1\n") << QStringList{"a", "b"}
            << 1;
        // Items sets the length: three items with only Caption0 give "only" followed by two empty
        // strings.
        QTest::newRow("missing captions give empty choices")
            << QByteArray("Items=3\nCaption0=only\nIndex=0\n") << QStringList{"only", "", ""} << 0;
        // Both the 0x and the $ prefix read as hexadecimal, so each of these two rows selects
        // index 1.
        QTest::newRow("hexadecimal index 0x1") << QByteArray("Items=2\nCaption0=a\nCaption1=b\n"
                                                             "Index=0x1\n")
                                               << QStringList{"a", "b"} << 1;
        QTest::newRow("hexadecimal index $1") << QByteArray("Items=2\nCaption0=a\nCaption1=b\n"
                                                            "Index=$1\n")
                                              << QStringList{"a", "b"} << 1;
        // Here -1 stands for no selection, whether the Index text is no number, past the end,
        // negative or absent.
        QTest::newRow("index that is no number selects nothing")
            << QByteArray("Items=2\nCaption0=a\nCaption1=b\nIndex=one\n") << QStringList{"a", "b"}
            << -1;
        QTest::newRow("index past the end selects nothing")
            << QByteArray("Items=2\nCaption0=a\nCaption1=b\nIndex=2\n") << QStringList{"a", "b"}
            << -1;
        QTest::newRow("index -1 selects nothing")
            << QByteArray("Items=1\nCaption0=a\nIndex=-1\n") << QStringList{"a"} << -1;
        QTest::newRow("missing index selects nothing")
            << QByteArray("Items=1\nCaption0=a\n") << QStringList{"a"} << -1;
        // With no usable item count the list is empty, so even Index=0 lies past the end and reads
        // as -1.
        QTest::newRow("no items key gives an empty list")
            << QByteArray("Caption0=a\nIndex=0\n") << QStringList{} << -1;
        QTest::newRow("zero items")
            << QByteArray("Items=0\nCaption0=a\nIndex=0\n") << QStringList{} << -1;
        QTest::newRow("negative items")
            << QByteArray("Items=-2\nCaption0=a\nIndex=0\n") << QStringList{} << -1;
        QTest::newRow("items that is no number")
            << QByteArray("Items=two\nCaption0=a\nIndex=0\n") << QStringList{} << -1;
        QTest::newRow("caption keys ignore case")
            << QByteArray("ITEMS=1\ncaption0=a\nINDEX=0\n") << QStringList{"a"} << 0;
        // The count 2147483647 is expected to be cut to kMaxProfileItems entries: "first" followed
        // by empty strings, with index 0 still valid.
        QStringList many(kMaxProfileItems);
        many[0] = QStringLiteral("first");
        QTest::newRow("absurd item count is cut")
            << QByteArray("Items=2147483647\nCaption0=first\nIndex=0\n") << many << 0;
    }
    void oneList()
    {
        QFETCH(QByteArray, section);
        QFETCH(QStringList, captions);
        QFETCH(int, index);
        // The [Channels] section has no Index key, so its single caption comes back with index -1.
        const ProfileContents contents =
            readProfile(fileWith("[Main]\nType=wmv\n[Aspect]\n" + section +
                                 "[Channels]\nItems=1\n"
                                 "Caption0=x\n"));
        QCOMPARE(contents.list(ProfileSection::Aspect), (ProfileList{captions, index}));
        // The neighbouring sections are not disturbed.
        QCOMPARE(contents.list(ProfileSection::Channels), (ProfileList{{"x"}, -1}));
        // A section absent from the file compares equal to a default-constructed ProfileList.
        QCOMPARE(contents.list(ProfileSection::AudioCodec), ProfileList{});
    }

    void fileType_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("type");
        QTest::newRow("given") << QByteArray("[Main]\nType=flv\n") << "flv";
        // Without a Type key, or without a Main section, the type falls back to "avi".
        QTest::newRow("missing Type") << QByteArray("[Main]\nOther=1\n") << "avi";
        QTest::newRow("missing Main") << QByteArray("[Aspect]\nItems=1\n") << "avi";
        QTest::newRow("section name ignores case") << QByteArray("[MAIN]\ntype=mov\n") << "mov";
    }
    void fileType()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, type);
        QCOMPARE(readProfile(fileWith(content)).type, type);
    }

    void missingFile_readsAsEmpty()
    {
        // A missing file reads like an empty one: type "avi" and every list empty.
        const ProfileContents contents = readProfile(m_dir.filePath(QStringLiteral("none.bpf")));
        QCOMPARE(contents.type, QStringLiteral("avi"));
        for (const ProfileList& list : contents.lists)
            QCOMPARE(list, ProfileList{});
        // readDescription also gives an empty QString for a file that does not exist.
        QCOMPARE(
            readDescription(m_dir.filePath(QStringLiteral("none.bpf")), ProfileSection::Aspect),
            QString());
    }

    void lookupValue_data()
    {
        QTest::addColumn<QByteArray>("content");
        // The section is stored as an int and cast back to ProfileSection in lookupValue.
        QTest::addColumn<int>("section");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("expected");

        const auto s = [](ProfileSection section) { return static_cast<int>(section); };
        QTest::newRow("value of the position")
            << QByteArray("[Video Codec]\nvalue0=wmv2\nvalue1=h264\n")
            << s(ProfileSection::VideoCodec) << 1 << "h264";
        QTest::newRow("key is lower-case value, matched without case")
            << QByteArray("[Channels]\nVALUE0=1\n") << s(ProfileSection::Channels) << 0 << "1";
        // Position -1 is looked up literally as the key value-1, giving "6" here.
        QTest::newRow("nothing selected asks for value-1")
            << QByteArray("[Channels]\nvalue0=1\nvalue-1=6\n") << s(ProfileSection::Channels) << -1
            << "6";
        // Empty content means the file has no sections, so each of the following rows expects the
        // built-in default for that section and position.
        const QByteArray none;
        QTest::newRow("default Video Codec")
            << none << s(ProfileSection::VideoCodec) << 0 << "mpeg4";
        QTest::newRow("default Video Size")
            << none << s(ProfileSection::VideoSize) << -1 << "640:480";
        QTest::newRow("default Aspect") << none << s(ProfileSection::Aspect) << 1 << "16:9";
        QTest::newRow("default Audio Codec") << none << s(ProfileSection::AudioCodec) << 2 << "ac3";
        QTest::newRow("default MP3 Encode") << none << s(ProfileSection::Mp3Encode) << 0 << "vbr";
        QTest::newRow("default VBR Quality") << none << s(ProfileSection::VbrQuality) << 0 << "6";
        QTest::newRow("default ABR CBR Bitrate")
            << none << s(ProfileSection::AbrCbrBitrate) << 0 << "224";
        QTest::newRow("default Channels") << none << s(ProfileSection::Channels) << 0 << "2";
        // A key present with an empty value gives empty text rather than the default "mpeg4".
        QTest::newRow("empty value is empty text")
            << QByteArray("[Video Codec]\nvalue0=\n") << s(ProfileSection::VideoCodec) << 0 << "";
    }
    void lookupValue()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, section);
        QFETCH(int, position);
        QFETCH(QString, expected);
        // The leading :: is needed because this slot is itself named lookupValue and would
        // otherwise hide the free function.
        QCOMPARE(::lookupValue(fileWith(content), static_cast<ProfileSection>(section), position),
                 expected);
    }

    void lookupValue_missingFileGivesDefaults()
    {
        const QString none = m_dir.filePath(QStringLiteral("none.bpf"));
        // A missing file still yields defaults: position 3 of ABR CBR Bitrate gives "224", the
        // same as position 0 in the rows above, while Sample Rate has no default and gives a null
        // QString.
        QCOMPARE(::lookupValue(none, ProfileSection::AbrCbrBitrate, 3), QStringLiteral("224"));
        QCOMPARE(::lookupValue(none, ProfileSection::SampleRate, 0), QString());
    }

    void listFilesWithExt_keepsVisibleFilesOfTheExtension()
    {
        // The folder is passed with a trailing slash, and the file names below are appended to it
        // directly.
        const QString folder = m_dir.filePath(QStringLiteral("Profiles")) + QLatin1Char('/');
        // d.bpf is created as a folder, so it must not be listed even though its name ends in
        // .bpf.
        QVERIFY(QDir().mkpath(folder + QStringLiteral("d.bpf")));
        for (const char* name : {"b.bpf", "A.BPF", "c.txt", "x.y.bpf", ".h.bpf", ".bpf", "noext",
                                 "e.bpfx", "f.Bpf", "r.bpf", "g.bpf.txt"})
            writeFile(folder + QLatin1String(name), "[Main]\n");
        // r.bpf is made read-only to show that a file the owner can only read is still listed.
        QVERIFY(QFile::setPermissions(folder + QStringLiteral("r.bpf"), QFile::ReadOwner));

        // Matching ignores case, while dot-files, folders, "e.bpfx" and "g.bpf.txt" are left out;
        // the result is sorted without regard to case, so "A.BPF" comes before "b.bpf".
        QCOMPARE(listFilesWithExt(folder, QStringLiteral(".bpf")),
                 QStringList({"A.BPF", "b.bpf", "f.Bpf", "r.bpf", "x.y.bpf"}));
        // The extension asked for is folded as well.
        QCOMPARE(listFilesWithExt(folder, QStringLiteral(".TXT")),
                 QStringList({"c.txt", "g.bpf.txt"}));
        // An empty extension keeps only the visible file with no dot in its name.
        QCOMPARE(listFilesWithExt(folder, QString()), QStringList({"noext"}));
    }

    void listFilesWithExt_missingFolderIsEmpty()
    {
        // A folder that does not exist gives an empty list rather than a failure.
        QCOMPARE(
            listFilesWithExt(m_dir.filePath(QStringLiteral("nowhere/")), QStringLiteral(".bpf")),
            QStringList());
    }
};

// Supplies main() with a non-GUI application; the moc include is required because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestProfileFile)
#include "tst_profilefile.moc"
