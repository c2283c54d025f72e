#include "tasklist/TaskListView.h"

#include "tasklist/ListOrder.h"
#include "tasklist/ListSelection.h"
#include "tasklist/RecordingTime.h"
#include "tasklist/RowDisplay.h"
#include "tasklist/RowMoves.h"
#include "tasklist/TaskListUndo.h"
#include "tasklist/Thumbnails.h"
#include "tasklist/TimeText.h"

#include <QCoreApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QSet>
#include <QTimer>

namespace {

constexpr int pathColumn = 0;
constexpr int lengthColumn = 1;

// The drag data of rows: which list (this process and this list) they belong to.
const QString rowsMimeType = QStringLiteral("application/x-plaitwell-task-rows");

QByteArray listIdentity(const TaskListView* list)
{
    return QByteArray::number(QCoreApplication::applicationPid()) + ':' +
           QByteArray::number(quintptr(list), 16);
}

} // namespace

TaskListView::TaskListView(QWidget* parent)
    : QTreeWidget(parent), m_undo(new TaskListUndo(this)), m_thumbnails(new ThumbnailLoader(this)),
      m_delegate(new RowDelegate(m_thumbnails, this)), m_changed(new QTimer(this))
{
    setItemDelegate(m_delegate);
    setIconSize(RowDelegate::pictureSize());
    // Rows move within the list only; files dragged in from outside go on to the window.
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setDropIndicatorShown(true);
    setDragDropOverwriteMode(false);

    m_changed->setSingleShot(true);
    m_changed->setInterval(100);
    connect(m_changed, &QTimer::timeout, this, &TaskListView::rowsChangedNow);
    auto changed = [this] {
        if (!m_changed->isActive())
            m_changed->start();
    };
    connect(model(), &QAbstractItemModel::rowsInserted, this, changed);
    connect(model(), &QAbstractItemModel::rowsRemoved, this, [this, changed] {
        m_removed = true;
        changed();
    });
    connect(model(), &QAbstractItemModel::modelReset, this, [this, changed] {
        m_removed = true;
        changed();
    });
    connect(model(), &QAbstractItemModel::layoutChanged, this, changed);
    connect(model(), &QAbstractItemModel::dataChanged, this, changed);
    connect(m_thumbnails, &ThumbnailLoader::ready, viewport(), qOverload<>(&QWidget::update));
}

TaskListView::~TaskListView()
{
    // The rows the base class deletes on its way out are no change anyone listens for.
    model()->disconnect(this);
    m_changed->stop();
}

void TaskListView::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    setDragEnabled(!readOnly);
}

void TaskListView::setPicturesShown(bool shown)
{
    if (m_pictures == shown)
        return;
    m_pictures = shown;
    m_delegate->setPicturesShown(shown);
    if (shown)
        rowsChangedNow();
    else
        m_thumbnails->keepOnly({});
    // The rows' height follows the pictures.
    scheduleDelayedItemsLayout();
    viewport()->update();
}

QStringList TaskListView::rowPaths() const
{
    QStringList paths;
    paths.reserve(topLevelItemCount());
    for (int p = 0; p < topLevelItemCount(); ++p)
        paths << topLevelItem(p)->text(pathColumn);
    return paths;
}

void TaskListView::rowsChangedNow()
{
    m_changed->stop();
    if (m_pictures) {
        // Every row's picture is asked for once, in list order; pictures of rows that went
        // and are not made yet are not made.
        if (m_removed) {
            const QStringList paths = rowPaths();
            m_thumbnails->keepOnly(QSet<QString>(paths.cbegin(), paths.cend()));
        }
        for (int p = 0; p < topLevelItemCount(); ++p) {
            const QTreeWidgetItem* item = topLevelItem(p);
            const QString path = item->text(pathColumn);
            if (!path.isEmpty() && !m_thumbnails->knows(path))
                m_thumbnails->request(path, TimeTextToSeconds(item->text(lengthColumn)));
        }
    }
    m_removed = false;
    emit rowsChanged();
}

void TaskListView::recordReorder(const QList<int>& order, const QList<bool>& selectionBefore,
                                 int currentBefore)
{
    if (!isIdentityOrder(order))
        m_undo->recordReorder(order, selectionBefore, currentBefore);
}

