#pragma once

#include "app/ProgramGlobals.h"
#include "job/Job.h"
#include "platform/Platform.h"
#include "tasklist/TaskRow.h"

#include <QMainWindow>
#include <QStringList>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QWidget;

class QEventLoopLocker;

class ColumnFit;
class TAboutForm;
class TopSettingForm;
class TSettingForm;

// The main window. Its controls are public members named as the program knows them (each
// also carries its name as objectName); its handlers and operations are its methods, defined
// in the files of their subsystem (tasklist/, profiles/, and app/JobView.cpp for the job).
// A job is an object of its own (job/Job.h) that the window starts and shows.
class TMainForm : public QMainWindow
{
    Q_OBJECT

public:
    TMainForm(ProgramGlobals& globals, Platform& platform, QWidget* parent = nullptr);
    ~TMainForm() override;

    ProgramGlobals& globals() { return G; }
    Platform& platform() { return P; }

    // Creation handler: everything the window prepares before any other window exists.
    // args are the program's command-line arguments (without the program name).
    void FormCreate(const QStringList& args);

    // The other windows, created by the start-up sequence after this one.
    TAboutForm* AboutForm = nullptr;
    TopSettingForm* opSettingForm = nullptr;
    TSettingForm* SettingForm = nullptr;

    // ---- Controls ----
    QToolBar* Toolbar1 = nullptr;
    QToolButton* tbtnAddFile = nullptr;
    QToolButton* tbtnAddDir = nullptr;
    QToolButton* tbtnUp = nullptr;
    QToolButton* tbtnDown = nullptr;
    QToolButton* tbtnRemove = nullptr;
    QToolButton* tbtnClear = nullptr;
    QToolButton* tbtnStart = nullptr;
    QToolButton* tbtnStop = nullptr;
    QToolButton* tbtnSetting = nullptr;
    QToolButton* tbtnAbout = nullptr;
    QToolButton* tbtnHelp = nullptr;

    QWidget* panMain = nullptr;
    QTreeWidget* ltvTask = nullptr;
    QWidget* panltvTask = nullptr;
    QLabel* labProgramNameShadow = nullptr;
    QLabel* labProgramName = nullptr;
    QLabel* labDecription = nullptr;
    QLabel* labStep1 = nullptr;
    QLabel* labStep2 = nullptr;
    QLabel* labStep3 = nullptr;
    QLabel* labTip1 = nullptr;
    QLabel* labTip2 = nullptr;

    QWidget* panBottom = nullptr;
    QWidget* panBottomCenter = nullptr;
    QComboBox* cmbProfile = nullptr;
    QPushButton* bbtnSetting = nullptr;
    QLineEdit* edtOutputFile = nullptr;
    QPushButton* bbtnBrowser = nullptr;
    QPushButton* bbtnOpen = nullptr;

    QWidget* panBottomLeft = nullptr;
    QLabel* labProcessTitle = nullptr;
    QLabel* labConvertingFile = nullptr;
    QLabel* labElapsed = nullptr;
    QLabel* labRemaining = nullptr;
    QProgressBar* pgbCurrent = nullptr;
    QLabel* labCurProgress = nullptr;
    QProgressBar* pgbTotal = nullptr;
    QLabel* labTotalProgress = nullptr;

    QLabel* imgLogo = nullptr;

    QMenu* ppmTask = nullptr;
    QAction* Open1 = nullptr;
    QAction* AddFiles1 = nullptr;
    QAction* AddDirectorys1 = nullptr;
    QAction* Remove1 = nullptr;
    QAction* Clear1 = nullptr;
    QTimer* timerTime = nullptr;
    QPlainTextEdit* Memo1 = nullptr; // hidden; the job keeps its latest chunk in FLastChunk

    FileDialogSpec OpenDialog1;
    FileDialogSpec SaveDialog1;

    // ---- Fields ----
    QString FEncoderPath; // ProgramDir + "asapi.dll"
    QString FHelpFile;    // ProgramDir + "Plaitdoc.chm"
    QStringList OutputTypes;

    // ---- Start-up and main window ----
    void FormShow();
    void LoadMainPreferences();
    void SaveMainPreferences();
    // A termination signal (logout, kill): the window closes as if the user had closed it and
    // agreed to stop a running job, and every message loop ends.
    void closeOnSignal();
    // Whether a termination signal is closing the program.
    bool closingOnSignal() const;
    void tbtnHelpClick();
    void tbtnAboutClick();
    void tbtnSettingClick();
    void bbtnSettingClick();
    void imgLogoClick();
    QString logoAddress() const;
    // The help as HTML pages beside the program, for desktops that cannot open the CHM.
    QString helpIndexFile() const;
    // Opens the help: the CHM, else the HTML index in the browser, else a notice of what to
    // install.
    void openHelp();
    // Asks the desktop to open a local file or folder; when it cannot, a notice names the path.
    bool openWithShell(const QString& path);

    // ---- Task rows and time text ----
    void GetTaskRow(int index, int field, ltvItemData& row) const;
    void SetTaskRow(int index, int field, ltvItemData row);
    QString SecondsToTimeText(double seconds) const;
    double TimeTextToSeconds(const QString& text) const;
    void ltvTaskResize();
    // The list's column rule (the list owns it).
    ColumnFit* columnFit() const;
    // The welcome panel covers the list.
    void fitWelcomePanel();
    int rowCount() const;
    // Appends an empty row (caption and ten empty sub-items) and returns its index.
    int appendEmptyRow();
    // Enables Up, Down, Remove, Clear and Start when the list holds at least one row.
    void enableListButtonsIfRows();

