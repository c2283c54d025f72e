#pragma once

#include <QCache>
#include <QPixmap>
#include <QStyledItemDelegate>

class QTreeWidget;
class ThumbnailLoader;

// How a task row looks during and after a job, and the delegate that draws the rows.
//
// The window calls these while a job runs; none of them changes a row's texts except
// resetWaitingRows(), which writes the status texts the way the job itself does.

// The data role, on the Status column, of the running row's percentage.
inline constexpr int RowPercentRole = Qt::UserRole + 1;

// Highlights `row` as the one being converted (the others lose the highlight) and shows
// `percent` (0 to 100) in its Status cell; the row is scrolled into view. A row outside the
// list removes every highlight.
void showRowProgress(QTreeWidget* list, int row, int percent);
// The highlighted row's percentage (0 to 100); nothing when no row is highlighted.
void showActiveRowProgress(QTreeWidget* list, int percent);
// No row highlighted, no percentage shown.
void clearRowProgress(QTreeWidget* list);

// The icon that stands beside a status text: done ("Complete"), failed ("Failed"), stopped
// ("Stop"); none for the others.
enum class StatusIcon
{
    None,
    Done,
    Failed,
    Stopped
};
StatusIcon statusIconOf(const QString& status);

// After a job that was stopped or failed: rows that still say "Converting", "Waiting for
// joining" or "Joining" say "OK" again, as rows ready for the next job do (their temporary
// files are gone). Returns how many rows changed.
int resetWaitingRows(QTreeWidget* list);

// Draws a row: the video's picture before its path, the status icon, the running row's
// percentage as a bar in its Status cell.
class RowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    RowDelegate(ThumbnailLoader* loader, QObject* parent);

    // The picture's size in the list.
    static QSize pictureSize() { return {48, 27}; }

    void setPicturesShown(bool shown) { m_pictures = shown; }
    bool picturesShown() const { return m_pictures; }
    // Decoded pictures held now (at most the rows shown, and a screenful more).
    int decodedCount() const { return int(m_decoded.size()); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    QPixmap picture(const QString& path, qreal ratio) const;

    ThumbnailLoader* m_loader;
    bool m_pictures = true;
    mutable QCache<QString, QPixmap> m_decoded;
    mutable QPixmap m_placeholder;
};