void TaskListView::reorder(const QList<int>& order)
{
    if (order.size() != topLevelItemCount() || isIdentityOrder(order))
        return;
    const QList<bool> selected = selectedRowFlags(this);
    const int current = currentRow(this);
    {
        ListRepaintPause pause(this);
        selectionModel()->clearSelection();
        const QList<QTreeWidgetItem*> items = invisibleRootItem()->takeChildren();
        QList<QTreeWidgetItem*> ordered;
        ordered.reserve(items.size());
        for (int from : order)
            ordered << items[from];
        addTopLevelItems(ordered);
        setSelectedRowFlags(this, selectionAfterReorder(selected, order));
        setCurrentRow(this, current < 0 ? -1 : int(order.indexOf(current)));
    }
    m_undo->recordReorder(order, selected, current);
}

void TaskListView::removeRows(const QList<bool>& flags)
{
    if (!flags.contains(true))
        return;
    ListRepaintPause pause(this);
    const QList<bool> selected = selectedRowFlags(this);
    const int current = currentRow(this);
    const int focusAfter = focusAfterRemoval(flags, current);

    // The rows are taken out all at once and the kept ones put back, rather than deleted one
    // run at a time: every single deletion makes the model walk all the indexes it has ever
    // kept for the selection, so with every other row of a long list selected the deletions
    // one by one would take most of a second.
    selectionModel()->clearSelection();
    QList<QTreeWidgetItem*> items = invisibleRootItem()->takeChildren();
    QList<QTreeWidgetItem*> kept;
    QList<int> positions;
    std::vector<QTreeWidgetItem*> removed;
    kept.reserve(items.size());
    for (qsizetype p = 0; p < items.size(); ++p) {
        if (flags.value(p)) {
            positions << int(p);
            removed.push_back(items[p]);
        } else {
            kept.append(items[p]);
        }
    }
    addTopLevelItems(kept);
    setCurrentRow(this, focusAfter);
    m_undo->recordRemoval(positions, std::move(removed), selected, current);
}

void TaskListView::clearRows()
{
    if (topLevelItemCount() == 0)
        return;
    removeRows(QList<bool>(topLevelItemCount(), true));
}

bool TaskListView::undo()
{
    return m_undo->undo();
}

void TaskListView::dropSelectedRowsAt(int destination)
{
    const QList<bool> selected = selectedRowFlags(this);
    if (!selected.contains(true))
        return;
    reorder(orderAfterDrop(selected, destination));
}

int TaskListView::dropDestinationAt(const QPoint& pos) const
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return pos.y() < 0 ? 0 : topLevelItemCount();
    const QRect rect = visualRect(index);
    return pos.y() >= rect.center().y() ? index.row() + 1 : index.row();
}

QMimeData* TaskListView::selectedRowsMimeData() const
{
    auto* data = new QMimeData;
    data->setData(rowsMimeType, listIdentity(this));
    return data;
}

bool TaskListView::isOwnRowDrag(const QMimeData* data) const
{
    return data && data->hasFormat(rowsMimeType) && data->data(rowsMimeType) == listIdentity(this);
}

QStringList TaskListView::mimeTypes() const
{
    return {rowsMimeType};
}

QMimeData* TaskListView::mimeData(const QList<QTreeWidgetItem*>&) const
{
    return selectedRowsMimeData();
}

void TaskListView::sortByName()
{
    reorder(orderByName(rowPaths()));
}

void TaskListView::sortByRecordingTime()
{
    const QStringList paths = rowPaths();
    QList<QDateTime> times;
    times.reserve(paths.size());
    // Each file's tags are read: a long list takes a moment.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    for (const QString& path : paths)
        times << readRecordingTime(path);
    QGuiApplication::restoreOverrideCursor();
    reorder(orderByTime(times, paths));
}

void TaskListView::keyPressEvent(QKeyEvent* event)
{
    // The window acts on these keys (move the selection, undo); the list does not also move
    // its focus mark for them.
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (ctrl &&
        (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down || event->key() == Qt::Key_Z)) {
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void TaskListView::startDrag(Qt::DropActions)
{
    if (m_readOnly || !selectedRowFlags(this).contains(true))
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(selectedRowsMimeData());
    drag->exec(Qt::MoveAction, Qt::MoveAction);
}

void TaskListView::dragEnterEvent(QDragEnterEvent* event)
{
    if (m_readOnly || !isOwnRowDrag(event->mimeData())) {
        // Files from outside: the window takes them.
        event->ignore();
        return;
    }
    QTreeWidget::dragEnterEvent(event);
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void TaskListView::dragMoveEvent(QDragMoveEvent* event)
{
    if (m_readOnly || !isOwnRowDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    QTreeWidget::dragMoveEvent(event);
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void TaskListView::dropEvent(QDropEvent* event)
{
    if (m_readOnly || !isOwnRowDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    const int destination = dropDestinationAt(event->position().toPoint());
    // The list moves the rows itself; the drag's source removes nothing.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
    emit rowsDropped(destination);
}
