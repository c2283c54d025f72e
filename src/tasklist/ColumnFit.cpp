#include "tasklist/ColumnFit.h"

#include "tasklist/ColumnResize.h"

#include <QHeaderView>
#include <QTreeWidget>

#include <numeric>

ColumnFit::ColumnFit(QTreeWidget* list) : QObject(list), m_list(list)
{
    setObjectName(QStringLiteral("ColumnFit"));
    connect(list->header(), &QHeaderView::sectionResized, this, &ColumnFit::columnDragged);
}

QList<int> ColumnFit::columnWidths() const
{
    QList<int> widths;
    for (int c = 0; c < 4; ++c)
        widths << m_list->columnWidth(c);
    return widths;
}

void ColumnFit::ltvTaskResize()
{
    const int width = m_list->viewport()->width();
    if (FColumnBase.isEmpty()) {
        // The first resize, at the first show: the designed columns are shared out over the
        // room the list really has.
        FColumnBase = columnWidths();
        FListBase = std::accumulate(FColumnBase.cbegin(), FColumnBase.cend(), 0);
        FListWidth = FListBase;
    }
    const int delta = width - FListWidth;
    FListWidth = width;
    if (delta == 0)
        return;
    const QList<int> widths = fitColumns(FColumnBase, width - FListBase);
    FFittingColumns = true;
    for (int c = 0; c < 4; ++c)
        m_list->setColumnWidth(c, widths[c]);
    FFittingColumns = false;
}

void ColumnFit::columnDragged()
{
    // A column edge the user drags: the rule measures from the widths as they are now.
    if (FFittingColumns || FColumnBase.isEmpty())
        return;
    FColumnBase = columnWidths();
    FListBase = FListWidth = m_list->viewport()->width();
}
