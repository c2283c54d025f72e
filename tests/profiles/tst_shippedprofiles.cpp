// Every profile shipped with the program, every choice of every list: the join options built
// from it make our encoder write a valid output of the profile's file type, with the codecs,
// frame size, sample rate, channels and aspect chosen. Every aspect is tried with every video
// codec of its profile: it either shows in the output, or the encoder refuses the pair before
// writing anything (FLV1 pictures carry no aspect). Without an aspect the pixels are square;
// the DVD profiles write DVD frames (720x480 at 29.97 or 720x576 at 25 pictures a second).
#include "Clips.h"
#include "ScriptedPlatform.h"
#include "TestProgramDir.h"
#include "app/Main.h"
#include "app/StartUp.h"
#include "common/Paths.h"
#include "platform/CommandLine.h"
#include "platform/IniFile.h"
#include "profiles/OutputSettings.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <deque>
#include <memory>

namespace {

// One join the walk asks for.
struct Join
{
    QString profile; // profile name
    QString choice;  // which list and choice is walked, for messages
    QString type;    // the profile's "Type"
    QString options; // the join option string
    QString size;    // the frame size width:height
    QString videoCodec;
    QString audioCodec;
    QString sampleRate;
    QString channels;
    QString aspect;    // the display aspect asked for; empty for the automatic aspect
    QString frameRate; // the frame rate the profile names for the size ("25/1"); empty: any
    bool disc = false; // a DVD profile: its frame sizes and rates must be a DVD player's
    QString refusal;   // what the encoder must refuse the join with; empty: it must write it
};

void pick(QComboBox* box, int index)
{
    box->setCurrentIndex(index);
    emit box->activated(index);
}

int positionOf(const QComboBox* box, const QString& caption)
{
    return box->findText(caption, Qt::MatchFixedString | Qt::MatchCaseSensitive);
}

// FFmpeg's name for the video stream each encoder value writes.
QString streamVideoCodec(const QString& value)
{
    if (value == QLatin1String("msmpeg4"))
        return QStringLiteral("msmpeg4v3");
    if (value == QLatin1String("flv"))
        return QStringLiteral("flv1");
    return value;
}

// The format name FFmpeg reports for a file type, and for MP4 and QuickTime files the brand
// that tells them apart.
QString expectedFormat(const QString& type)
{
    if (type == QLatin1String("mpg") || type == QLatin1String("vob"))
        return QStringLiteral("mpeg");
    if (type == QLatin1String("wmv") || type == QLatin1String("asf"))
        return QStringLiteral("asf");
    if (type == QLatin1String("mp4") || type == QLatin1String("mov"))
        return QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2");
    return type;
}

QJsonObject probeJson(const QString& path)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-of"),
                   QStringLiteral("json"), QStringLiteral("-show_entries"),
                   QStringLiteral("format=format_name:format_tags=major_brand:stream=codec_type,"
                                  "codec_name,width,height,sample_rate,channels,"
                                  "display_aspect_ratio,sample_aspect_ratio,r_frame_rate"),
                   path});
    if (!ffprobe.waitForFinished(60000))
        return {};
    return QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
}

// "16:9" as a number; 0 for anything else.
double ratio(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 2 || parts[1].toDouble() == 0.0)
        return 0.0;
    return parts[0].toDouble() / parts[1].toDouble();
}

