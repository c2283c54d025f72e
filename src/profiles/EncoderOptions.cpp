#include "profiles/EncoderOptions.h"

#include "platform/CommandLine.h"
#include "platform/IniFile.h"
#include "profiles/Profile.h"

#include <QStringList>

bool isWholeNumber(const QString& text, int* value)
{
    int parsed = 0;
    if (!parseIniInteger(text, parsed))
        return false;
    if (value)
        *value = parsed;
    return true;
}

QString commandLineValue(const QString& value)
{
    const bool splits = value.contains(QLatin1Char(' ')) || value.contains(QLatin1Char('\t')) ||
                        value.contains(QLatin1Char('"'));
    return splits ? quoteArgument(value) : value;
}

namespace {

QString frameSize(const OutputChoices& choices, const IniSnapshot& profile)
{
    const QString size = choices.selectSize
                             ? lookupValue(profile, ProfileSection::VideoSize, choices.videoSize)
                             : choices.width + QLatin1Char(':') + choices.height;
    return commandLineValue(size);
}

} // namespace

QString outputSize(const OutputChoices& choices, const QString& profilePath)
{
    return frameSize(choices, IniSnapshot(profilePath));
}

QString joinOptions(const OutputChoices& choices, const QString& profilePath)
{
    // One read of the profile for every value below. Each value from the profile or a box goes
    // through commandLineValue(), so that it stays one argument whatever it holds.
    const IniSnapshot profile(profilePath);
    const auto value = [&](ProfileSection section, int position) {
        return commandLineValue(lookupValue(profile, section, position));
    };

    const QString vcodec = value(ProfileSection::VideoCodec, choices.vcodec);
    const QString aspect = choices.aspect == 0 ? QStringLiteral("autoaspect")
                                               : QStringLiteral("aspect=") +
                                                     value(ProfileSection::Aspect, choices.aspect);
    const QString acodec = value(ProfileSection::AudioCodec, choices.acodec);

    // MP2 takes at most 128 kbit/s. A bitrate that is no whole number is left as it stands:
    // the encoder refuses it with a clear message.
    QString abitrate = choices.abitrate;
    int number = 0;
    if (choices.acodecText == QLatin1String("MP2") && isWholeNumber(abitrate, &number) &&
        number > kMp2MaxBitrate)
        abitrate = QString::number(kMp2MaxBitrate);
    abitrate = commandLineValue(abitrate);

    // An option's value stands as a word of its own: an empty one is written as "" so that the
    // encoder never takes the next option for it.
    const auto ownWord = [](const QString& text) {
        return text.isEmpty() ? QStringLiteral("\"\"") : commandLineValue(text);
    };
    const QString channels = ownWord(lookupValue(profile, ProfileSection::Channels, choices.channels));
    const QString mode = lookupValue(profile, ProfileSection::Mp3Encode, choices.encodeTo);
    const bool vbr = mode == QLatin1String("vbr");
    const QString mp3Level = vbr ? value(ProfileSection::VbrQuality, choices.quality)
                                 : value(ProfileSection::AbrCbrBitrate, choices.bitrate);
    const QString size = frameSize(choices, profile);

    QString audioEncoder;
    QString audioFlag;
    QString audioOptions;
    if (choices.acodecText == QLatin1String("MP3")) {
        audioEncoder = QStringLiteral("mp3lame");
        audioFlag = QStringLiteral("-lameopts");
        audioOptions = vbr ? QStringLiteral("vbr=2:q=") + mp3Level
                           : commandLineValue(mode) + QStringLiteral(":br=") + mp3Level;
    } else if (choices.acodecText == QLatin1String("PCM")) {
        audioEncoder = QStringLiteral("pcm");
    } else {
        audioEncoder = QStringLiteral("lavc");
        audioFlag = QStringLiteral("-lavcopts");
        audioOptions = QStringLiteral("acodec=") + acodec + QStringLiteral(":abitrate=") + abitrate;
    }

    const QString videoOptions = QStringLiteral("vcodec=") + vcodec + QStringLiteral(":vbitrate=") +
                                 commandLineValue(choices.vbitrate) + QStringLiteral(":mbd=2:") +
                                 aspect;

    const QStringList pieces{QString(),
                             QStringLiteral("-ovc"),
                             QStringLiteral("lavc"),
                             QStringLiteral("-lavcopts"),
                             videoOptions,
                             QStringLiteral("-oac"),
                             audioEncoder,
                             audioFlag,
                             audioOptions,
                             QStringLiteral("-channels"),
                             channels,
                             QStringLiteral("-vf"),
                             QStringLiteral("scale=") + size,
                             QStringLiteral("-srate"),
                             ownWord(choices.srate)};
    return pieces.join(QLatin1Char(' '));
}
