/*
 * Turns the Output Settings choices and a profile file into MEncoder arguments: the frame size,
 * the video filter chains for conversion and join, and the join's full option string. It also
 * holds helpers that name a frame's shape for size-list captions. Each entry point that needs the
 * profile reads it once into an IniSnapshot and passes that to the private helpers, which look
 * values up by section and list position. Values from the profile or a box pass through
 * commandLineValue before they are written. pixelSize and aspectValue parse sizes and aspects only
 * so the fitting can be worked out in numbers.
 */
#include "profiles/EncoderOptions.h"

#include "platform/CommandLine.h"
#include "platform/IniFile.h"
#include "profiles/JoinValues.h"
#include "profiles/Profile.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <numeric>

// parseIniInteger decides what counts as a number. The output is written only on success, so the
// caller's variable keeps its old value on failure, and a null pointer just tests the text.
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
    // "800" comes back unchanged; "a b", "x\ty" or a text holding a double quote goes through
    // quoteArgument.
    const bool splits = value.contains(QLatin1Char(' ')) || value.contains(QLatin1Char('\t')) ||
                        value.contains(QLatin1Char('"'));
    return splits ? quoteArgument(value) : value;
}

namespace {

QString frameSize(const OutputChoices& choices, const IniSnapshot& profile)
{
    // For a manual size, " 640 " and "480" give "640:480". The joined pair is then quoted as one
    // piece, not side by side.
    const QString size =
        choices.selectSize
            ? trimmedValue(lookupValue(profile, ProfileSection::VideoSize, choices.videoSize))
            : trimmedValue(choices.width) + QLatin1Char(':') + trimmedValue(choices.height);
    return commandLineValue(size);
}

// A frame size "W:H" of two whole numbers of pixels (decimal, 1 to 8192).
bool pixelSize(const QString& size, int& width, int& height)
{
    // "720:480" passes. "0:0", "640:480:1" and any text that is not two whole numbers fail, which
    // callers use to fall back to plain scaling.
    const QStringList sides = size.split(QLatin1Char(':'));
    if (sides.size() != 2)
        return false;
    bool okWidth = false;
    bool okHeight = false;
    width = sides[0].toInt(&okWidth);
    height = sides[1].toInt(&okHeight);
    return okWidth && okHeight && width > 0 && height > 0 && width <= 8192 && height <= 8192;
}

// A display aspect as the Aspect values write it: "16:9", "16/9" or "1.78"; 0 for none.
double aspectValue(const QString& text)
{
    // "16:9" gives 16 / 9 ≈ 1.778 and "1.78" gives 1.78. "autoaspect", an empty text, or a ratio
    // outside the open range 0.1 to 10 gives 0.
    const qsizetype sep = text.indexOf(QRegularExpression(QStringLiteral("[:/]")));
    bool ok = false;
    if (sep < 0) {
        const double v = text.toDouble(&ok);
        return ok && v > 0.1 && v < 10.0 ? v : 0.0;
    }
    bool okDen = false;
    const double num = text.left(sep).toDouble(&ok);
    const double den = text.mid(sep + 1).toDouble(&okDen);
    return ok && okDen && num > 0 && den > 0 && num / den > 0.1 && num / den < 10.0 ? num / den
                                                                                    : 0.0;
}

// The display aspect the join flags: none with the automatic aspect.
QString displayAspect(const OutputChoices& choices, const IniSnapshot& profile)
{
    // Aspect position 0 is the automatic choice, so nothing is looked up for it.
    return choices.aspect == 0 ? QString()
                               : lookupValue(profile, ProfileSection::Aspect, choices.aspect);
}

const QString kFirstVideoSize = QStringLiteral("0:0");

} // namespace

QString outputSize(const OutputChoices& choices, const QString& profilePath)
{
    return frameSize(choices, IniSnapshot(profilePath));
}

