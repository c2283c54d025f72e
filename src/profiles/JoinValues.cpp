/*
 * Checks the values a join would put on the encoder's command line, and supplies the LAME
 * constant-bitrate tables. checkJoinValues reads the profile once and walks the choices in the
 * dialog's order. It tests profile values with optionLikeReason, directly or through pairReason,
 * and typed numbers with dialogNumberProblem. Only the first problem found is returned, and an
 * empty result means every value passed. Its branches follow the same choices joinOptions makes
 * (list or manual size, MP3 mode, typed or picked bitrate, PCM), so the two must change together.
 */
#include "profiles/JoinValues.h"

#include "platform/IniFile.h"
#include "profiles/Profile.h"

#include <algorithm>
#include <cstdlib>

namespace {

bool isBlank(QChar c)
{
    // Only space and tab count; a newline is not a blank here and is caught as a control character
    // instead.
    return c == u' ' || c == u'\t';
}

// Whether text begins with "-" that starts a number ("-5"), not an option ("-o").
bool startsNegativeNumber(const QString& text)
{
    // "-5" is true, while "-o" and a lone "-" are false.
    return text.size() >= 2 && text.front() == u'-' && text.at(1).isDigit();
}

struct NumberField
{
    const char* name;
    const char* unit;
};

// Supplies the name and unit used in the message; a value outside the enumerators gets empty
// texts.
NumberField fieldOf(DialogNumber field)
{
    switch (field) {
    case DialogNumber::VideoBitrate:
        return {"Video bitrate", "kbit/s"};
    case DialogNumber::Width:
        return {"Width", "pixels"};
    case DialogNumber::Height:
        return {"Height", "pixels"};
    case DialogNumber::SampleRate:
        return {"Sample rate", "Hz"};
    case DialogNumber::AudioBitrate:
        return {"Audio bitrate", "kbit/s"};
    case DialogNumber::Mp3Bitrate:
        return {"MP3 bitrate", "kbit/s"};
    }
    return {"", ""};
}

// The sample rate typed in the dialog, or 0 when it is no number.
int sampleRateOf(const QString& text)
{
    // A non-number or a rate of 0 or below gives 0, which lameBitrates treats like the full MPEG-1
    // table.
    int rate = 0;
    return isWholeNumber(trimmedValue(text), &rate) && rate > 0 ? rate : 0;
}

QString quotedText(const QString& text)
{
    return u'"' + text + u'"';
}

// The check of one value from the profile, or empty.
QString profileValueProblem(const QString& setting, const QString& value, const QString& reason)
{
    // An empty reason gives an empty string, which checkJoinValues' first() then ignores.
    if (reason.isEmpty())
        return QString();
    return QStringLiteral("The %1 value %2 in the profile cannot be used: %3.")
        .arg(setting, quotedText(value), reason);
}

// A value made of two parts around one separator ("640:480", "16:9", "16/9"), each of which
// must be a plain value; a single part is checked as it stands.
QString pairReason(const QString& value, QChar separator, const QString& extraForbidden)
{
    // "640:480" splits into two parts and passes, while "1:2:3" is refused. The separator
    // disappears in the split, which is why one ":" is allowed even though optionLikeReason
    // refuses ":".
    const QStringList parts = value.split(separator);
    if (parts.size() > 2)
        return QStringLiteral("it holds more than one %1").arg(quotedText(separator));
    for (const QString& part : parts) {
        // Each part is tested for the extra characters before the general option check, so "640,x"
        // reports the comma.
        for (QChar c : extraForbidden) {
            if (part.contains(c))
                return QStringLiteral("it holds %1, which would add a filter of its own")
                    .arg(quotedText(c));
        }
        const QString reason = optionLikeReason(part);
        if (!reason.isEmpty())
            return reason;
    }
    return QString();
}

QString sizeReason(const QString& value)
{
    // A comma is refused in sizes because in -vf it separates one filter from the next.
    return pairReason(value, u':', QStringLiteral(","));
}

QString aspectReason(const QString& value)
{
    // 16:9, 16/9 or a number such as 1.7778.
    return pairReason(value, u':', QString());
}

} // namespace