    // ---- Progress display, timer and lock ----
    void LockControls();
    void UnlockControls();
    void timerTimeTimer();
    // Starts the job timer (the job's clock starts with its conversions).
    void startJobTimer();
    // Stops timerTime; the two time labels keep their last texts.
    void stopJobTimer();
    // Shows the job's elapsed seconds in labElapsed, then estimates its remaining seconds from
    // the total progress bar and shows them in labRemaining.
    void showJobTimes();
    // ---- end progress ----

    // ---- Media probe and adding inputs ----
    // Sets FLastLengthText and FLastSizeText; false (both empty) when the file has no duration
    // that the library can read, or the library has not read it within the time limit.
    bool ProbeMedia(const QString& fileName);
    void AddTaskFile(const QString& fileName);
    void AddTaskFolder(const QString& folder);
    bool IsSupportedFile(const QString& fileName, const QStringList& extensions) const;
    void tbtnAddFileClick();
    void tbtnAddDirClick();
    void WMDropFiles(const QStringList& paths);
    void TakeCommandLine(const QStringList& args);
    void BuildInputExtensions();
    QString FLastLengthText;
    QString FLastSizeText;
    QStringList InputExtensions;
    QString InputMask;
    // The files that the add action in progress skipped because the probe could not read
    // them; the action reports them in one notice when it ends.
    QString FSkippedFirst;
    int FSkippedCount = 0;
    int FAddActionDepth = 0;
    template <class Body> void AddAction(Body&& body);
    // ---- end adding ----

    // ---- List editing ----
    void tbtnUpClick();
    void tbtnDownClick();
    void tbtnRemoveClick();
    void tbtnClearClick();
    void ltvTaskKeyDown(int key, Qt::KeyboardModifiers shift);
    void ppmTaskPopup();
    void ltvTaskDblClick();
    // ---- end editing ----

    // ---- The job: driver, stages and runner ----
    void tbtnStartClick();
    void tbtnStopClick();
    void bbtnBrowserClick();
    void bbtnOpenClick();
    // The job's stages and its encoder runs, on the window's job (begun when there is none).
    // Each starts its work and returns at once; the job tells how it went (Job.h).
    // `videoFilters`: what every conversion passes after "-vf" (GetConversionFilter()).
    void ConvertAll(const QString& videoFilters);
    void JoinAll(const QString& options, const QString& tempFolder);
    bool RunEncoder(const QString& commandLine, EncoderStage stage);
    void TerminateEncoder();
    // The job the window shows: the running one, or the last one until the next begins.
    Job* job() const { return FJob.get(); }
    JobState jobState() const { return FJob ? FJob->state() : JobState::Idle; }
    // The running job, or a new one on the task list and output as they are now.
    Job& beginJob();
    // What a job starting now is given: the rows, the output it writes, its folders.
    JobRequest jobRequest() const;
    // The file the join writes: the output file, or its renamed form when the rename policy
    // is chosen and the output file exists.
    QString joinOutputFile() const;
    // Turns the computer off after a countdown the user can cancel; false when cancelled or
    // refused (the refusal has been told).
    bool TurnOffComputer();
    void EnableShutdownPrivilege();
    // Where job folders are made, in the order tried: the Temp Folder setting (when set),
    // then the fall-back folder.
    QStringList jobFolderParents() const;
    // At start-up: removes the job folders that programs no longer running left in the Temp
    // Folder and the fall-back folder.
    void removeAbandonedJobFolders();
    void showIdleDisplay();
    // ---- end driver ----

    // ---- Profiles and options ----
    QStringList ListFilesWithExt(const QString& folder, const QString& ext) const;
    void FillProfileList();
    void cmbProfileChange();
    QString profilePath() const;
    QString GetOutputSize(const QString& profilePath) const;
    // The conversions' video filters: the frame size and how pictures fit it.
    QString GetConversionFilter(const QString& profilePath) const;
    QString BuildJoinOptions(const QString& profilePath) const;
    // ---- end profiles ----

    // Runs one event handler inside the error guard.
    template <class Handler> void handle(Handler&& handler);

signals:
    // A job begins: whatever shows a job outside the window listens to it from here on.
    void jobBegun(Job* job);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Starts showing a job: its stages, bars, rows and end reach the window's controls.
    void showJob(Job& job);
    void jobStateChanged(JobState state);
    void jobBarsChanged(int current, int total);
    // The window's part of a job's end, after every other listener has heard of it.
    void jobFinished(const JobOutcome& outcome, const Job* ended);
    // The end of a completed job: power off, exit, or the message and the output's folder.
    void completionActions(const JobOutcome& outcome);
    void hideDialogs();

    void buildToolbar();
    void buildTaskList();
    void buildWelcomePanel();
    void buildBottomPanel();
    void buildProgressPanel(QWidget* parent);
    void connectHandlers();
    void connectKeys();
    // The dialog shown over the main window, if any.
    QWidget* shownDialog() const;

    ProgramGlobals& G;
    Platform& P;
    bool FShown = false;
    // The job the window shows (see job()).
    std::unique_ptr<Job> FJob;
    // Held while the job runs, so that the program does not end under it.
    std::unique_ptr<QEventLoopLocker> FJobKeepsProgram;
};

#include "platform/Guard.h"

template <class Handler> void TMainForm::handle(Handler&& handler)
{
    guarded(P, this, std::forward<Handler>(handler));
}
