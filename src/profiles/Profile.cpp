/*
 * Turns a profile's INI sections into what the Output Settings dialog and the encoder options use.
 * sectionName maps each enum value to its section header, and readProfile walks every section,
 * taking the captions its "Items" asks for and a checked "Index", then the Video Size fit and one
 * encoder value per size caption. The IniSnapshot overloads let one read of the file serve many
 * keys, while the path overloads build a snapshot for that single call. listFilesWithExt supplies
 * the file names the main window lists as profiles.
 */
#include "profiles/Profile.h"

#include "common/Paths.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

const QString kMain = QStringLiteral("Main");

} // namespace

QString sectionName(ProfileSection section)
{
    // These strings are the section headers every read looks up, so changing one stops existing
    // profiles from loading that section.
    switch (section) {
    case ProfileSection::VideoCodec:
        return QStringLiteral("Video Codec");
    case ProfileSection::VideoSize:
        return QStringLiteral("Video Size");
    case ProfileSection::VideoBitrate:
        return QStringLiteral("Video Bitrate");
    case ProfileSection::Aspect:
        return QStringLiteral("Aspect");
    case ProfileSection::AudioCodec:
        return QStringLiteral("Audio Codec");
    case ProfileSection::Mp3Encode:
        return QStringLiteral("MP3 Encode");
    case ProfileSection::VbrQuality:
        return QStringLiteral("VBR Quality");
    case ProfileSection::AbrCbrBitrate:
        return QStringLiteral("ABR CBR Bitrate");
    case ProfileSection::AudioBitrate:
        return QStringLiteral("Audio Bitrate");
    case ProfileSection::SampleRate:
        return QStringLiteral("Sample Rate");
    case ProfileSection::Channels:
        return QStringLiteral("Channels");
    }
    return QString();
}

const std::array<ProfileSection, kProfileSectionCount>& allProfileSections()
{
    // Built once, on the first call; readProfile indexes its lists by the enum's value, so this
    // order only sets the order of reading.
    static const std::array<ProfileSection, kProfileSectionCount> sections{
        ProfileSection::VideoCodec, ProfileSection::VideoSize,     ProfileSection::VideoBitrate,
        ProfileSection::Aspect,     ProfileSection::AudioCodec,    ProfileSection::Mp3Encode,
        ProfileSection::VbrQuality, ProfileSection::AbrCbrBitrate, ProfileSection::AudioBitrate,
        ProfileSection::SampleRate, ProfileSection::Channels};
    return sections;
}

QString defaultValue(ProfileSection section)
{
    // The three sections that break out here get an empty default, which lookupValue returns when
    // their "valueN" key is missing.
    switch (section) {
    case ProfileSection::VideoCodec:
        return QStringLiteral("mpeg4");
    case ProfileSection::VideoSize:
        return QStringLiteral("640:480");
    case ProfileSection::Aspect:
        return QStringLiteral("16:9");
    case ProfileSection::AudioCodec:
        return QStringLiteral("ac3");
    case ProfileSection::Mp3Encode:
        return QStringLiteral("vbr");
    case ProfileSection::VbrQuality:
        return QStringLiteral("6");
    case ProfileSection::AbrCbrBitrate:
        return QStringLiteral("224");
    case ProfileSection::Channels:
        return QStringLiteral("2");
    case ProfileSection::VideoBitrate:
    case ProfileSection::AudioBitrate:
    case ProfileSection::SampleRate:
        break;
    }
    return QString();
}

PictureFit fitOf(const QString& value)
{
    // Only "keep" keeps proportions, ignoring letter case and surrounding spaces: " KEEP " keeps,
    // while "" or "fit" stretches.
    return value.trimmed().compare(QLatin1String("keep"), Qt::CaseInsensitive) == 0
               ? PictureFit::KeepProportions
               : PictureFit::Stretch;
}

ProfileContents readProfile(const QString& path)
{
    return readProfile(IniSnapshot(path));
}

