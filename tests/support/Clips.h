#pragma once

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
};

// Makes the clip (replacing any file at path). Returns false, with FFmpeg's message in error,
// when FFmpeg fails.
bool makeClip(const QString& path, const ClipSpec& clip = {}, QString* error = nullptr);

// Runs ffprobe on a file and returns one "key=value" line per entry asked for, e.g.
// probe(file, "format=format_name:stream=codec_type,codec_name,width,height").
QStringList probe(const QString& path, const QString& entries);

// The duration in seconds of a file as ffprobe reports it, or -1.
double probeDuration(const QString& path);
