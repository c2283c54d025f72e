/*
 * Builds the summary line under the task list: outputRateFor reads the profile and passes its
 * values to outputRateOf, which adds video and audio kbit/s; expectedOutputBytes turns that rate
 * and the total length into a size; taskSummaryOf sums the rows and formats the line.
 * TaskSummaryLabel gathers refresh() calls on a single-shot timer and then calls recompute, which
 * asks its rate source at that moment.
 */
#include "tasklist/TaskSummary.h"

#include "platform/IniFile.h"
#include "profiles/EncoderOptions.h"
#include "profiles/Profile.h"
#include "tasklist/TimeText.h"

#include <QEvent>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>
#include <QTreeWidget>
#include <array>
#include <cmath>

namespace {

double number(const QString& text)
{
    // Every value that is not a whole number of at least zero becomes -1, which the callers read
    // as "no number".
    int value = 0;
    return isWholeNumber(text.trimmed(), &value) && value >= 0 ? double(value) : -1;
}

// The columns of a row's path and length (the caption and sub-item 0).
constexpr int pathColumn = 0;
constexpr int lengthColumn = 1;

} // namespace

double videoKbps(const QString& vbitrate)
{
    const double value = number(vbitrate);
    if (value < 0)
        return -1;
    // For example "2000" stays 2000 kbit/s, while "2500000" is above 16000 and so is read as
    // bit/s, giving 2500.
    return value > 16000 ? value / 1000 : value;
}

double mp3VbrKbps(int quality)
{
    static constexpr std::array<double, 10> average{245, 225, 190, 175, 165, 130, 115, 100, 85, 65};
    // The quality is clamped first, so -3 reads as 0 and 12 as 9.
    return average[size_t(std::clamp(quality, 0, 9))];
}

OutputRate outputRateOf(const QString& vcodec, const QString& vbitrate, const QString& acodecText,
                        const QString& abitrate, const QString& mp3Mode, const QString& mp3Level,
                        const QString& channels, const QString& srate)
{
    OutputRate rate;
    if (vcodec.trimmed().compare(QLatin1String("copy"), Qt::CaseInsensitive) == 0) {
        rate.copiesInputs = true;
        return rate;
    }
    const double video = videoKbps(vbitrate);
    double audio = -1;
    if (acodecText == QLatin1String("MP3")) {
        const double level = number(mp3Level);
        // In vbr mode the level is a quality index; in the other modes it is the bitrate itself.
        // An unreadable level leaves audio at -1.
        if (level >= 0)
            audio = mp3Mode == QLatin1String("vbr") ? mp3VbrKbps(int(level)) : level;
    } else if (acodecText == QLatin1String("PCM")) {
        const double ch = number(channels);
        const double hz = number(srate);
        // PCM is counted at 16 bits a sample: 2 channels at 48000 Hz give 2 * 48000 * 16 / 1000 =
        // 1536 kbit/s.
        if (ch > 0 && hz > 0)
            audio = ch * hz * 16 / 1000;
    } else {
        audio = number(abitrate);
        if (acodecText == QLatin1String("MP2") && audio > kMp2MaxBitrate)
            audio = kMp2MaxBitrate;
    }
    // Both parts must be numbers; otherwise kbps stays -1 and the summary leaves out the size.
    if (video >= 0 && audio >= 0)
        rate.kbps = video + audio;
    return rate;
}

OutputRate outputRateFor(const OutputChoices& choices, const QString& profilePath)
{
    const IniSnapshot profile(profilePath);
    if (isCopyProfile(profile)) {
        OutputRate copies;
        copies.copiesInputs = true;
        return copies;
    }
    // The MP3 mode is looked up first because it decides which section the level comes from.
    const QString mode = lookupValue(profile, ProfileSection::Mp3Encode, choices.encodeTo);
    const QString level =
        mode == QLatin1String("vbr")
            ? lookupValue(profile, ProfileSection::VbrQuality, choices.quality)
            : lookupValue(profile, ProfileSection::AbrCbrBitrate, choices.bitrate);
    return outputRateOf(lookupValue(profile, ProfileSection::VideoCodec, choices.vcodec),
                        choices.vbitrate, choices.acodecText, choices.abitrate, mode, level,
                        lookupValue(profile, ProfileSection::Channels, choices.channels),
                        choices.srate);
}

qint64 expectedOutputBytes(double seconds, const OutputRate& rate, qint64 inputBytes)
{
    if (rate.copiesInputs)
        return inputBytes;
    if (rate.kbps < 0 || seconds < 0)
        return -1;
    // kbit/s to bytes: 90 s at 1000 kbit/s is 90 * 1000 * 1000 / 8 = 11250000 bytes.
    return qint64(std::llround(seconds * rate.kbps * 1000 / 8));
}

QString dataSizeText(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString taskSummaryText(int count, double seconds, qint64 outputBytes)
{
    if (count <= 0)
        return {};
    QString text = count == 1 ? QStringLiteral("1 video") : QStringLiteral("%1 videos").arg(count);
    text += QStringLiteral(", ") + SecondsToTimeText(std::max(0.0, seconds)) +
            QStringLiteral(" in all");
    if (outputBytes >= 0)
        text += QStringLiteral(", output about ") + dataSizeText(outputBytes);
    return text;
}

QString taskSummaryOf(const QTreeWidget* list, const OutputRate& rate)
{
    const int count = list->topLevelItemCount();
    double seconds = 0;
    qint64 inputBytes = 0;
    for (int p = 0; p < count; ++p) {
        const QTreeWidgetItem* item = list->topLevelItem(p);
        const double length = TimeTextToSeconds(item->text(lengthColumn));
        // A zero or negative length (unreadable time text) adds nothing.
        if (length > 0)
            seconds += length;
        // Files are only looked at when the profile copies, and a negative size counts as zero.
        if (rate.copiesInputs)
            inputBytes += std::max<qint64>(0, QFileInfo(item->text(pathColumn)).size());
    }
    // The lengths are in tenths; their sum is too.
    seconds = std::round(seconds * 10) / 10;
    return taskSummaryText(count, seconds, expectedOutputBytes(seconds, rate, inputBytes));
}

TaskSummaryLabel::TaskSummaryLabel(QTreeWidget* list, QWidget* parent)
    : QLabel(parent), m_list(list), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("labTaskSummary"));
    setTextFormat(Qt::PlainText);
    // Adding a large folder calls for many recomputations; a few a second are enough.
    m_timer->setSingleShot(true);
    m_timer->setInterval(100);
    connect(m_timer, &QTimer::timeout, this, &TaskSummaryLabel::recompute);
    hide();
}

void TaskSummaryLabel::refresh()
{
    // A running timer is not restarted, so a steady stream of calls cannot put off the
    // recomputation for ever.
    if (!m_timer->isActive())
        m_timer->start();
}

void TaskSummaryLabel::recompute()
{
    // Stopping the timer makes a direct call stand in for a pending one.
    m_timer->stop();
    // With no source the default rate has kbps -1, so the line shows no size.
    const OutputRate rate = m_rateSource ? m_rateSource() : OutputRate{};
    const QString text = taskSummaryOf(m_list, rate);
    setText(text);
    setVisible(!text.isEmpty());
}

void TaskSummaryLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // Only the change to enabled triggers a refresh, not the change to disabled.
    if (event->type() == QEvent::EnabledChange && isEnabled())
        refresh();
}