ProfileContents readProfile(const IniSnapshot& ini)
{
    ProfileContents contents;
    contents.type = ini.readString(kMain, QStringLiteral("Type"), QStringLiteral("avi"));
    for (ProfileSection section : allProfileSections()) {
        const QString name = sectionName(section);
        ProfileList& list = contents.lists[static_cast<int>(section)];
        // A huge "Items" is cut: 5000 reads Caption0 to Caption999. A negative count reads none. A
        // missing caption key still adds an empty entry.
        const int items =
            std::min(ini.readInteger(name, QStringLiteral("Items"), 0), kMaxProfileItems);
        for (int n = 0; n < items; ++n)
            list.captions << ini.readString(name, QStringLiteral("Caption") + QString::number(n),
                                            QString());
        const int index = ini.readInteger(name, QStringLiteral("Index"), -1);
        // The index is checked against the captions actually read: with 3 captions, Index 2 is
        // kept, while 3 or -2 becomes -1.
        list.index = index >= 0 && index < list.captions.size() ? index : -1;
    }
    const QString sizes = sectionName(ProfileSection::VideoSize);
    contents.fit = fitOf(ini.readString(sizes, QStringLiteral("Fit"), QString()));
    // Looked up by position, so sizeValues[n] belongs to captions[n]; a missing "valueN" falls
    // back to "640:480".
    for (int n = 0; n < contents.list(ProfileSection::VideoSize).captions.size(); ++n)
        contents.sizeValues << lookupValue(ini, ProfileSection::VideoSize, n);
    return contents;
}

bool isCopyProfile(const IniSnapshot& profile)
{
    // Only exactly 1 counts: 2, or a missing key (read as 0), re-encodes.
    return profile.readInteger(kMain, QStringLiteral("Copy"), 0) == 1;
}

bool isCopyProfile(const QString& path)
{
    // An empty path answers false without reading any file.
    return !path.isEmpty() && isCopyProfile(IniSnapshot(path));
}

QString copyProfileDescription()
{
    return QStringLiteral(
        "This profile joins the videos as they are, without re-encoding them, so no setting "
        "here applies: the output keeps the codec, frame size, frame rate and quality of the "
        "videos. It works when all videos come from one camera or phone with the same "
        "settings; Start tells which video differs otherwise.");
}

QString readDescription(const QString& path, ProfileSection section)
{
    return IniFile(path).readString(sectionName(section), QStringLiteral("Description"), QString());
}

QString lookupValue(const IniSnapshot& profile, ProfileSection section, int position)
{
    // Position 3 in "Video Codec" reads "value3", falling back to "mpeg4" when it is absent.
    return profile.readString(sectionName(section),
                              QStringLiteral("value") + QString::number(position),
                              defaultValue(section));
}

QString lookupValue(const QString& path, ProfileSection section, int position)
{
    return lookupValue(IniSnapshot(path), section, position);
}

QStringList listFilesWithExt(const QString& folder, const QString& ext)
{
    const QString wanted = LowerAscii(ext);
    // Ordinary files only: no folders, and no hidden files (names beginning with ".").
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    QStringList names;
    for (const QFileInfo& entry : entries)
        names << entry.fileName();
    // Case-folded order comes first, and exact order breaks ties, so "A.bpf" always sorts before
    // "a.bpf" whatever order the folder lists them in.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const QString la = LowerAscii(a);
        const QString lb = LowerAscii(b);
        return la != lb ? la < lb : a < b;
    });

    QStringList kept;
    for (const QString& name : std::as_const(names)) {
        // The extension is everything from the last "." on; a name without one has none.
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // The extension keeps its dot, so ext must include it (".bpf"). "x.tar.bpf" gives ".bpf",
        // and a name with no dot never matches a non-empty ext.
        const QString nameExt = dot < 0 ? QString() : name.mid(dot);
        if (LowerAscii(nameExt) == wanted)
            kept << name;
    }
    return kept;
}
