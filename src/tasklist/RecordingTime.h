#pragma once

#include <QDateTime>
#include <QString>

// When a clip was recorded: the time its camera wrote into the file's tags, else the file's
// modification time.

// Reads a date as MediaInfo gives a file's tags: "UTC 2024-05-01 10:20:30",
// "2024-05-01 10:20:30 UTC", "2024-05-01T10:20:30+02:00", "2024-05-01T10:20:30.000000Z",
// "2024-05-01 10:20:30" (local time) or a date alone. Dates before 1971 are the empty fields
// of some containers, not recordings: they, and any text that is no date, give an invalid
// time.
QDateTime parseTagDate(const QString& text);

// The recording time from the tags' texts, in the order cameras are trusted: the recorded
// date, then the encoded date, then the tagged date; else `modified`.
QDateTime recordingTimeOf(const QString& recorded, const QString& encoded, const QString& tagged,
                          const QDateTime& modified);

// Reads the file's tags with MediaInfo; the modification time when they hold none.
QDateTime readRecordingTime(const QString& path);
