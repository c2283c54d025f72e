/*
 * Keeps the running row's state on the list itself: the highlighted row's index is a dynamic
 * property of the QTreeWidget, and its percentage is RowPercentRole on the Status cell, which
 * RowDelegate reads when it draws. showRowProgress alone moves the highlight;
 * showActiveRowProgress and clearRowProgress go through it. RowDelegate puts a thumbnail from
 * ThumbnailLoader before the path, decoded once and cached, and an icon and progress bar in the
 * Status cell.
 */
#include "tasklist/RowDisplay.h"

#include "tasklist/TaskRow.h"
#include "tasklist/Thumbnails.h"

#include <QApplication>
#include <QImageReader>
#include <QPainter>
#include <QStyle>
#include <QTreeWidget>

namespace {

constexpr int pathColumn = 0;
constexpr int statusColumn = 3; // sub-item 2
constexpr int shownColumns = 4;
// No such property on the list means no row is highlighted.
const char* const activeRowProperty = "plaitwellActiveRow";

// Switching off puts back the default font and no background, and drops the percentage so the
// delegate draws the plain status again.
void setRowHighlight(QTreeWidgetItem* item, bool on)
{
    for (int c = 0; c < shownColumns; ++c) {
        item->setData(c, Qt::BackgroundRole, on ? QVariant(QColor(255, 240, 196)) : QVariant());
        QFont font = item->font(c);
        font.setBold(on);
        item->setFont(c, on ? font : QFont());
    }
    if (!on)
        item->setData(statusColumn, RowPercentRole, QVariant());
}

} // namespace

void showRowProgress(QTreeWidget* list, int row, int percent)
{
    // -1 when nothing is highlighted; topLevelItem(-1) returns null, so there is no old row to
    // clear.
    const int before = list->property(activeRowProperty).isValid()
                           ? list->property(activeRowProperty).toInt()
                           : -1;
    QTreeWidgetItem* item = list->topLevelItem(row);
    // The old row loses the highlight when another row takes it, or when the new row is outside
    // the list, as with the -1 from clearRowProgress.
    if (before != row || !item) {
        if (QTreeWidgetItem* old = list->topLevelItem(before))
            setRowHighlight(old, false);
    }
    if (!item) {
        list->setProperty(activeRowProperty, QVariant());
        return;
    }
    // The same row again only gets its new percentage: it is not re-highlighted or scrolled to.
    if (before != row) {
        setRowHighlight(item, true);
        list->setProperty(activeRowProperty, row);
        list->scrollToItem(item);
    }
    // 130 shows as 100, -5 as 0.
    item->setData(statusColumn, RowPercentRole, std::clamp(percent, 0, 100));
}

void showActiveRowProgress(QTreeWidget* list, int percent)
{
    const QVariant active = list->property(activeRowProperty);
    if (active.isValid())
        showRowProgress(list, active.toInt(), percent);
}

void clearRowProgress(QTreeWidget* list)
{
    showRowProgress(list, -1, 0);
}

StatusIcon statusIconOf(const QString& status)
{
    if (status == RowStatus::Complete)
        return StatusIcon::Done;
    if (status == RowStatus::Failed)
        return StatusIcon::Failed;
    if (status == RowStatus::Stop)
        return StatusIcon::Stopped;
    return StatusIcon::None;
}

int resetWaitingRows(QTreeWidget* list)
{
    int changed = 0;
    for (int p = 0; p < list->topLevelItemCount(); ++p) {
        QTreeWidgetItem* item = list->topLevelItem(p);
        const QString status = item->text(statusColumn);
        // Complete, Failed, Stop and any other text are left as they are.
        if (status == RowStatus::Converting || status == RowStatus::WaitingForJoining ||
            status == RowStatus::Joining) {
            item->setText(statusColumn, RowStatus::OK);
            ++changed;
        }
    }
    return changed;
}

// Up to 160 pictures, each inserted at the default cost of 1; past that the cache drops its least
// recently used ones.
RowDelegate::RowDelegate(ThumbnailLoader* loader, QObject* parent)
    : QStyledItemDelegate(parent), m_loader(loader), m_decoded(160)
{
}

