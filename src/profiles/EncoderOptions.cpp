#include "profiles/EncoderOptions.h"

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

QString outputSize(const OutputChoices& choices, const QString& profilePath)
{
    if (choices.selectSize)
        return lookupValue(profilePath, ProfileSection::VideoSize, choices.videoSize);
    return choices.width + QLatin1Char(':') + choices.height;
}

QString joinOptions(const OutputChoices& choices, const QString& profilePath)
{
    const QString vcodec = lookupValue(profilePath, ProfileSection::VideoCodec, choices.vcodec);
    const QString aspect =
        choices.aspect == 0 ? QStringLiteral("autoaspect")
                            : QStringLiteral("aspect=") +
                                  lookupValue(profilePath, ProfileSection::Aspect, choices.aspect);
    const QString acodec = lookupValue(profilePath, ProfileSection::AudioCodec, choices.acodec);

    // MP2 takes at most 128 kbit/s. A bitrate that is no whole number is left as it stands:
    // the encoder refuses it with a clear message.
    QString abitrate = choices.abitrate;
    int number = 0;
    if (choices.acodecText == QLatin1String("MP2") && isWholeNumber(abitrate, &number) &&
        number > kMp2MaxBitrate)
        abitrate = QString::number(kMp2MaxBitrate);

    const QString channels = lookupValue(profilePath, ProfileSection::Channels, choices.channels);
    const QString mode = lookupValue(profilePath, ProfileSection::Mp3Encode, choices.encodeTo);
    const bool vbr = mode == QLatin1String("vbr");
    const QString mp3Level =
        vbr ? lookupValue(profilePath, ProfileSection::VbrQuality, choices.quality)
            : lookupValue(profilePath, ProfileSection::AbrCbrBitrate, choices.bitrate);
    const QString size = outputSize(choices, profilePath);

    QString audioEncoder;
    QString audioFlag;
    QString audioOptions;
    if (choices.acodecText == QLatin1String("MP3")) {
        audioEncoder = QStringLiteral("mp3lame");
        audioFlag = QStringLiteral("-lameopts");
        audioOptions =
            vbr ? QStringLiteral("vbr=2:q=") + mp3Level : mode + QStringLiteral(":br=") + mp3Level;
    } else if (choices.acodecText == QLatin1String("PCM")) {
        audioEncoder = QStringLiteral("pcm");
    } else {
        audioEncoder = QStringLiteral("lavc");
        audioFlag = QStringLiteral("-lavcopts");
        audioOptions = QStringLiteral("acodec=") + acodec + QStringLiteral(":abitrate=") + abitrate;
    }

    const QString videoOptions = QStringLiteral("vcodec=") + vcodec + QStringLiteral(":vbitrate=") +
                                 choices.vbitrate + QStringLiteral(":mbd=2:") + aspect;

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
                             choices.srate};
    return pieces.join(QLatin1Char(' '));
}