QString conversionFilterFor(const QString& size, PictureFit fit, const QString& aspect)
{
    const QString scale = QStringLiteral("scale=") + size;
    int width = 0;
    int height = 0;
    // Stretching, or a size that is not two pixel counts (such as 0:0 or a quoted text), gives
    // only the plain scale filter.
    if (fit == PictureFit::Stretch || !pixelSize(size, width, height))
        return scale;
    // Fitted in the frame as it is shown: as wide as its height and the flagged aspect say.
    const double shown = aspectValue(aspect);
    // For 640:480 with aspect "4:3", the display width is lround(480 × 1.333) = 640. With no
    // usable aspect, the stored width is kept.
    const int displayWidth = shown > 0 ? int(std::lround(height * shown)) : width;
    const QString display =
        QString::number(displayWidth) + QLatin1Char(':') + QString::number(height);
    QString chain =
        QStringLiteral("dsize=") + display + QStringLiteral(":0,scale=0:0,expand=") + display;
    // The final scale back to the stored frame is added only when the display width differs, so
    // square-pixel frames end at expand.
    if (displayWidth != width)
        chain += QLatin1Char(',') + scale;
    return chain;
}

QString joinFilterFor(const QString& size, PictureFit fit)
{
    if (fit == PictureFit::KeepProportions && size == kFirstVideoSize)
        return QStringLiteral("dsize=0:0:0,scale=0:0,expand=0:0");
    return QStringLiteral("scale=") + size;
}

QString conversionVideoFilter(const OutputChoices& choices, const QString& profilePath)
{
    // One snapshot serves both the size lookup and the aspect lookup.
    const IniSnapshot profile(profilePath);
    return conversionFilterFor(frameSize(choices, profile), choices.fit,
                               displayAspect(choices, profile));
}

QString frameShape(const QString& size)
{
    int width = 0;
    int height = 0;
    if (!pixelSize(size, width, height))
        return QString();
    // pixelSize has already ensured both sides are between 1 and 8192, so the division is safe.
    const double ratio = double(width) / height;
    struct Shape
    {
        int w;
        int h;
    };
    // The first entry within 1% wins: 854:480 gives 1.779 against 16:9's 1.778, a difference under
    // 0.018, so it is "16:9".
    static constexpr Shape named[] = {{16, 9}, {4, 3}, {3, 2},  {5, 4}, {16, 10},
                                      {21, 9}, {1, 1}, {9, 16}, {3, 4}, {2, 3}};
    for (const Shape& n : named) {
        const double r = double(n.w) / n.h;
        if (std::abs(ratio - r) <= 0.01 * r)
            return QStringLiteral("%1:%2").arg(n.w).arg(n.h);
    }
    // Sizes with no named shape are reduced by their gcd: 1000:600 matches no entry (16:10 is off
    // by 0.067), and gcd 200 gives "5:3".
    const int g = std::gcd(width, height);
    if (width / g <= 32 && height / g <= 32)
        return QStringLiteral("%1:%2").arg(width / g).arg(height / g);
    // When a reduced side is above 32, the ratio is written instead: 1001:700 reduces to 143:100,
    // so the result is "1.43:1".
    return QString::number(ratio, 'f', 2) + QStringLiteral(":1");
}

QString sizeCaptionWithShape(const QString& caption, const QString& size)
{
    // Matches a shape such as "16:9" or "1.85:1" anywhere in the caption; a caption holding one is
    // returned untouched.
    static const QRegularExpression named(QStringLiteral("\\d+(\\.\\d+)?:\\d+"));
    const QString shape = frameShape(size);
    if (shape.isEmpty() || caption.contains(named))
        return caption;
    // A caption ending in ")" gets the shape put just inside its last "(", ahead of the text
    // already there.
    const qsizetype open = caption.lastIndexOf(QLatin1Char('('));
    if (caption.endsWith(QLatin1Char(')')) && open >= 0)
        return caption.left(open + 1) + shape + QStringLiteral(", ") + caption.mid(open + 1);
    return caption + QStringLiteral(" (") + shape + QLatin1Char(')');
}

