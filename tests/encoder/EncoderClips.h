#pragma once
// Helpers for the tests of the real encoder: clips made by ffmpeg at test time, what ffprobe
// and a full decode say about a file, and runs of the built "asapi.dll".

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace encodertest {

struct ClipRecipe
{
    QString file; // name inside the folder; its extension picks the container
    QString size; // "320x240"; empty for a sound-only clip
    QString rate; // frame rate, "25" or "30000/1001"
    double seconds = 1.0;
    int sampleRate = 0; // 0: no sound
    int channels = 2;
    int tone = 440;        // Hz of the test tone
    QStringList codecArgs; // "-c:v", "mpeg4", "-c:a", "libmp3lame", ...
    QStringList extraArgs; // e.g. "-f", "dvd", or "-vf", "setsar=4/3"
};

// Makes the clip with ffmpeg (moving test picture, sine tone); returns the error or empty.
QString makeClip(const QString& folder, const ClipRecipe& recipe);

struct MediaFacts
{
    QString error; // empty when the file could be read
    QString formatName;
    double formatDuration = -1;

    QString videoCodec;
    int width = 0;
    int height = 0;
    QString frameRate; // average frame rate as ffprobe gives it, "30/1"
    QString displayAspect;
    QString sampleAspect; // "1:1"; as ffprobe gives it

    QString audioCodec;
    int sampleRate = 0;
    int channels = 0;

    // From decoding the whole file:
    int frames = 0;          // pictures
    double videoSeconds = 0; // sum of picture durations
    int distinctFrames = 0;  // pictures left after dropping near-duplicates (mpdecimate)
    double audioSeconds = 0; // sum of decoded sound frame durations
};

// What ffprobe says of the file and, unless `decode` is false, what decoding it all shows.
MediaFacts inspect(const QString& path, bool decode = true);

struct RunResult
{
    int exitCode = -1;
    bool crashed = false;
    QByteArray out;
    QByteArray err;
};

QString encoderPath();
// Runs the encoder to its end; `environment` adds to or replaces variables of the test's own.
RunResult runEncoder(const QStringList& args, const QStringList& environment = {});

// Runs ffmpeg with these arguments (after "-nostdin -v error -y"); returns the error or empty.
QString runFfmpeg(const QStringList& args);

// The first picture of the file as 8-bit grey, row by row; empty when it cannot be decoded.
QByteArray firstPictureGrey(const QString& path, int width, int height);

} // namespace encodertest
