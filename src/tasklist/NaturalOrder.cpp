#include "tasklist/NaturalOrder.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Letters without their accents, case folded: "Éclair" and "eclair" fold alike.
QString foldText(QStringView text)
{
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            folded += c;
    }
    return folded.toCaseFolded();
}

} // namespace

// A number becomes a marker character below every printable one, its digit count (as one
// character) and its digits without leading zeros: a shorter number then sorts first, and
// numbers of one length sort by their digits. Text becomes its folded form.
QString naturalSortKey(const QString& name)
{
    QString key;
    key.reserve(name.size() + 8);
    qsizetype i = 0;
    while (i < name.size()) {
        qsizetype end = i;
        if (isAsciiDigit(name[i])) {
            while (end < name.size() && isAsciiDigit(name[end]))
                ++end;
            qsizetype first = i;
            while (first < end - 1 && name[first] == QLatin1Char('0'))
                ++first;
            key += QChar(0x1);
            key += QChar(char16_t(0x20 + std::min<qsizetype>(end - first, 0xD000)));
            key += QStringView(name).mid(first, end - first);
        } else {
            while (end < name.size() && !isAsciiDigit(name[end]))
                ++end;
            key += foldText(QStringView(name).mid(i, end - i));
        }
        i = end;
    }
    return key;
}

namespace {

// The tie-breaks after equal keys: fewer leading zeros first ("2" before "02"), then the
// exact text.
int tieBreak(const QString& a, const QString& b)
{
    // The leading zeros of all digit runs together.
    auto zeros = [](const QString& s) {
        int count = 0;
        bool runStart = true;
        for (QChar c : s) {
            const bool digit = isAsciiDigit(c);
            if (digit && runStart && c == QLatin1Char('0'))
                ++count;
            else
                runStart = !digit;
        }
        return count;
    };
    const int za = zeros(a);
    const int zb = zeros(b);
    if (za != zb)
        return za < zb ? -1 : 1;
    return QString::compare(a, b, Qt::CaseSensitive);
}

} // namespace

int naturalCompare(const QString& a, const QString& b)
{
    const int byKey = QString::compare(naturalSortKey(a), naturalSortKey(b), Qt::CaseSensitive);
    return byKey != 0 ? byKey : tieBreak(a, b);
}

void sortNatural(QStringList& names)
{
    std::vector<QString> keys;
    keys.reserve(size_t(names.size()));
    for (const QString& name : names)
        keys.push_back(naturalSortKey(name));
    std::vector<qsizetype> order(size_t(names.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype x, qsizetype y) {
        const int byKey = QString::compare(keys[size_t(x)], keys[size_t(y)], Qt::CaseSensitive);
        return byKey != 0 ? byKey < 0 : tieBreak(names[x], names[y]) < 0;
    });
    QStringList sorted;
    sorted.reserve(names.size());
    for (qsizetype i : order)
        sorted << names[i];
    names = sorted;
}
