#pragma once

#include <QString>
#include <QStringList>

#include <array>

class IniSnapshot;

// A profile is an INI file "<name>.bpf" in the program's "Profiles" folder. Section "Main"
// holds the output's file type; eleven option sections each hold a list of choices: captions
// shown in the Output Settings dialog, encoder values read at job time, the choice selected at
// first, and a help text.

// The option sections, in the order a profile is loaded.
enum class ProfileSection
{
    VideoCodec,
    VideoSize,
    VideoBitrate,
    Aspect,
    AudioCodec,
    Mp3Encode,
    VbrQuality,
    AbrCbrBitrate,
    AudioBitrate,
    SampleRate,
    Channels,
};
constexpr int kProfileSectionCount = 11;

// The section's name in the file ("Video Codec", ...), which is also the hint of its box.
QString sectionName(ProfileSection section);
// Every option section, in loading order.
const std::array<ProfileSection, kProfileSectionCount>& allProfileSections();

// The most choices one list takes from a file; a larger "Items" is cut to this, so that a
// damaged file cannot keep the program reading for ever.
constexpr int kMaxProfileItems = 1000;

// One option section as it is loaded into its box: the captions in file order and the choice
// selected at first (-1 for none, also when "Index" lies outside the list).
struct ProfileList
{
    QStringList captions;
    int index = -1;

    bool operator==(const ProfileList&) const = default;
};

// How each picture is brought to the output's frame size: scaled to fit inside it with its
// display proportions kept and centred on black, or stretched to fill it.
enum class PictureFit
{
    Stretch,
    KeepProportions
};

// The fit a profile asks for: "Fit" of "Video Size", "keep" for keeping proportions; a profile
// without the key (or with "stretch", or anything else) stretches, as profiles always did.
PictureFit fitOf(const QString& value);

// What loading a profile takes from its file.
struct ProfileContents
{
    QString type; // "Type" of "Main", "avi" when missing
    PictureFit fit = PictureFit::Stretch;
    // The encoder value of each "Video Size" choice, in list order, for showing its shape.
    QStringList sizeValues;
    std::array<ProfileList, kProfileSectionCount> lists;

    const ProfileList& list(ProfileSection section) const
    {
        return lists[static_cast<int>(section)];
    }
};

// Reads the file type and the eleven lists. A missing file, section or key reads as its
// default: an empty list with nothing selected.
ProfileContents readProfile(const QString& path);
// The same from a profile read already.
ProfileContents readProfile(const IniSnapshot& profile);

// Whether the profile joins the videos as they are, without re-encoding them: "Copy" of
// section "Main" is 1. Such a profile takes none of the option sections; its join asks the
// encoder for "-ovc copy -oac copy" over the original inputs. A profile without the key
// re-encodes, as every profile always did.
bool isCopyProfile(const QString& path);
bool isCopyProfile(const IniSnapshot& profile);

// The description the Output Settings dialog shows for such a profile.
QString copyProfileDescription();

// The "Description" of a section (empty when missing).
QString readDescription(const QString& path, ProfileSection section);

// The encoder value of the choice at position: key "value" + position of the section, or the
// section's default when the key (or the file) is missing. Position -1 asks for "value-1".
QString lookupValue(const QString& path, ProfileSection section, int position);
// The same, from a profile read once for several look-ups.
QString lookupValue(const IniSnapshot& profile, ProfileSection section, int position);

// The default encoder value of a section ("mpeg4", "640:480", ...); empty for the sections
// whose box text is used instead of a value.
QString defaultValue(ProfileSection section);

// The file names (without folder, with extension) of the ordinary, visible files in folder
// whose extension equals ext without regard to case, sorted without regard to case. A missing
// or unreadable folder gives an empty list.
QStringList listFilesWithExt(const QString& folder, const QString& ext);
