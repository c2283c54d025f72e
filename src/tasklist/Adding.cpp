// Adding inputs: the open dialog, folders, drops and the command line, and the media probe.
#include "app/Main.h"
#include "app/Remembered.h"
#include "common/Paths.h"
#include "tasklist/InputRules.h"
#include "tasklist/MediaProbeProtocol.h"
#include "tasklist/MediaProber.h"
#include "tasklist/TaskListView.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTreeWidget>

namespace {

// Holds back the repainting of a widget; restores its former state when it ends.
class ListPaintPause
{
public:
    explicit ListPaintPause(QWidget* widget) : m_widget(widget), m_before(widget->updatesEnabled())
    {
        pause();
    }
    ~ListPaintPause() { m_widget->setUpdatesEnabled(m_before); }
    ListPaintPause(const ListPaintPause&) = delete;
    ListPaintPause& operator=(const ListPaintPause&) = delete;

    void pause() { m_widget->setUpdatesEnabled(false); }
    // Lets the widget paint again (it is repainted at the next message pump).
    void resume() { m_widget->setUpdatesEnabled(m_before); }

private:
    QWidget* m_widget;
    bool m_before;
};

// Counts a file that an add action could not add, for the notice at its end.
void noteSkipped(int& count, QString& first, const QString& path)
{
    if (count++ == 0)
        first = path;
}

} // namespace

void TMainForm::BuildInputExtensions()
{
    InputExtensions = defaultInputExtensions();
    InputMask = inputMaskOf(InputExtensions);
    OpenDialog1.filter = openDialogFilterOf(InputExtensions);
    OpenDialog1.filterIndex = 1;
}

bool TMainForm::ProbeMedia(const QString& fileName)
{
    FLastLengthText.clear();
    FLastSizeText.clear();
    // The library reads the file in the reader beside the program, kept from one file to the
    // next; a file it has not read within the limit is taken for unreadable.
    auto* prober = findChild<MediaProber*>(QString(), Qt::FindDirectChildrenOnly);
    if (!prober)
        prober = new MediaProber(G.ProgramDir + mediaProbeReaderName(), this);
    const MediaProber::Result read =
        prober->probe(fileName, std::chrono::milliseconds(G.MediaProbeLimitMs));
    if (read.outcome == MediaProber::Outcome::NoReader)
        throw PlaitError(
            QStringLiteral("%1 cannot read videos: its reader \"%2\" cannot be started (%3). "
                           "Please install %1 again.")
                .arg(G.ProductName, QDir::toNativeSeparators(G.ProgramDir + mediaProbeReaderName()),
                     read.error));
    if (read.outcome != MediaProber::Outcome::Read)
        return false;
    const MediaFacts& facts = read.facts;
    const ProbeTexts texts = probeTextsOf(facts.durationMs, facts.width, facts.height);
    FLastLengthText = texts.lengthText;
    FLastSizeText = texts.sizeText;
    return texts.readable;
}

// Runs one add action (a dialog's choice, a folder, a drop, the command line, or a single
// file added on its own). Actions nest: the outermost one shows, when it ends, one notice
// for all the files that were skipped as unreadable meanwhile. An error that ends the action
// drops the list of skipped files; the guard around the handler shows the error itself.
template <class Body> void TMainForm::AddAction(Body&& body)
{
    if (FAddActionDepth++ == 0) {
        FSkippedFirst.clear();
        FSkippedCount = 0;
    }
    try {
        body();
    } catch (...) {
        if (--FAddActionDepth == 0)
            FSkippedCount = 0;
        throw;
    }
    if (--FAddActionDepth == 0 && FSkippedCount > 0) {
        const QString first = FSkippedFirst;
        const int count = FSkippedCount;
        FSkippedFirst.clear();
        FSkippedCount = 0;
        P.messageBox(this, unsupportedFilesNotice(first, count), QStringLiteral("Unsupported File"),
                     MsgIcon::Information, MsgButtons::Ok);
    }
}

void TMainForm::AddTaskFile(const QString& name)
{
    // Every row holds a whole, clean path, however the file arrived (a command line or a list
    // file may name it relative to the working folder): the encoder and the desktop are given
    // that path, so a name like "-o.avi" is never read as an option or a web address.
    const QString fileName = absoluteCleanPath(name);
    AddAction([&] {
        panltvTask->hide();

        // The same path (letter case counts) already listed: ask once, at the first match.
        for (int i = 0; i < rowCount(); ++i) {
            ltvItemData listed;
            GetTaskRow(i, rfInputFile, listed);
            if (listed.InputFile == fileName) {
                const MsgAnswer answer = P.messageBox(
                    this,
                    QStringLiteral("This file has been added to the Task List already. Are you "
                                   "sure to add it again?"),
                    QStringLiteral("Already Listed"), MsgIcon::Question, MsgButtons::YesNo);
                if (answer != MsgAnswer::Yes)
                    return;
                break;
            }
        }

        // A file without a readable duration gets no row: every row carries all its cells.
        if (!ProbeMedia(fileName)) {
            if (FSkippedCount++ == 0)
                FSkippedFirst = fileName;
            return;
        }

        ltvItemData row;
        row.InputFile = fileName;
        row.LengthText = FLastLengthText;
        row.SizeText = FLastSizeText;
        row.Status = RowStatus::OK;
        row.BaseName = RemoveFileExt(ExtractFileName(fileName));
        SetTaskRow(appendEmptyRow(), rfAll, row);
    });
}

