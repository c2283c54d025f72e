/*
 * Turns chunks of encoder output into a stage position and two bar positions: chunkText makes text
 * of the bytes, positionTextAfter picks what follows "Pos:", parsePosition reads it as a strict
 * decimal, nextPosition applies the stage's rule, and barsFor maps the position onto both bars.
 */
#include "job/ProgressParser.h"

#include "common/Numbers.h"

#include <QByteArray>

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether `text` is a plain decimal number: digits with at most one "." (at least one digit
// in all), then an optional exponent. No sign: the caller takes it off.
bool isPlainNumber(const QByteArray& text)
{
    // Digits on both sides of the point are counted together, so "5.", ".5" and "5.5" pass while a
    // lone "." fails at the digit check.
    qsizetype i = 0;
    qsizetype digits = 0;
    while (i < text.size() && isDigit(text.at(i))) {
        ++i;
        ++digits;
    }
    if (i < text.size() && text.at(i) == '.') {
        ++i;
        while (i < text.size() && isDigit(text.at(i))) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    if (i < text.size() && (text.at(i) == 'e' || text.at(i) == 'E')) {
        ++i;
        if (i < text.size() && (text.at(i) == '+' || text.at(i) == '-'))
            ++i;
        qsizetype exponentDigits = 0;
        while (i < text.size() && isDigit(text.at(i))) {
            ++i;
            ++exponentDigits;
        }
        // An exponent marker needs digits after its optional sign, so "1e" and "1e+" fail.
        if (exponentDigits == 0)
            return false;
    }
    // Anything left over, such as a second "." or a unit, makes the whole text fail.
    return i == text.size();
}

} // namespace

QString chunkText(const char* data, qsizetype size)
{
    if (!data || size <= 0)
        return {};
    // Bytes from the first zero byte on are ignored, so a chunk that starts with one gives empty
    // text.
    const void* zero = std::memchr(data, 0, size_t(size));
    const qsizetype length = zero ? static_cast<const char*>(zero) - data : size;
    return QString::fromUtf8(data, length);
}

QString positionTextAfter(const QString& chunk, const QString& previous)
{
    static const QString marker = QStringLiteral("Pos:");
    const qsizetype pos = chunk.indexOf(marker);
    if (pos < 0)
        return previous;
    const qsizetype start = pos + marker.size();
    const qsizetype end = chunk.indexOf(u's', start);
    // An empty text then parses to nothing, so the stage's position stays where it was.
    if (end < 0)
        return {};
    return chunk.mid(start, end - start);
}

std::optional<double> parsePosition(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;

    bool negative = false;
    if (begin < end && (text.at(begin) == u'+' || text.at(begin) == u'-')) {
        negative = text.at(begin) == u'-';
        ++begin;
    }
    const QString number = text.mid(begin, end - begin);
    // Only ASCII can be a number; anything else fails here rather than being misread.
    for (const QChar c : number)
        if (c.unicode() > 0x7F)
            return std::nullopt;
    const QByteArray ascii = number.toLatin1();
    if (!isPlainNumber(ascii))
        return std::nullopt;

    double value = 0.0;
    const auto [last, error] =
        std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), value);
    // from_chars must consume every byte; a value out of range, such as one with a huge exponent,
    // fails through its error code, and a non-finite result is refused as well.
    if (error != std::errc() || last != ascii.constData() + ascii.size() || !std::isfinite(value))
        return std::nullopt;
    return negative ? -value : value;
}

double nextPosition(EncoderStage stage, double position, std::optional<double> parsed)
{
    if (!parsed)
        return position;
    // In the join, a position equal to or below the current one is ignored: 12 arriving after 15
    // keeps 15.
    if (stage == EncoderStage::Join && !(*parsed > position))
        return position;
    return *parsed;
}

std::optional<int> barPosition(double percent)
{
    if (std::isnan(percent))
        return std::nullopt;
    // Rounding comes before the limits, so 49.5 gives 50, 50.5 gives 50, -3 gives 0 and 120 gives
    // 100.
    const double rounded = roundHalfEven(percent);
    if (rounded <= 0.0)
        return 0;
    if (rounded >= 100.0)
        return 100;
    return int(rounded);
}

QString barLabel(int position)
{
    return QString::number(position) + u'%';
}

BarUpdate barsFor(EncoderStage stage, const ProgressState& state)
{
    BarUpdate bars;
    if (stage == EncoderStage::Conversion) {
        if (state.fileDuration != 0.0)
            bars.current = barPosition(state.position / state.fileDuration * 100.0);
        // The conversion fills the first half of the total bar: 30 s done plus 15 s into a 90 s
        // total gives 45 / 90 * 100 / 2 = 25.
        if (state.totalDuration != 0.0)
            bars.total = barPosition((state.doneDuration + state.position) / state.totalDuration *
                                     100.0 / 2.0);
    } else if (state.totalDuration != 0.0) {
        const double percent = state.position / state.totalDuration * 100.0;
        bars.current = barPosition(percent);
        // The join fills the second half: 45 s of 90 s gives a current bar of 50 and a total of
        // round(25) + 50 = 75.
        bars.total = barPosition(roundHalfEven(percent / 2.0) + 50.0);
    }
    return bars;
}

void takePositionText(ProgressState& state, const QString& chunk)
{
    state.positionText = positionTextAfter(chunk, state.positionText);
}

BarUpdate updateProgress(ProgressState& state, EncoderStage stage)
{
    state.position = nextPosition(stage, state.position, parsePosition(state.positionText));
    return barsFor(stage, state);
}