QString joinOptions(const OutputChoices& choices, const QString& profilePath)
{
    // One read of the profile for every value below. Each value from the profile or a box goes
    // through commandLineValue(), so that it stays one argument whatever it holds.
    const IniSnapshot profile(profilePath);
    // Every profile lookup is trimmed first and then quoted as needed.
    const auto value = [&](ProfileSection section, int position) {
        return commandLineValue(trimmedValue(lookupValue(profile, section, position)));
    };

    const QString vcodec = value(ProfileSection::VideoCodec, choices.vcodec);
    // The automatic choice writes the bare word "autoaspect" in place of an "aspect=" pair.
    const QString aspect = choices.aspect == 0 ? QStringLiteral("autoaspect")
                                               : QStringLiteral("aspect=") +
                                                     value(ProfileSection::Aspect, choices.aspect);
    const QString acodec = value(ProfileSection::AudioCodec, choices.acodec);

    // MP2 takes at most 128 kbit/s. A bitrate that is no whole number is left as it stands:
    // the encoder refuses it with a clear message.
    QString abitrate = trimmedValue(choices.abitrate);
    int number = 0;
    // Only the codec captioned exactly "MP2" is capped: "192" becomes "128", while "96" and a
    // non-number such as "high" stay as they are.
    if (choices.acodecText == QLatin1String("MP2") && isWholeNumber(abitrate, &number) &&
        number > kMp2MaxBitrate)
        abitrate = QString::number(kMp2MaxBitrate);
    abitrate = commandLineValue(abitrate);

    // An option's value stands as a word of its own: an empty one is written as "" so that the
    // encoder never takes the next option for it.
    const auto ownWord = [](const QString& text) {
        // An empty channel count becomes -channels "" rather than leaving -channels followed
        // directly by -vf.
        return text.isEmpty() ? QStringLiteral("\"\"") : commandLineValue(text);
    };
    const QString channels =
        ownWord(trimmedValue(lookupValue(profile, ProfileSection::Channels, choices.channels)));
    const QString mode =
        trimmedValue(lookupValue(profile, ProfileSection::Mp3Encode, choices.encodeTo));
    // Any mode other than "vbr" is written as it stands before ":br=", for example "cbr:br=192".
    const bool vbr = mode == QLatin1String("vbr");
    // A bitrate typed into the box (no choice selected) is the user's: it is used, not the
    // profile's default.
    const QString typedBitrate = trimmedValue(choices.bitrateText);
    // VBR uses the quality list. Otherwise a typed bitrate is used when no list entry is selected
    // and the text is not empty; in every other case the profile's bitrate at the selected
    // position is used.
    const QString mp3Level = vbr ? value(ProfileSection::VbrQuality, choices.quality)
                             : choices.bitrate < 0 && !typedBitrate.isEmpty()
                                 ? commandLineValue(typedBitrate)
                                 : value(ProfileSection::AbrCbrBitrate, choices.bitrate);
    const QString size = frameSize(choices, profile);
    // A frame rate the profile names for the chosen size (DVD sizes have theirs).
    const QString frameRate =
        choices.selectSize
            ? profile.readString(sectionName(ProfileSection::VideoSize),
                                 QStringLiteral("FrameRate") + QString::number(choices.videoSize),
                                 QString())
            : QString();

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

    // The video bitrate is trimmed and quoted as a whole; an empty box gives "vbitrate=:mbd=2:".
    const QString videoOptions = QStringLiteral("vcodec=") + vcodec + QStringLiteral(":vbitrate=") +
                                 commandLineValue(trimmedValue(choices.vbitrate)) +
                                 QStringLiteral(":mbd=2:") + aspect;

    // The leading empty piece makes the joined string start with a blank. For PCM the join gives
    // "-oac pcm", then three blanks, then "-channels".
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
                             joinFilterFor(size, choices.fit),
                             QStringLiteral("-srate"),
                             ownWord(trimmedValue(choices.srate))};
    QString options = pieces.join(QLatin1Char(' '));
    // The frame rate is appended only when the profile names one for the chosen size, and is
    // quoted like every other value.
    if (!frameRate.isEmpty())
        options += QStringLiteral(" -ofps ") + commandLineValue(frameRate);
    return options;
}
