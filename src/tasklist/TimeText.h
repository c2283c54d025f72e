#pragma once

#include <QString>

// The time text: hours, minutes and whole seconds of at least two digits each, joined by
// ":", with "." and the tenths of a second when they are not 0 (00:03:25.4). The "." is fixed
// whatever the locale.
QString SecondsToTimeText(double seconds);

// Seconds of a time text, or -1 when the text is not one.
double TimeTextToSeconds(const QString& text);
