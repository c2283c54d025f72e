// The pure parts of a copy join's files and checks: parameter sets carried in pictures against
// the sample description, the sound's own list and filters, values in a filter graph, chapter
// titles in the metadata file, and why a program could not start.

#include "Chapters.h"
#include "CopyJoin.h"
#include "Process.h"

#include <QTest>

#include <cerrno>

Q_DECLARE_METATYPE(std::string)

namespace {

std::string bytes(const QByteArray& hex)
{
    return QByteArray::fromHex(hex).toStdString();
}

// NAL units as an MP4 picture stores them: each after its length in four bytes.
std::string picture(const QList<QByteArray>& units)
{
    std::string out;
    for (const QByteArray& hex : units) {
        const std::string unit = bytes(hex);
        const uint32_t n = uint32_t(unit.size());
        out += char(n >> 24);
        out += char(n >> 16);
        out += char(n >> 8);
        out += char(n);
        out += unit;
    }
    return out;
}

// An H.264 description (avcC) and its SPS and PPS, as x264 writes them for 96x64; the SPS of
// 64x64 differs in one byte.
const QByteArray kAvcC =
    "0142c00affe100166742c00ada189b0110000003001000000303c0f1226a01000468ce0fc8";
const QByteArray kSps = "6742c00ada189b0110000003001000000303c0f1226a";
const QByteArray kOtherSps = "6742c00ada109b0110000003001000000303c0f1226a";
const QByteArray kPps = "68ce0fc8";
const QByteArray kSlice = "65888400ff";
// An H.265 description (hvcC) with one SPS (type 33) and its picture's units.
const QByteArray kHvcC = "01016000000090000000000000f000fcfdf8f800000f"
                         "01a100010004420101ff";
const QByteArray kHevcSps = "420101ff";
const QByteArray kOtherHevcSps = "42010100";
const QByteArray kHevcSlice = "2601af00";

encoder::CopySource source(double videoEnd, double lastPicture, double soundEnd)
{
    encoder::CopySource s;
    s.path = "/v/clip.mp4";
    s.formatName = "mov,mp4,m4a,3gp,3g2,mj2";
    s.hasVideo = true;
    s.videoIndex = 0;
    s.video = {{"codec_name", "h264"}, {"r_frame_rate", "30/1"}};
    s.videoPackets = long(std::lround(videoEnd * 30));
    s.videoEnd = videoEnd;
    s.lastPicture = lastPicture;
    s.hasAudio = true;
    s.audioIndex = 1;
    s.audio = {{"codec_name", "aac"}, {"sample_rate", "48000"}};
    const double packet = 1024.0 / 48000.0;
    for (int i = 0; i * packet < soundEnd - 1e-9; ++i)
        s.audioPackets.push_back({i * packet, packet});
    return s;
}

} // namespace

class TestCopyLists : public QObject
{
    Q_OBJECT

private slots:
    void parameterSets_data();
    void parameterSets();
    void soundCut_data();
    void soundCut();
    void graphValues_data();
    void graphValues();
    void chapterTitles_data();
    void chapterTitles();
    void startErrors_data();
    void startErrors();
};

void TestCopyLists::parameterSets_data()
{
    QTest::addColumn<std::string>("codec");
    QTest::addColumn<std::string>("description");
    QTest::addColumn<std::string>("sample");
    QTest::addColumn<bool>("agree");

    const std::string avcC = bytes(kAvcC);
    QTest::newRow("the same SPS and PPS again")
        << std::string("h264") << avcC << picture({kSps, kPps, kSlice}) << true;
    QTest::newRow("none in the picture")
        << std::string("h264") << avcC << picture({kSlice}) << true;
    QTest::newRow("an SPS of another size")
        << std::string("h264") << avcC << picture({kOtherSps, kPps, kSlice}) << false;
    QTest::newRow("another PPS") << std::string("h264") << avcC
                                 << picture({kSps, "68ce3c80", kSlice}) << false;
    QTest::newRow("a picture read in part")
        << std::string("h264") << avcC << picture({kSps, kPps}) + std::string("\0\0\1\0e", 5)
        << true;
    QTest::newRow("a description that does not hold together")
        << std::string("h264") << avcC.substr(0, 12) << picture({kSps, kPps, kSlice}) << false;
    QTest::newRow("H.265, the same SPS")
        << std::string("hevc") << bytes(kHvcC) << picture({kHevcSps, kHevcSlice}) << true;
    QTest::newRow("H.265, another SPS")
        << std::string("hevc") << bytes(kHvcC) << picture({kOtherHevcSps, kHevcSlice}) << false;
    QTest::newRow("another codec")
        << std::string("mpeg4") << std::string() << std::string("x") << true;
}

void TestCopyLists::parameterSets()
{
    QFETCH(std::string, codec);
    QFETCH(std::string, description);
    QFETCH(std::string, sample);
    QFETCH(bool, agree);
    QCOMPARE(encoder::parameterSetsAgree(codec, description, sample), agree);
}

