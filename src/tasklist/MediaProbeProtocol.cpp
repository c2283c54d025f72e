#include "tasklist/MediaProbeProtocol.h"

#include <QList>

namespace {

constexpr char kEnd = '\0';
constexpr int kAnswerTexts = 3;

// The text up to a NUL byte, with what follows NUL bytes (which a QString can hold but a C
// string cannot) left out: the library's texts and a path end at the first one anyway.
QByteArray ended(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    bytes.truncate(bytes.indexOf(kEnd) < 0 ? bytes.size() : bytes.indexOf(kEnd));
    return bytes + kEnd;
}

} // namespace

QByteArray mediaProbeRequest(const QString& path)
{
    if (path.isEmpty() || path.contains(QChar(u'\0')))
        return {};
    return ended(path);
}

std::optional<QString> takeMediaProbeRequest(QByteArray& received)
{
    const qsizetype end = received.indexOf(kEnd);
    if (end < 0)
        return std::nullopt;
    const QString path = QString::fromUtf8(received.constData(), end);
    received.remove(0, end + 1);
    return path;
}

QByteArray mediaProbeAnswer(const MediaFacts& facts)
{
    return ended(facts.durationMs) + ended(facts.width) + ended(facts.height);
}

std::optional<MediaFacts> takeMediaProbeAnswer(QByteArray& received)
{
    QList<qsizetype> ends;
    for (qsizetype at = 0; ends.size() < kAnswerTexts; ++at) {
        at = received.indexOf(kEnd, at);
        if (at < 0)
            return std::nullopt;
        ends.append(at);
    }
    MediaFacts facts;
    facts.durationMs = QString::fromUtf8(received.constData(), ends[0]);
    facts.width = QString::fromUtf8(received.constData() + ends[0] + 1, ends[1] - ends[0] - 1);
    facts.height = QString::fromUtf8(received.constData() + ends[1] + 1, ends[2] - ends[1] - 1);
    received.remove(0, ends[2] + 1);
    return facts;
}
