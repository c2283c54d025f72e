#pragma once

#include "profiles/Profile.h"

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
    PictureFit fit = PictureFit::Stretch; // a profile without a fit stretches, as ever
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

// The video filters every conversion passes after "-vf", in MEncoder's terms, for the frame
// size outputSize() gives. Stretching is "scale=" and the size, as ever. Keeping proportions
// fits the picture's display size inside the frame and adds black borders:
// "dsize=W:H:0,scale=0:0,expand=W:H"; where the output flags a display aspect (a DVD frame of
// 720:480 shown at 16:9), the fitting is done in the frame's display size and the result
// scaled to the stored frame: "dsize=853:480:0,scale=0:0,expand=853:480,scale=720:480". The
// size 0:0 ("same as the first video") converts each input at its own upright display size;
// the join then brings them to the first one's (see joinVideoFilter()).
QString conversionVideoFilter(const OutputChoices& choices, const QString& profilePath);
// The same from its parts: the frame size as outputSize() gives it and the display aspect the
// output flags ("16:9"; empty or "autoaspect": square pixels).
QString conversionFilterFor(const QString& size, PictureFit fit, const QString& displayAspect);
// The video filters of the join: "scale=" and the size (the conversions made every input that
// size already), except for keeping proportions at the first video's size, where the join
// fits every converted input inside the first one's frame: "dsize=0:0:0,scale=0:0,expand=0:0".
QString joinFilterFor(const QString& size, PictureFit fit);

// The shape of a frame size "W:H" as people name it ("16:9", "4:3", "9:16"; 854:480 is
// 16:9), or empty when the size is no width and height in pixels (0:0, typed text, ...).
QString frameShape(const QString& size);
// A size list's caption with the shape of its value beside it: "1280 x 720 (HD)" with
// 1280:720 gives "1280 x 720 (16:9, HD)", "640 x 480" gives "640 x 480 (4:3)". A caption that
// names a shape already, or a value without one, stays as it is.
QString sizeCaptionWithShape(const QString& caption, const QString& size);

// The option string the join appends to its command line, in the encoder's MEncoder syntax:
// video codec, bitrate and aspect, the audio encoder and its options, channels, frame size
// and sample rate. It begins with a blank; empty pieces keep their separators. Values missing
// from the profile (or a missing profile) take the defaults of the profile format. A size
// chosen from the list for which the profile names a frame rate ("FrameRate" and the size's
// position, in "Video Size", as the DVD profiles do) adds " -ofps" and that rate at the end.
// Blanks around a value are dropped (" 800 " is 800). An MP3 bitrate typed instead of picked
// (no choice selected, text not empty) is used as typed; an empty one takes the default.
QString joinOptions(const OutputChoices& choices, const QString& profilePath);

// The whole-number rule of the dialog's checks: a signed 32-bit integer in decimal, or in
// hexadecimal with a leading "0x" or "$".
bool isWholeNumber(const QString& text, int* value = nullptr);

// The highest audio bitrate in kbit/s for the audio codec captioned "MP2".
constexpr int kMp2MaxBitrate = 128;