// Where each input's kept sound is cut, by the list's own "outpoint" after its last kept packet;
// none where every packet is kept, and no list where a picture is decoded after the cut.
void TestCopyLists::soundCut_data()
{
    QTest::addColumn<double>("soundEnd");    // the second input's sound, from its start
    QTest::addColumn<double>("lastPicture"); // where the second input's last picture starts
    QTest::addColumn<int>("outpoints");      // in the whole list; -1: no list
    QTest::addColumn<double>("cut");         // the second input's outpoint

    QTest::newRow("sound as long as the pictures") << 1.0 << 29.0 / 30 << 0 << 0.0;
    QTest::newRow("sound minutes past the pictures") << 250.0 << 29.0 / 30 << 1 << 1.0;
    QTest::newRow("a picture decoded after the cut") << 250.0 << 1.2 << -1 << 0.0;
}

void TestCopyLists::soundCut()
{
    QFETCH(double, soundEnd);
    QFETCH(double, lastPicture);
    QFETCH(int, outpoints);
    QFETCH(double, cut);
    const std::vector<encoder::CopySource> sources = {source(1.0, 29.0 / 30, 1.0),
                                                      source(1.0, lastPicture, soundEnd)};
    size_t uncut = 99;
    const std::optional<encoder::CopiedSound> sound = encoder::copiedSound(
        sources, encoder::containerForExtension("mkv"), {"", "/t/link-1.mp4"}, &uncut);
    if (outpoints < 0) {
        QVERIFY(!sound);
        QCOMPARE(uncut, size_t(1));
        return;
    }
    QVERIFY(sound);
    const QStringList lines = QString::fromStdString(sound->list).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.filter("file ").size(), 2);
    // The second input is read where the caller says.
    QVERIFY(lines.contains("file 'file:/t/link-1.mp4'"));
    const QStringList cuts = lines.filter("outpoint ");
    QCOMPARE(cuts.size(), outpoints);
    if (outpoints > 0)
        QVERIFY2(std::abs(cuts.last().section(' ', 1).toDouble() - cut) <= 1024.0 / 48000,
                 qPrintable(cuts.last()));
    // One duration between the two entries: a block of whole seconds, from the first's cut.
    QCOMPARE(lines.filter("duration ").size(), 1);
    // Milliseconds are the times the filters see in Matroska.
    QVERIFY(sound->filters.starts_with("noise=drop=gte(mod(pts/1000-"));
    QVERIFY(sound->filters.find("setts=ts=") != std::string::npos);
    // Two filters: every comma inside their expressions is escaped.
    int unescaped = 0;
    for (size_t i = 0; i < sound->filters.size(); ++i)
        unescaped += sound->filters[i] == ',' && (i == 0 || sound->filters[i - 1] != '\\');
    QCOMPARE(unescaped, 1);
}

void TestCopyLists::graphValues_data()
{
    QTest::addColumn<std::string>("value");
    QTest::addColumn<std::string>("escaped");
    QTest::newRow("plain") << std::string("file:/v/a.mp4") << std::string("file\\\\:/v/a.mp4");
    QTest::newRow("graph syntax") << std::string("[a],b;c") << std::string("\\[a\\]\\,b\\;c");
    QTest::newRow("quote and backslash")
        << std::string("it's\\") << std::string("it\\\\\\'s\\\\\\\\");
    QTest::newRow("white space") << std::string(" a\nb") << std::string("\\\\\\ a\\\\\\\nb");
}

void TestCopyLists::graphValues()
{
    QFETCH(std::string, value);
    QFETCH(std::string, escaped);
    QCOMPARE(encoder::graphValue(value), escaped);
}

void TestCopyLists::chapterTitles_data()
{
    QTest::addColumn<std::string>("title");
    QTest::addColumn<std::string>("line"); // as the metadata file holds it
    QTest::newRow("plain") << std::string("Beach") << std::string("title=Beach");
    QTest::newRow("syntax of the file")
        << std::string("a=b;c#d\\e") << std::string("title=a\\=b\\;c\\#d\\\\e");
    QTest::newRow("line breaks") << std::string("a\nb\rc") << std::string("title=a\\\nb\\\rc");
}

void TestCopyLists::chapterTitles()
{
    QFETCH(std::string, title);
    QFETCH(std::string, line);
    const std::string text = encoder::chapterMetadata({{0.0, 1.0, title}});
    QVERIFY2(text.ends_with("\n" + line + "\n"), text.c_str());
}

void TestCopyLists::startErrors_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text");
    QTest::newRow("not installed")
        << ENOENT << "cannot start ffmpeg: there is no ffmpeg on PATH (No such file or directory)";
    QTest::newRow("command line too long")
        << E2BIG
        << "cannot start ffmpeg: its command line is longer than the system allows (Argument "
           "list too long)";
    QTest::newRow("not allowed") << EACCES
                                 << "cannot start ffmpeg: it may not be run (Permission denied)";
}

void TestCopyLists::startErrors()
{
    QFETCH(int, error);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(encoder::startErrorText("ffmpeg", error)), text);
}

QTEST_GUILESS_MAIN(TestCopyLists)
#include "tst_copylists.moc"
