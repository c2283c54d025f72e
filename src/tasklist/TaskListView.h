#pragma once

#include <QList>
#include <QTreeWidget>

class QMimeData;
class QTimer;
class TaskListUndo;
class ThumbnailLoader;
class RowDelegate;

// The task list's view: a report list whose rows are the job's inputs (the caption and ten
// sub-items of each row are the row record's texts). Beyond the plain list it
//  - takes drags of its selected rows within the list and says where they were dropped;
//  - keeps the steps that Undo takes back (reorders and removals; see TaskListUndo);
//  - shows a small picture of each video beside its path, made in the background, and a
//    status icon, the running row's percentage and its highlight in the Status column;
//  - can be made read-only while a job runs: it stays readable and scrollable, but nothing
//    drags, drops, edits or opens its menu (the window asks isReadOnly() for its own keys and
//    menu);
//  - says, shortly after the fact, when its rows changed (rowsChanged()).
class TaskListView : public QTreeWidget
{
    Q_OBJECT

public:
    explicit TaskListView(QWidget* parent = nullptr);
    ~TaskListView() override;

    // The task list view behind a list, or null.
    static TaskListView* of(QTreeWidget* list) { return qobject_cast<TaskListView*>(list); }

    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);

    TaskListUndo& undoSteps() { return *m_undo; }
    ThumbnailLoader& thumbnails() { return *m_thumbnails; }

    // Whether the rows show their pictures (on by default). Off, no picture is made.
    bool picturesShown() const { return m_pictures; }
    void setPicturesShown(bool shown);

    // Puts the rows in a new order (old positions, from the top); the selection and focus row
    // go with their rows. Recorded for Undo unless the order changes nothing.
    void reorder(const QList<int>& order);
    // Records a reorder that the caller made itself (old positions from the top), with the
    // selection and focus row before it.
    void recordReorder(const QList<int>& order, const QList<bool>& selectionBefore,
                       int currentBefore);
    // Removes the flagged rows, recorded for Undo. The focus mark stays on its row; when its
    // row goes it moves to the nearest row left above, or else below.
    void removeRows(const QList<bool>& flags);
    // Removes every row, recorded for Undo.
    void clearRows();
    // Takes back the last reorder or removal; false when there is none.
    bool undo();

    // Moves the selected rows before the row at `destination` (the row count: to the end).
    void dropSelectedRowsAt(int destination);
    // Where rows dropped at `pos` (viewport coordinates) go: before the row under the point's
    // upper half, after it for its lower half, at the end below the last row.
    int dropDestinationAt(const QPoint& pos) const;
    // The drag's data for the selected rows, as a drag from this list carries it.
    QMimeData* selectedRowsMimeData() const;
    // Whether a drag's data are rows of this list.
    bool isOwnRowDrag(const QMimeData* data) const;

    // Sorts the whole list by file name in natural order, or by recording time (the tags'
    // time, else the modification time; ties by name). Recorded for Undo.
    void sortByName();
    void sortByRecordingTime();

signals:
    // Rows were added, removed, reordered or changed (sent once for many changes in a row).
    void rowsChanged();
    // The selected rows were dropped before the row at `destination`: the window moves them
    // (dropSelectedRowsAt) inside its error guard, as it handles its keys.
    void rowsDropped(int destination);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;

private:
    void rowsChangedNow();
    QStringList rowPaths() const;

    TaskListUndo* m_undo;
    ThumbnailLoader* m_thumbnails;
    RowDelegate* m_delegate;
    QTimer* m_changed;
    bool m_readOnly = false;
    bool m_pictures = true;
    bool m_removed = false; // rows went since the last rowsChanged()
};
