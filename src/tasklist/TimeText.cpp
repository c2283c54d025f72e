#include "tasklist/TimeText.h"

#include "common/Numbers.h"

#include <cstdint>

static QString twoDigits(std::int64_t value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

QString SecondsToTimeText(double seconds)
{
    auto whole = static_cast<std::int64_t>(seconds); // cut toward zero
    const double fraction = seconds - double(whole);
    auto tenths = static_cast<std::int64_t>(roundHalfEven(fraction * 10.0));
    // Tenths that round up to 10 are a whole second: 5.96 reads 00:00:06, not 00:00:05.10,
    // so the text parses back to the length it shows.
    if (tenths >= 10) {
        whole += tenths / 10;
        tenths %= 10;
    }
    const std::int64_t h = whole / 3600;
    const std::int64_t m = (whole - 3600 * h) / 60;
    const std::int64_t s = whole - 3600 * h - 60 * m;
    QString text = twoDigits(h) + QLatin1Char(':') + twoDigits(m) + QLatin1Char(':') + twoDigits(s);
    if (tenths != 0)
        text += QLatin1Char('.') + QString::number(tenths);
    return text;
}

// A whole number as the platform's integer parser takes it: optional sign, then digits.
static bool parseWhole(const QString& text, std::int64_t& value)
{
    bool ok = false;
    value = text.toLongLong(&ok, 10);
    return ok;
}

// A decimal number with "." as separator, not starting with ".".
static bool parseDecimal(const QString& text, double& value)
{
    if (text.isEmpty() || text.startsWith(QLatin1Char('.')))
        return false;
    for (QChar c : text) {
        if (!(c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('-') ||
              c == QLatin1Char('+') || c == QLatin1Char('e') || c == QLatin1Char('E')))
            return false;
    }
    bool ok = false;
    value = text.toDouble(&ok); // QString::toDouble always uses the C locale
    return ok;
}

double TimeTextToSeconds(const QString& text)
{
    const qsizetype first = text.indexOf(QLatin1Char(':'));
    if (first < 0)
        return -1;
    const QString hours = text.left(first);
    const QString rest = text.mid(first + 1);
    const qsizetype second = rest.indexOf(QLatin1Char(':'));
    if (second < 0)
        return -1;
    const QString minutes = rest.left(second);
    const QString secs = rest.mid(second + 1);

    std::int64_t h = 0;
    std::int64_t m = 0;
    double s = 0;
    if (!parseWhole(hours, h) || !parseWhole(minutes, m) || !parseDecimal(secs, s))
        return -1;
    return double(h * 3600 + m * 60) + s;
}
