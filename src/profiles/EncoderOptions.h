#pragma once

#include <QString>

// What the encoder options are built from besides the profile file: the state of the Output
// Settings dialog at the moment of the call. Positions are -1 when nothing is selected.
struct OutputChoices
{
    bool selectSize = true; // the list size is chosen (else the manual width and height)
    int videoSize = -1;
    QString width;
    QString height;
    int vcodec = -1;
    QString vbitrate;
    int aspect = -1;
    int acodec = -1;
    QString acodecText;
    QString abitrate;
    int channels = -1;
    int encodeTo = -1;
    int quality = -1;
    int bitrate = -1;
    QString bitrateText; // the MP3 bitrate box's text, used when no choice is selected there
    QString srate;
};

// A value from a profile or a box as it stands on the encoder's command line: unchanged when
// it holds no blank, tab or double quote (so ordinary values give the same strings as ever),
// else quoted by the runner's rules, so that it reaches the encoder as one piece and can never
// add an argument of its own ("-o", an input, ...). The encoder then refuses it by name.
QString commandLineValue(const QString& value);

// The frame size width:height of the output: the selected "Video Size" value of the profile
// while the list size is chosen, else the manual width and height as they stand (quoted as
// commandLineValue() says).
QString outputSize(const OutputChoices& choices, const QString& profilePath);

// The option string the join appends to its command line, in the encoder's MEncoder syntax:
// video codec, bitrate and aspect, the audio encoder and its options, channels, frame size
// and sample rate. It begins with a blank; empty pieces keep their separators. Values missing
// from the profile (or a missing profile) take the defaults of the profile format. Blanks
// around a value are dropped (" 800 " is 800). An MP3 bitrate typed instead of picked (no
// choice selected, text not empty) is used as typed; an empty one takes the default.
QString joinOptions(const OutputChoices& choices, const QString& profilePath);

// The whole-number rule of the dialog's checks: a signed 32-bit integer in decimal, or in
// hexadecimal with a leading "0x" or "$".
bool isWholeNumber(const QString& text, int* value = nullptr);

// The highest audio bitrate in kbit/s for the audio codec captioned "MP2".
constexpr int kMp2MaxBitrate = 128;
