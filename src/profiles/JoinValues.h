#pragma once

#include "profiles/EncoderOptions.h"

#include <QList>
#include <QString>

// Values are values: every value that reaches the encoder's command line from a profile or the
// Output Settings dialog must stay one value there. A value holding ":" or "=" would add an
// option item of its own inside "-lavcopts" or "-lameopts" ("1000:vcodec=mjpeg" as a bitrate
// would change the codec), one beginning with "-" would be read as an option ("-o"), and blanks
// or control characters make it something else than one plain value. Such values are refused
// before any conversion, naming the setting as the dialog labels it.

// The text with blanks and tabs at both ends removed: " 800 " is 800.
QString trimmedValue(const QString& text);

// Why a value (already trimmed) would not stay one value on the encoder's command line, as the
// end of a sentence ("it holds \":\", which would add an option of its own"); empty when it
// is fine. The empty value is fine: it means the default.
QString optionLikeReason(const QString& value);

// The dialog's fields that take a typed number.
enum class DialogNumber
{
    VideoBitrate,
    Width,
    Height,
    SampleRate,
    AudioBitrate,
    Mp3Bitrate,
};

// Why a typed number cannot be used, naming the field as the dialog labels it with its unit
// ("Video bitrate must be a positive number of kbit/s."); empty when the text, blanks around
// it ignored, is a positive whole number (decimal, or hexadecimal after "0x" or "$").
QString dialogNumberProblem(DialogNumber field, const QString& text);

// The bitrates in kbit/s that LAME offers for MP3 at a constant bitrate, for a sample rate in
// Hz: MPEG-1 rates (32000 Hz and above, and an unknown rate, 0) take 32 to 320, MPEG-2 rates
// (16000 to 24000 Hz) 8 to 160, MPEG-2.5 rates (below 16000 Hz) 8 to 64. LAME changes any
// other bitrate to the nearest of these without a word.
QList<int> lameBitrates(int sampleRate);
// The offered bitrate nearest to kbps (the lower one of two as near).
int nearestLameBitrate(int kbps, int sampleRate);

// The words for a constant MP3 bitrate that LAME does not offer, with the nearest one it does
// (putInBox: the dialog has put that one into its box).
QString lameBitrateNotice(int kbps, int nearest, bool putInBox);

// The check before a job: every value the join options would take from the profile at
// `profilePath` and from `choices` (only those the options use) is one plain value, and every
// typed number is a positive number; a typed MP3 bitrate at a constant bitrate is one that LAME
// offers. Returns the first problem in the user's words, naming the setting as the dialog
// labels it, or empty when all can be used. An empty value means the default and passes.
QString checkJoinValues(const OutputChoices& choices, const QString& profilePath);