// Checks one output against what its join asked for; returns the mismatches.
QStringList checkOutput(const Join& join, const QString& path)
{
    QStringList problems;
    const QJsonObject info = probeJson(path);
    const QJsonObject format = info.value(QLatin1String("format")).toObject();
    const QString formatName = format.value(QLatin1String("format_name")).toString();
    if (formatName != expectedFormat(join.type))
        problems << QStringLiteral("container %1").arg(formatName);
    const QString brand = format.value(QLatin1String("tags"))
                              .toObject()
                              .value(QLatin1String("major_brand"))
                              .toString()
                              .trimmed();
    if (join.type == QLatin1String("mov") && brand != QLatin1String("qt"))
        problems << QStringLiteral("brand %1").arg(brand);
    if (join.type == QLatin1String("mp4") && brand == QLatin1String("qt"))
        problems << QStringLiteral("brand %1").arg(brand);

    int videos = 0;
    int audios = 0;
    for (const QJsonValue& value : info.value(QLatin1String("streams")).toArray()) {
        const QJsonObject stream = value.toObject();
        const QString kind = stream.value(QLatin1String("codec_type")).toString();
        const QString codec = stream.value(QLatin1String("codec_name")).toString();
        if (kind == QLatin1String("video")) {
            ++videos;
            if (codec != join.videoCodec)
                problems << QStringLiteral("video codec %1").arg(codec);
            const QString size = QStringLiteral("%1:%2")
                                     .arg(stream.value(QLatin1String("width")).toInt())
                                     .arg(stream.value(QLatin1String("height")).toInt());
            if (size != join.size)
                problems << QStringLiteral("frame size %1").arg(size);
            const QString shown = stream.value(QLatin1String("display_aspect_ratio")).toString();
            // Within 3 %: MPEG-1 video stores the pixel shape from a table of fourteen, whose
            // nearest to 4:3 at 720x480 shows as 100:73.
            if (!join.aspect.isEmpty() && qAbs(ratio(shown) / ratio(join.aspect) - 1.0) > 0.03)
                problems << QStringLiteral("aspect %1").arg(shown);
            // Without an aspect asked for, pixels are square (or left unsaid, which players
            // take as square), so the picture shows as the bars promise.
            const QString pixel = stream.value(QLatin1String("sample_aspect_ratio")).toString();
            if (join.aspect.isEmpty() && !pixel.isEmpty() && pixel != QLatin1String("1:1") &&
                pixel != QLatin1String("0:1") && pixel != QLatin1String("N/A"))
                problems << QStringLiteral("pixel aspect %1").arg(pixel);
            const QString rate = stream.value(QLatin1String("r_frame_rate")).toString();
            if (!join.frameRate.isEmpty() && rate != join.frameRate)
                problems << QStringLiteral("frame rate %1").arg(rate);
            const QString frame = size + QLatin1Char('@') + rate;
            if (join.disc && frame != QLatin1String("720:480@30000/1001") &&
                frame != QLatin1String("720:576@25/1"))
                problems << QStringLiteral("no DVD frame: %1").arg(frame);
        } else if (kind == QLatin1String("audio")) {
            ++audios;
            const bool codecOk = join.audioCodec == QLatin1String("pcm")
                                     ? codec.startsWith(QLatin1String("pcm_"))
                                     : codec == join.audioCodec;
            if (!codecOk)
                problems << QStringLiteral("audio codec %1").arg(codec);
            const QString rate = stream.value(QLatin1String("sample_rate")).toString();
            if (rate != join.sampleRate)
                problems << QStringLiteral("sample rate %1").arg(rate);
            const QString channels =
                QString::number(stream.value(QLatin1String("channels")).toInt());
            if (channels != join.channels)
                problems << QStringLiteral("channels %1").arg(channels);
        }
    }
    if (videos != 1 || audios != 1)
        problems << QStringLiteral("%1 video and %2 audio streams").arg(videos).arg(audios);
    return problems;
}

// The join the dialog's present state asks for.
Join joinNow(TMainForm& w, const QString& choice)
{
    TopSettingForm& d = *w.opSettingForm;
    const QString path = w.profilePath();
    Join join;
    join.profile = w.cmbProfile->currentText();
    join.choice = choice;
    join.type = w.globals().OutputExt.mid(1);
    join.options = w.BuildJoinOptions(path);
    join.size = w.GetOutputSize(path);
    // "Same as the first video": the first input's size.
    if (join.size == QLatin1String("0:0"))
        join.size = QStringLiteral("%1:%2").arg(ClipSpec{}.width).arg(ClipSpec{}.height);
    if (d.rdbSelectSize->isChecked()) {
        join.frameRate = IniFile(path).readString(
            sectionName(ProfileSection::VideoSize),
            QStringLiteral("FrameRate") + QString::number(d.cmbVideoSize->currentIndex()),
            QString());
        if (!join.frameRate.isEmpty() && !join.frameRate.contains(QLatin1Char('/')))
            join.frameRate += QStringLiteral("/1");
    }
    join.disc = join.type == QLatin1String("vob");
    join.videoCodec = streamVideoCodec(
        lookupValue(path, ProfileSection::VideoCodec, d.cmbVcodec->currentIndex()));
    const QString acodec = d.cmbAcodec->currentText();
    if (acodec == QLatin1String("MP3"))
        join.audioCodec = QStringLiteral("mp3");
    else if (acodec == QLatin1String("PCM"))
        join.audioCodec = QStringLiteral("pcm");
    else
        join.audioCodec =
            lookupValue(path, ProfileSection::AudioCodec, d.cmbAcodec->currentIndex());
    join.sampleRate = d.cmbSrate->currentText();
    join.channels = lookupValue(path, ProfileSection::Channels, d.cmbChannels->currentIndex());
    if (d.cmbAspect->currentIndex() != 0)
        join.aspect = lookupValue(path, ProfileSection::Aspect, d.cmbAspect->currentIndex());
    if (!join.aspect.isEmpty() && join.videoCodec == QLatin1String("flv1"))
        join.refusal = QStringLiteral("flv video cannot carry an aspect");
    return join;
}

