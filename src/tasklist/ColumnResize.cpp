/*
 * Shares a list's width change over four columns in fixed proportions, and trims any rounding
 * excess.
 */
#include "tasklist/ColumnResize.h"

#include "common/Numbers.h"

#include <array>

QList<int> distributeWidthChange(const QList<int>& widths, int delta)
{
    static constexpr std::array<double, 4> shares = {0.49, 0.17, 0.15, 0.19};
    QList<int> result = widths;
    for (qsizetype i = 0; i < result.size() && i < qsizetype(shares.size()); ++i)
        result[i] += int(roundHalfEven(delta * shares[size_t(i)]));
    return result;
}

QList<int> fitColumns(const QList<int>& base, int delta)
{
    QList<int> result = distributeWidthChange(base, delta);
    int grown = 0;
    for (qsizetype i = 0; i < result.size(); ++i)
        grown += result[i] - base[i];
    // That excess of 1 comes off the last column; a shortfall is left as it is.
    if (grown > delta && !result.isEmpty())
        result.last() -= grown - delta;
    return result;
}