QString trimmedValue(const QString& text)
{
    // " 800\t" gives "800" and a text of only blanks gives "". Other whitespace such as newlines
    // stays in.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QString optionLikeReason(const QString& value)
{
    // The first offending character decides the message, and all characters are tested before the
    // leading-dash rule, so "-a b" reports the blank.
    for (QChar c : value) {
        if (c == u':' || c == u'=')
            return QStringLiteral("it holds %1, which would add an option of its own")
                .arg(quotedText(c));
        if (isBlank(c))
            return QStringLiteral("it holds a blank, so it is not one value");
        // Other_Control covers characters such as newline and carriage return; the two Unicode
        // separators are added because they are not in that category.
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            return QStringLiteral("it holds a control character");
    }
    if (value.startsWith(u'-') && !startsNegativeNumber(value))
        return QStringLiteral("it begins with \"-\", so it would be read as an option");
    return QString();
}

QString dialogNumberProblem(DialogNumber field, const QString& text)
{
    int number = 0;
    // Any positive whole number passes for every field, after trimming.
    const bool whole = isWholeNumber(trimmedValue(text), &number);
    if (whole && number > 0)
        return QString();
    const NumberField f = fieldOf(field);
    // A side of the frame may also keep the input's side or work it out from the other one, in
    // MEncoder's own values.
    const bool side = field == DialogNumber::Width || field == DialogNumber::Height;
    if (side) {
        // For width and height, the special values 0, -1, -2, -3 and -8 to -11 also pass; -4 to -7
        // and anything below -11 are refused.
        if (whole && (number == 0 || number == -1 || number == -2 || number == -3 ||
                      (number <= -8 && number >= -11)))
            return QString();
        return QStringLiteral("%1 must be a positive number of %2, or 0, -1, -2, -3 or -8 to -11 "
                              "to keep the video's side or its proportions.")
            .arg(QLatin1String(f.name), QLatin1String(f.unit));
    }
    return QStringLiteral("%1 must be a positive number of %2.")
        .arg(QLatin1String(f.name), QLatin1String(f.unit));
}

QList<int> lameBitrates(int sampleRate)
{
    // The rate picks the table: 44100 or an unknown rate gives the first, 22050 the second, and
    // 11025 the third.
    if (sampleRate <= 0 || sampleRate >= 32000)
        return {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    if (sampleRate >= 16000)
        return {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    return {8, 16, 24, 32, 40, 48, 56, 64};
}

int nearestLameBitrate(int kbps, int sampleRate)
{
    const QList<int> offered = lameBitrates(sampleRate);
    int best = offered.first();
    for (int rate : offered) {
        // The strict "<" keeps the earlier, lower rate on a tie: at 44100, 36 is 4 away from both
        // 32 and 40, so 32 is chosen. The sums are done in 64 bits so an extreme kbps cannot
        // overflow.
        if (std::abs(qint64(rate) - kbps) < std::abs(qint64(best) - kbps))
            best = rate;
    }
    return best;
}

QString lameBitrateNotice(int kbps, int nearest, bool putInBox)
{
    return (putInBox ? QStringLiteral("The MP3 bitrate %1 kbit/s is not one that LAME offers at "
                                      "a constant bitrate, so the nearest it offers, %2 kbit/s, "
                                      "is now in the box.")
                     : QStringLiteral("The MP3 bitrate %1 kbit/s is not one that LAME offers at "
                                      "a constant bitrate; the nearest it offers is %2 kbit/s."))
        .arg(QString::number(kbps), QString::number(nearest));
}

QString checkJoinValues(const OutputChoices& choices, const QString& profilePath)
{
    const IniSnapshot profile(profilePath);
    const auto looked = [&](ProfileSection section, int position) {
        return trimmedValue(lookupValue(profile, section, position));
    };
    // A typed number: empty means the default, anything else must be a positive number.
    const auto typed = [](DialogNumber field, const QString& text) {
        return trimmedValue(text).isEmpty() ? QString() : dialogNumberProblem(field, text);
    };
    QString problem;
    // Only the first problem found is stored, so the order of the checks below decides which
    // message the user sees.
    const auto first = [&](const QString& found) {
        if (problem.isEmpty())
            problem = found;
    };

    // In the order of the dialog.
    QString value = looked(ProfileSection::VideoCodec, choices.vcodec);
    first(profileValueProblem(QStringLiteral("Video Codec"), value, optionLikeReason(value)));
    first(typed(DialogNumber::VideoBitrate, choices.vbitrate));
    // Aspect position 0 is the automatic choice; it puts nothing from the profile on the line, so
    // nothing is checked.
    if (choices.aspect != 0) {
        value = looked(ProfileSection::Aspect, choices.aspect);
        first(profileValueProblem(QStringLiteral("Aspect"), value, aspectReason(value)));
    }
    if (choices.selectSize) {
        value = looked(ProfileSection::VideoSize, choices.videoSize);
        first(profileValueProblem(QStringLiteral("Output Size"), value, sizeReason(value)));
        // The frame rate a profile may name for the size ("FrameRate" and its position).
        value = trimmedValue(profile.readString(
            sectionName(ProfileSection::VideoSize),
            QStringLiteral("FrameRate") + QString::number(choices.videoSize), QString()));
        first(profileValueProblem(QStringLiteral("Output Size frame rate"), value,
                                  optionLikeReason(value)));
    } else {
        first(typed(DialogNumber::Width, choices.width));
        first(typed(DialogNumber::Height, choices.height));
    }

    if (choices.acodecText == QLatin1String("MP3")) {
        const QString mode = looked(ProfileSection::Mp3Encode, choices.encodeTo);
        first(profileValueProblem(QStringLiteral("Encode To"), mode, optionLikeReason(mode)));
        if (mode == QLatin1String("vbr")) {
            value = looked(ProfileSection::VbrQuality, choices.quality);
            first(profileValueProblem(QStringLiteral("Quality"), value, optionLikeReason(value)));
        } else if (choices.bitrate >= 0 || trimmedValue(choices.bitrateText).isEmpty()) {
            value = looked(ProfileSection::AbrCbrBitrate, choices.bitrate);
            first(
                profileValueProblem(QStringLiteral("MP3 Bitrate"), value, optionLikeReason(value)));
        } else {
            first(typed(DialogNumber::Mp3Bitrate, choices.bitrateText));
            int kbps = 0;
            const int rate = sampleRateOf(choices.srate);
            // Only constant bitrate is held to the table: "150" typed at 44100 is not offered, and
            // the notice names 160 as nearest (10 away, against 22 for 128).
            if (mode == QLatin1String("cbr") &&
                isWholeNumber(trimmedValue(choices.bitrateText), &kbps) &&
                !lameBitrates(rate).contains(kbps)) {
                const int nearest = nearestLameBitrate(kbps, rate);
                first(lameBitrateNotice(kbps, nearest, false));
            }
        }
    } else if (choices.acodecText != QLatin1String("PCM")) {
        value = looked(ProfileSection::AudioCodec, choices.acodec);
        first(profileValueProblem(QStringLiteral("Audio Codec"), value, optionLikeReason(value)));
        first(typed(DialogNumber::AudioBitrate, choices.abitrate));
    }

    // Channels and sample rate are written for every codec, so they are checked last in every
    // case.
    value = looked(ProfileSection::Channels, choices.channels);
    first(profileValueProblem(QStringLiteral("Channels"), value, optionLikeReason(value)));
    first(typed(DialogNumber::SampleRate, choices.srate));
    return problem;
}