// Walks every choice of every list of the loaded profile, one list at a time with the others
// at the profile's "Index". A list that matters only with another choice elsewhere (the MP3
// settings, the audio bitrate of the general audio encoder) is walked with that choice made.
QList<Join> walkProfile(TMainForm& w, int profileIndex)
{
    TopSettingForm& d = *w.opSettingForm;
    const auto reload = [&] { pick(w.cmbProfile, profileIndex); };
    QList<Join> joins;
    for (ProfileSection section : allProfileSections()) {
        reload();
        QComboBox* box = d.box(section);
        const int mp3 = positionOf(d.cmbAcodec, QStringLiteral("MP3"));
        switch (section) {
        case ProfileSection::Mp3Encode:
        case ProfileSection::VbrQuality:
        case ProfileSection::AbrCbrBitrate:
            if (mp3 < 0)
                continue; // no MP3 in this profile: these lists are never used
            break;
        default:
            break;
        }
        for (int n = 0; n < box->count(); ++n) {
            reload();
            switch (section) {
            case ProfileSection::Mp3Encode:
                pick(d.cmbAcodec, mp3);
                break;
            case ProfileSection::VbrQuality:
                pick(d.cmbAcodec, mp3);
                pick(d.cmbEncodeTo, 0);
                break;
            case ProfileSection::AbrCbrBitrate:
                pick(d.cmbAcodec, mp3);
                pick(d.cmbEncodeTo, 1);
                break;
            case ProfileSection::AudioBitrate: {
                // The general audio encoder is the one that takes this bitrate.
                const QString now = d.cmbAcodec->currentText();
                if (now == QLatin1String("MP3") || now == QLatin1String("PCM")) {
                    for (int a = 0; a < d.cmbAcodec->count(); ++a) {
                        const QString caption = d.cmbAcodec->itemText(a);
                        if (caption != QLatin1String("MP3") && caption != QLatin1String("PCM")) {
                            pick(d.cmbAcodec, a);
                            break;
                        }
                    }
                }
                break;
            }
            default:
                break;
            }
            pick(box, n);
            joins << joinNow(w, sectionName(section) + QStringLiteral(" = ") + box->itemText(n));
        }
    }
    // Every aspect but the automatic one, with every video codec.
    for (int a = 1; a < d.cmbAspect->count(); ++a) {
        for (int v = 0; v < d.cmbVcodec->count(); ++v) {
            reload();
            pick(d.cmbVcodec, v);
            pick(d.cmbAspect, a);
            joins << joinNow(w, QStringLiteral("Aspect = %1 with Video Codec = %2")
                                    .arg(d.cmbAspect->itemText(a), d.cmbVcodec->itemText(v)));
        }
    }
    return joins;
}

