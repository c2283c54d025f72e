#pragma once

#include <QLabel>
#include <QString>
#include <QtGlobal>
#include <functional>

struct OutputChoices;
class QTimer;
class QTreeWidget;

// What the task list's rows add up to: their number, their total length and the size the
// output is expected to have.

// The bitrate of the output as the profile and the Output Settings choose it.
struct OutputRate
{
    // The profile copies the inputs' streams (its video codec is "copy"): the output is about
    // as large as the inputs together.
    bool copiesInputs = false;
    // Video and audio together in kbit/s; negative when the choices give no number.
    double kbps = -1;
};

// A video bitrate as the encoder reads it: kbit/s, or bit/s when above 16000.
double videoKbps(const QString& vbitrate);

// The average bitrate, in kbit/s, of MP3's variable-bitrate quality 0 (best) to 9.
double mp3VbrKbps(int quality);

// The rate from the choice values: the video codec value, the video bitrate, the audio codec's
// caption ("MP3", "PCM", or another for the encoder's own codecs), the audio bitrate, the MP3
// mode ("vbr", "abr", "cbr") with its level (quality or bitrate), and for PCM the channels and
// sample rate.
OutputRate outputRateOf(const QString& vcodec, const QString& vbitrate, const QString& acodecText,
                        const QString& abitrate, const QString& mp3Mode, const QString& mp3Level,
                        const QString& channels, const QString& srate);

// The rate of the Output Settings' choices on the profile file at profilePath; a profile that
// joins without re-encoding (isCopyProfile) copies the inputs.
OutputRate outputRateFor(const OutputChoices& choices, const QString& profilePath);

// The expected size in bytes of an output of `seconds` at `rate`; for a profile that copies,
// the inputs' bytes. -1 when the rate is unknown.
qint64 expectedOutputBytes(double seconds, const OutputRate& rate, qint64 inputBytes);

// A size in bytes as people read it: "850 kB", "12.3 MB", "1.4 GB".
QString dataSizeText(qint64 bytes);

// The summary line: "3 videos, 00:01:30 in all, output about 12.3 MB"; without the size part
// when outputBytes is negative; empty for no videos.
QString taskSummaryText(int count, double seconds, qint64 outputBytes);

// The whole line for the rows of a task list at `rate`.
QString taskSummaryOf(const QTreeWidget* list, const OutputRate& rate);

// The line under the task list. It recomputes itself shortly after refresh() is called (many
// calls in a row give one recomputation), and whenever its window is enabled again (a dialog
// that may have changed the output settings has closed). It is hidden while the list is empty.
class TaskSummaryLabel : public QLabel
{
    Q_OBJECT

public:
    TaskSummaryLabel(QTreeWidget* list, QWidget* parent);

    // Where the output's rate comes from at the time of a recomputation.
    void setRateSource(std::function<OutputRate()> source) { m_rateSource = std::move(source); }

    // Recomputes the line now.
    void recompute();

public slots:
    void refresh();

protected:
    void changeEvent(QEvent* event) override;

private:
    QTreeWidget* m_list;
    QTimer* m_timer;
    std::function<OutputRate()> m_rateSource;
};
