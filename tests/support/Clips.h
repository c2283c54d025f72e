#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

// Small clips made by FFmpeg at test time. The container follows the extension of the path;
// the codecs are ones that container ordinarily holds.
struct ClipSpec
{
    double seconds = 1.0;
    int width = 160;
    int height = 120;
    int fps = 25;
    bool video = true;
    bool audio = true;
    int sampleRate = 44100;
    // A picture of one colour all through (an FFmpeg colour name such as "red"), so that a
    // frame's colour tells which clip it came from; empty: FFmpeg's moving test picture.
    QString colour = {};
    // The shape of a pixel, "32/27" for a wide DVD picture; empty: square.
    QString sampleAspect = {};
    // Shown turned by 90 degrees, as a phone held upright records (MP4 and QuickTime files):
    // width and height are the stored ones, the picture shows upright height x width.
    bool turned = false;
    // The recording time the container's tags give (ISO 8601, e.g. "2024-05-01T10:20:30Z");
    // empty: none.
    QString creationTime = {};
};

// Makes the clip (replacing any file at path). Returns false, with FFmpeg's message in error,
// when FFmpeg fails.
bool makeClip(const QString& path, const ClipSpec& clip = {}, QString* error = nullptr);

// Sets the display matrix of the first track of an MP4 or QuickTime file to a turn of 90
// degrees; false when the file has no track header.
bool turnMp4(const QString& path);

// A copy of `clip` with the entry count of its first `box` (a full box: version and flags,
// then the count) set to 0xFFFFFFFF, as a damaged index claims; empty when the clip holds no
// such box.
QString withHugeEntryCount(const QString& clip, const QByteArray& box, const QString& copy);

// Runs ffprobe on a file and returns one "key=value" line per entry asked for, e.g.
// probe(file, "format=format_name:stream=codec_type,codec_name,width,height").
QStringList probe(const QString& path, const QString& entries);

// The duration in seconds of a file as ffprobe reports it, or -1.
double probeDuration(const QString& path);

// The colours of a video's frames, taken `perSecond` times a second, each the average of its
// frame, in order.
QList<QColor> frameColours(const QString& path, int perSecond = 4);

// The name of the colour in `names` (FFmpeg colour names: red, green, blue, yellow, white,
// black, ...) nearest to `colour`.
QString nearestColour(const QColor& colour, const QStringList& names);

// The colours of a video's frames as the nearest of `names`, each run of frames of one colour
// given once: {"red", "blue"} for a red clip joined to a blue one.
QStringList colourRuns(const QString& path, const QStringList& names);
