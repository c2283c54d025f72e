/*
 * Turns MediaInfo's date tags into a recording time. parseTagDate reads one tag text,
 * recordingTimeOf takes the first of three texts that parses, and readRecordingTime feeds it the
 * General stream's Recorded_Date, Encoded_Date and Tagged_Date, falling back to the modification
 * time.
 */
#include "tasklist/RecordingTime.h"

#include "tasklist/MediaInfoDll.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>

QDateTime parseTagDate(const QString& text)
{
    QString t = text.trimmed();
    bool utc = false;
    // The UTC marker is stripped and only remembered: a zone written in the text itself still
    // takes precedence over it.
    if (t.startsWith(QLatin1String("UTC "))) {
        utc = true;
        t = t.mid(4).trimmed();
    }
    if (t.endsWith(QLatin1String(" UTC"))) {
        utc = true;
        t.chop(4);
        t = t.trimmed();
    }
    // Date, time with optional fraction, optional zone ("Z", "+02:00", "+0200").
    static const QRegularExpression form(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?)?\s*(Z|[+-]\d{2}:?\d{2})?$)"));
    const QRegularExpressionMatch m = form.match(t);
    if (!m.hasMatch())
        return {};
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // A date alone leaves captures 4 to 6 empty, and toInt gives 0 for them, so such a date reads
    // as midnight.
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid() || date.year() < 1971)
        return {};
    const QString zone = m.captured(7);
    if (zone == QLatin1String("Z") || (zone.isEmpty() && utc))
        return QDateTime(date, time, QTimeZone::utc());
    if (!zone.isEmpty()) {
        QString digits = zone.mid(1);
        digits.remove(QLatin1Char(':'));
        // "+02:00" and "+0200" both become the digits "0200": (2 * 60 + 0) * 60 = 7200 seconds;
        // "-0530" gives -19800.
        const int seconds = (digits.left(2).toInt() * 60 + digits.mid(2).toInt()) * 60;
        return QDateTime(date, time, QTimeZone(zone[0] == QLatin1Char('-') ? -seconds : seconds));
    }
    return QDateTime(date, time);
}

QDateTime recordingTimeOf(const QString& recorded, const QString& encoded, const QString& tagged,
                          const QDateTime& modified)
{
    for (const QString& text : {recorded, encoded, tagged}) {
        const QDateTime time = parseTagDate(text);
        if (time.isValid())
            return time;
    }
    return modified;
}

QDateTime readRecordingTime(const QString& path)
{
    const QFileInfo info(path);
    const QDateTime modified = info.lastModified();
    // Anything that is not a regular file gets its modification time without the library being
    // opened.
    if (!info.isFile())
        return modified;
    MediaInfoDll media;
    if (!media.open(path))
        return modified;
    auto tag = [&](const char* name) {
        return media.get(MediaStream::General, 0, QLatin1String(name));
    };
    return recordingTimeOf(tag("Recorded_Date"), tag("Encoded_Date"), tag("Tagged_Date"), modified);
}
