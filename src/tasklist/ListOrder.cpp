/*
 * Computes row permutations as lists of old positions, so callers reorder rows and carry the
 * selection with the same list; the time order reuses the name order to break its ties.
 */
#include "tasklist/ListOrder.h"

#include "tasklist/NaturalOrder.h"

#include <QDateTime>
#include <QString>
#include <algorithm>
#include <numeric>

QList<int> orderAfterDrop(const QList<bool>& selected, int destination)
{
    const int count = int(selected.size());
    // Unselected rows split around the destination: flags F,T,F,T dropped at 2 give before {0},
    // moved {1,3}, after {2}, so {0,1,3,2}.
    destination = std::clamp(destination, 0, count);
    QList<int> before;
    QList<int> moved;
    QList<int> after;
    for (int p = 0; p < count; ++p) {
        if (selected[p])
            moved << p;
        else if (p < destination)
            before << p;
        else
            after << p;
    }
    return before + moved + after;
}

QList<bool> selectionAfterReorder(const QList<bool>& selected, const QList<int>& order)
{
    QList<bool> flags(order.size(), false);
    for (qsizetype p = 0; p < order.size(); ++p)
        flags[p] = selected.value(order[p]);
    return flags;
}

bool isIdentityOrder(const QList<int>& order)
{
    for (qsizetype p = 0; p < order.size(); ++p) {
        if (order[p] != p)
            return false;
    }
    return true;
}

QList<int> orderByName(const QStringList& paths)
{
    QList<QString> names;
    names.reserve(paths.size());
    for (const QString& path : paths)
        names << naturalSortKey(path.section(QLatin1Char('/'), -1));
    QList<int> order(paths.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        // Keys of the bare file names are compared exactly; equal keys fall back to the whole
        // paths, and stable_sort keeps equal paths in their old order.
        const int byName = QString::compare(names[a], names[b], Qt::CaseSensitive);
        return byName != 0 ? byName < 0 : naturalCompare(paths[a], paths[b]) < 0;
    });
    return order;
}

QList<int> orderByTime(const QList<QDateTime>& times, const QStringList& paths)
{
    const QList<int> byName = orderByName(paths);
    QList<int> rank(paths.size());
    // rank inverts the name order: {2,0,1} gives rank[2]=0, rank[0]=1, rank[1]=2.
    for (int k = 0; k < byName.size(); ++k)
        rank[byName[k]] = k;
    QList<int> order(paths.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const QDateTime ta = times.value(a);
        const QDateTime tb = times.value(b);
        // A missing time, or a row past the end of times, is invalid and sorts after every valid
        // one.
        if (ta.isValid() != tb.isValid())
            return ta.isValid();
        if (ta.isValid() && ta != tb)
            return ta < tb;
        return rank[a] < rank[b];
    });
    return order;
}