// Runs the encoder for each join, two at a time, and checks each output. Returns one line per
// join that failed.
QStringList runJoins(const QList<Join>& joins, const TestProgramDir& dir, const QStringList& inputs)
{
    struct Running
    {
        int index;
        QString output;
        std::unique_ptr<QProcess> process;
    };
    QStringList failures;
    const auto finish = [&](Running& run) {
        const Join& join = joins.at(run.index);
        QProcess& encoder = *run.process;
        const bool finished = encoder.waitForFinished(180000);
        const QString where = QStringLiteral("%1, %2:").arg(join.profile, join.choice);
        if (!join.refusal.isEmpty()) {
            const QString said = QString::fromUtf8(encoder.readAll());
            if (!finished || encoder.exitCode() != 1 || !said.contains(join.refusal) ||
                QFileInfo::exists(run.output))
                failures << where + QStringLiteral(" not refused with \"") + join.refusal +
                                QStringLiteral("\": ") + said.trimmed();
        } else if (!finished || encoder.exitStatus() != QProcess::NormalExit ||
                   encoder.exitCode() != 0) {
            encoder.kill();
            encoder.waitForFinished();
            const QStringList lines =
                QString::fromUtf8(encoder.readAll())
                    .split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts);
            failures << where + QStringLiteral(" the encoder failed: ") +
                            (lines.isEmpty() ? QString() : lines.last()) + QStringLiteral(" [") +
                            join.options + QLatin1Char(']');
        } else {
            const QStringList problems = checkOutput(join, run.output);
            if (!problems.isEmpty())
                failures << where + QLatin1Char(' ') + problems.join(QStringLiteral(", ")) +
                                QStringLiteral(" [") + join.options + QLatin1Char(']');
        }
        QFile::remove(run.output);
    };

    std::deque<Running> running;
    for (int i = 0; i < joins.size(); ++i) {
        const Join& join = joins.at(i);
        Running run{i, dir.file(QStringLiteral("out%1.%2").arg(i).arg(join.type)),
                    std::make_unique<QProcess>()};
        // The join's command line: the inputs, "-o" and the output, then the options.
        QStringList args = inputs;
        args << QStringLiteral("-o") << run.output << splitCommandLine(join.options);
        run.process->setProcessChannelMode(QProcess::MergedChannels);
        run.process->start(dir.file(QStringLiteral("asapi.dll")), args);
        running.push_back(std::move(run));
        if (running.size() == 2) {
            finish(running.front());
            running.pop_front();
        }
    }
    while (!running.empty()) {
        finish(running.front());
        running.pop_front();
    }
    return failures;
}

} // namespace

class TestShippedProfiles : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestProgramDir> m_dir;
    QStringList m_inputs;

    bool haveEncoder() const
    {
        return QFileInfo::exists(TestProgramDir::buildProgramDir() + QStringLiteral("asapi.dll"));
    }

private slots:
    void initTestCase()
    {
        if (!haveEncoder())
            QSKIP("The encoder \"asapi.dll\" is not built into the program folder.");
        m_dir = std::make_unique<TestProgramDir>(TestProgramDir::Encoder::Real, true);
        QVERIFY(m_dir->isValid());
        // Two short inputs as the conversion stage leaves them: AVI at 30 frames per second
        // with MP3 sound; of different shapes, so that the join scales both.
        m_inputs =
            QStringList{m_dir->file(QStringLiteral("0.avi")), m_dir->file(QStringLiteral("1.avi"))};
        ClipSpec clip;
        clip.seconds = 0.5;
        clip.fps = 30;
        QString error;
        QVERIFY2(makeClip(m_inputs.at(0), clip, &error), qPrintable(error));
        clip.width = 120;
        clip.height = 160;
        QVERIFY2(makeClip(m_inputs.at(1), clip, &error), qPrintable(error));
    }

    void oneProfilePerOutputType()
    {
        ScriptedPlatform platform;
        Program program(m_dir->path(), {}, platform);
        program.show();
        TMainForm& w = *program.MainForm;
        QSet<QString> types;
        for (int p = 0; p < w.cmbProfile->count(); ++p) {
            pick(w.cmbProfile, p);
            types << w.globals().OutputExt;
        }
        QCOMPARE(types, QSet<QString>(w.OutputTypes.begin(), w.OutputTypes.end()));
        QVERIFY(platform.calls.isEmpty());
    }

    void everyChoice_data()
    {
        QTest::addColumn<QString>("profile");
        const QDir profiles(TestProgramDir::buildProgramDir() + QStringLiteral("Profiles"));
        for (const QString& name : profiles.entryList({QStringLiteral("*.bpf")}, QDir::Files))
            QTest::newRow(qPrintable(name)) << RemoveFileExt(name);
    }
    void everyChoice()
    {
        QFETCH(QString, profile);
        ScriptedPlatform platform;
        Program program(m_dir->path(), {}, platform);
        program.show();
        TMainForm& w = *program.MainForm;
        const int index = w.cmbProfile->findText(profile);
        QVERIFY(index >= 0);

        QList<Join> joins;
        QSet<QString> seen;
        for (const Join& join : walkProfile(w, index)) {
            // Choices that give the same command line are encoded once.
            if (!seen.contains(join.options)) {
                seen << join.options;
                joins << join;
            }
        }
        QVERIFY(platform.calls.isEmpty());
        qInfo("%s: %lld distinct joins", qPrintable(profile), qlonglong(joins.size()));
        const QStringList failures = runJoins(joins, *m_dir, m_inputs);
        QVERIFY2(
            failures.isEmpty(),
            qPrintable(
                QStringLiteral("%1 of %2 joins failed:\n").arg(failures.size()).arg(joins.size()) +
                failures.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestShippedProfiles)
#include "tst_shippedprofiles.moc"