QPixmap RowDelegate::picture(const QString& path, qreal ratio) const
{
    // pictureSize counts device-independent pixels: at ratio 2 the placeholder is 96 by 54 device
    // pixels. It is rebuilt only when that size changes.
    const QSize size = pictureSize() * ratio;
    if (m_placeholder.isNull() || m_placeholder.size() != size) {
        m_placeholder = QPixmap(size);
        m_placeholder.fill(QColor(232, 232, 232));
        m_placeholder.setDevicePixelRatio(ratio);
    }
    if (QPixmap* held = m_decoded.object(path))
        return *held;
    const QString file = m_loader ? m_loader->pictureFile(path) : QString();
    // The placeholder is never put in the cache, so a row without a picture asks the loader again
    // at its next paint.
    if (file.isEmpty())
        return m_placeholder;
    QImageReader reader(file);
    const QImage image = reader.read();
    if (image.isNull())
        return m_placeholder;
    // Centred on the placeholder's grey, so every row's path starts at the same place.
    QPixmap framed = m_placeholder;
    // Ratio 1 while painting, so the painter's coordinates are the device pixels that `size`
    // counts.
    framed.setDevicePixelRatio(1);
    {
        QPainter painter(&framed);
        const QImage fitted = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // A 4:3 image fitted into 48 by 27 becomes 36 by 27 and is drawn at x = (48 - 36) / 2 = 6.
        painter.drawImage((size.width() - fitted.width()) / 2,
                          (size.height() - fitted.height()) / 2, fitted);
    }
    framed.setDevicePixelRatio(ratio);
    m_decoded.insert(path, new QPixmap(framed));
    return framed;
}

void RowDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.column() == pathColumn && m_pictures) {
        const qreal ratio = option->widget ? option->widget->devicePixelRatioF() : 1.0;
        // The picture looks the same on a selected row: no tint of the selection's colour.
        const QPixmap shown = picture(index.data(Qt::DisplayRole).toString(), ratio);
        QIcon icon;
        icon.addPixmap(shown, QIcon::Normal);
        icon.addPixmap(shown, QIcon::Selected);
        option->icon = icon;
        option->decorationSize = pictureSize();
        option->features |= QStyleOptionViewItem::HasDecoration;
    } else if (index.column() == statusColumn) {
        const QString status = index.data(Qt::DisplayRole).toString();
        const QStyle* style = option->widget ? option->widget->style() : QApplication::style();
        // SP_CustomBase stands for no icon here; no status maps to it.
        QStyle::StandardPixmap pixmap = QStyle::SP_CustomBase;
        switch (statusIconOf(status)) {
        case StatusIcon::Done:
            pixmap = QStyle::SP_DialogApplyButton;
            break;
        case StatusIcon::Failed:
            pixmap = QStyle::SP_MessageBoxCritical;
            break;
        case StatusIcon::Stopped:
            pixmap = QStyle::SP_MediaStop;
            break;
        case StatusIcon::None:
            break;
        }
        if (pixmap != QStyle::SP_CustomBase) {
            option->icon = style->standardIcon(pixmap, option, option->widget);
            option->decorationSize = QSize(16, 16);
            option->features |= QStyleOptionViewItem::HasDecoration;
        }
        const QVariant percent = index.data(RowPercentRole);
        if (percent.isValid())
            option->text =
                status + QStringLiteral(" ") + QString::number(percent.toInt()) + QLatin1Char('%');
    }
}

void RowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    const QVariant percent = index.data(RowPercentRole);
    if (index.column() == statusColumn && percent.isValid()) {
        // The row's own progress, as a bar along the bottom of its Status cell.
        const QRect cell = option.rect.adjusted(2, 0, -2, -2);
        // The width truncates: at 42% of a cell 200 pixels wide after its margins, the bar is 84
        // pixels.
        QRect bar(cell.left(), cell.bottom() - 3, cell.width() * percent.toInt() / 100, 3);
        painter->fillRect(bar, option.palette.color(QPalette::Highlight));
    }
}

QSize RowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // With pictures shown a row is at least 31 pixels high, leaving 2 pixels above and below the
    // 27-pixel picture.
    if (m_pictures)
        size.setHeight(std::max(size.height(), pictureSize().height() + 4));
    return size;
}