void TMainForm::AddTaskFolder(const QString& folder)
{
    AddAction([&] {
        // The folder as a full, clean path, the way a file list shows its folder.
        const QString shown = AddTrailingBackslash(absoluteCleanPath(folder));
        const QStringList names = folderInputNames(shown, InputMask);
        // The files of other types are named in the action's notice, with the unreadable ones.
        for (const QString& other : folderOtherNames(shown, InputMask))
            noteSkipped(FSkippedCount, FSkippedFirst, shown + other);
        // Messages are served before each file, so the window answers throughout. Painting
        // the list after every row would cost more than probing a small file, so the list is
        // repainted at most four times a second meanwhile, and once more at the end.
        constexpr qint64 paintIntervalMs = 250;
        ListPaintPause pause(ltvTask);
        QElapsedTimer sincePaint;
        sincePaint.start();
        for (const QString& name : names) {
            const bool paint = sincePaint.elapsed() >= paintIntervalMs;
            if (paint) {
                pause.resume();
                sincePaint.restart();
            }
            processMessages();
            if (paint)
                pause.pause();
            AddTaskFile(shown + name);
        }
        // Names that are not valid UTF-8 cannot be held as text: named, not left out unseen.
        for (const QString& name : undecodableInputNames(shown, InputMask))
            noteSkipped(FSkippedCount, FSkippedFirst, shown + name);
    });
}

bool TMainForm::IsSupportedFile(const QString& fileName, const QStringList& extensions) const
{
    return isSupportedFileName(fileName, extensions);
}

void TMainForm::tbtnAddFileClick()
{
    OpenDialog1.directory = lastDialogFolder(G.preferences(), kAddFilesFolder);
    const QStringList chosen = P.openFileNames(this, OpenDialog1);
    if (!chosen.isEmpty())
        rememberDialogFolder(G.preferences(), kAddFilesFolder, ExtractFilePath(chosen.first()));
    // Whatever the dialog lists is added, without an extension check ("All Files").
    AddAction([&] {
        for (const QString& file : openDialogAddOrder(chosen))
            AddTaskFile(file);
    });
    enableListButtonsIfRows();
}

void TMainForm::tbtnAddDirClick()
{
    QString folder;
    if (BrowseForFolder(P, this, QStringLiteral("Add a directory to the Task List"), folder,
                        lastDialogFolder(G.preferences(), kAddFolderFolder))) {
        const QString shown = absoluteCleanPath(folder);
        rememberDialogFolder(G.preferences(), kAddFolderFolder, shown);
        const QString listed = AddTrailingBackslash(shown);
        if (folderInputNames(listed, InputMask).isEmpty() &&
            undecodableInputNames(listed, InputMask).isEmpty()) {
            P.messageBox(this,
                         QStringLiteral("The folder \"%1\" holds no video files that %2 can add.")
                             .arg(QDir::toNativeSeparators(shown), G.ProductName),
                         QStringLiteral("No Videos Found"), MsgIcon::Information, MsgButtons::Ok);
        } else {
            AddTaskFolder(folder);
        }
    }
    ltvTask->setFocus();
    enableListButtonsIfRows();
}

void TMainForm::WMDropFiles(const QStringList& paths)
{
    // While a job runs the list is read-only, and dropped items are ignored.
    const TaskListView* list = TaskListView::of(ltvTask);
    if (!ltvTask->isEnabled() || (list && list->isReadOnly()))
        return;
    panltvTask->hide();
    AddAction([&] {
        for (const QString& path : paths) {
            if (QFileInfo(path).isDir()) {
                AddTaskFolder(path);
            } else if (IsSupportedFile(path, InputExtensions)) {
                AddTaskFile(path);
            } else {
                // Named in the action's notice, with the files that could not be read: files
                // of other types, and names that are not valid UTF-8.
                noteSkipped(FSkippedCount, FSkippedFirst, absoluteCleanPath(path));
            }
        }
    });
    enableListButtonsIfRows();
}

void TMainForm::TakeCommandLine(const QStringList& args)
{
    // Runs at start-up, outside any event handler: an error is shown the way a handler's is.
    handle([&] {
        AddAction([&] {
            for (const QString& path : commandLinePaths(args)) {
                const QFileInfo info(path);
                if (info.isFile()) {
                    if (IsSupportedFile(path, InputExtensions))
                        AddTaskFile(path);
                } else if (info.isDir()) {
                    AddTaskFolder(path);
                } else if (isUndecodablePath(path)) {
                    noteSkipped(FSkippedCount, FSkippedFirst, absoluteCleanPath(path));
                }
            }
        });
    });
}
