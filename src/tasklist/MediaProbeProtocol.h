#pragma once
// What the program and its MediaInfo reader ("plaitwell-probe", beside the program) say to
// each other through the reader's standard input and output: the program sends the path of a
// file, the reader answers with the file's facts. Every text ends in a NUL byte, which neither
// a path nor the library's texts can hold.

#include "tasklist/MediaInfoDll.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The name of the reader in the program folder.
inline QString mediaProbeReaderName()
{
    return QStringLiteral("plaitwell-probe");
}

// The request for one file: its path in UTF-8. A path that holds a NUL character names no file
// and cannot be sent: empty.
QByteArray mediaProbeRequest(const QString& path);
// Takes the first whole request off the front of `received`; nullopt while none is whole.
std::optional<QString> takeMediaProbeRequest(QByteArray& received);

// The answer for one file: its duration, width and height as the library gave them.
QByteArray mediaProbeAnswer(const MediaFacts& facts);
// Takes the first whole answer off the front of `received`; nullopt while none is whole.
std::optional<MediaFacts> takeMediaProbeAnswer(QByteArray& received);
