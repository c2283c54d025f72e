#include "app/Main.h"
#include "app/CopyVerdict.h"
#include "app/DesktopServices.h"

#include "app/About.h"
#include "app/OutputFile.h"
#include "app/Pictures.h"
#include "app/Remembered.h"
#include "common/Paths.h"
#include "desktop/HelpWindow.h"
#include "platform/IniFile.h"
#include "preferences/Settings.h"
#include "profiles/OutputSettings.h"
#include "tasklist/ColumnFit.h"
#include "tasklist/ListEditing.h"
#include "tasklist/TaskListView.h"
#include "tasklist/TaskSummary.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoopLocker>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QString iniMain()
{
    return QStringLiteral("Main");
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, int x, int y)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->move(x, y);
    label->adjustSize();
    return label;
}

// A label that shows a text too long for it cut in the middle with "…", keeping the start and
// the end (a file's extension) in view.
class ElidingLabel final : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect area = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width());
        style()->drawItemText(&painter, area, int(alignment()), palette(), isEnabled(), shown,
                              foregroundRole());
    }
};

} // namespace

TMainForm::TMainForm(ProgramGlobals& globals, Platform& platform, QWidget* parent)
    : QMainWindow(parent), G(globals), P(platform)
{
    setObjectName(QStringLiteral("MainForm"));
    resize(798, 542);
    setAcceptDrops(false);

    buildToolbar();

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("panCentral"));
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    buildTaskList();
    column->addWidget(panMain, 1);
    buildBottomPanel();
    column->addWidget(panBottom);
    setCentralWidget(central);
    buildWelcomePanel();

    timerTime = new QTimer(this);
    timerTime->setObjectName(QStringLiteral("timerTime"));
    timerTime->setInterval(1000);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->hide();

    ppmTask = new QMenu(this);
    ppmTask->setObjectName(QStringLiteral("ppmTask"));
    Open1 = ppmTask->addAction(QStringLiteral("Open"));
    Open1->setObjectName(QStringLiteral("Open1"));
    ppmTask->addSeparator();
    AddFiles1 = ppmTask->addAction(QStringLiteral("Add Files..."));
    AddFiles1->setObjectName(QStringLiteral("AddFiles1"));
    AddDirectorys1 = ppmTask->addAction(QStringLiteral("Add Directorys..."));
    AddDirectorys1->setObjectName(QStringLiteral("AddDirectorys1"));
    ppmTask->addSeparator();
    Remove1 = ppmTask->addAction(QStringLiteral("Remove"));
    Remove1->setObjectName(QStringLiteral("Remove1"));
    Clear1 = ppmTask->addAction(QStringLiteral("Clear"));
    Clear1->setObjectName(QStringLiteral("Clear1"));
    // Sorting and Undo act on the whole list; the window reaches them by name.
    ppmTask->addSeparator();
    ppmTask->addAction(QStringLiteral("Sort by name"))
        ->setObjectName(QStringLiteral("SortByName1"));
    ppmTask->addAction(QStringLiteral("Sort by recording time"))
        ->setObjectName(QStringLiteral("SortByTime1"));
    ppmTask->addSeparator();
    QAction* undo = ppmTask->addAction(QStringLiteral("Undo"));
    undo->setObjectName(QStringLiteral("Undo1"));
    undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    undo->setShortcutContext(Qt::WidgetShortcut);

    SaveDialog1.defaultExt = QStringLiteral("avi");

    connectHandlers();
    connectKeys();

    // The smallest window in which nothing overlaps: the bottom row's profile panel and logo
    // side by side, the whole toolbar, and a list that still shows its header and some rows.
    const int minimumWidth =
        std::max(panBottomCenter->width() + imgLogo->width(), Toolbar1->sizeHint().width());
    setMinimumSize(minimumWidth, Toolbar1->height() + 200 + panBottom->height());
}

TMainForm::~TMainForm() = default;

void TMainForm::buildToolbar()
{
    Toolbar1 = new QToolBar(this);
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setMovable(false);
    Toolbar1->setFloatable(false);
    Toolbar1->setFixedHeight(75);
    Toolbar1->setContentsMargins(5, 5, 5, 5);
    Toolbar1->setIconSize(QSize(48, 48));
    Toolbar1->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, Toolbar1);

    // Each tool tip names the keys that do the same as the button.
    auto add = [this](const char* name, const QString& tip, const char* picture, bool enabled,
                      const QString& keys = QString()) {
        auto* button = new QToolButton(Toolbar1);
        button->setObjectName(QLatin1String(name));
        button->setToolTip(keys.isEmpty() ? tip
                                          : tip + QStringLiteral(" (") + keys + QLatin1Char(')'));
        button->setAccessibleName(tip);
        button->setAutoRaise(true);
        button->setFixedSize(56, 54);
        button->setIconSize(QSize(48, 48));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setIcon(toolbarPicture(QLatin1String(picture)));
        button->setEnabled(enabled);
        Toolbar1->addWidget(button);
        return button;
    };
    tbtnAddFile = add("tbtnAddFile", QStringLiteral("Add Video Files"), "add-files", true,
                      QStringLiteral("Ctrl+O or Insert"));
    tbtnAddDir = add("tbtnAddDir", QStringLiteral("Add Directory"), "add-folder", true,
                     QStringLiteral("Ctrl+Shift+O"));
    Toolbar1->addSeparator();
    tbtnUp = add("tbtnUp", QStringLiteral("Move Up"), "move-up", false);
    tbtnDown = add("tbtnDown", QStringLiteral("Move Down"), "move-down", false);
    tbtnRemove =
        add("tbtnRemove", QStringLiteral("Remove"), "remove", false, QStringLiteral("Delete"));
    tbtnClear =
        add("tbtnClear", QStringLiteral("Clear"), "clear", false, QStringLiteral("Backspace"));
    Toolbar1->addSeparator();
    tbtnStart = add("tbtnStart", QStringLiteral("Start"), "start", false,
                    QStringLiteral("F5 or Ctrl+Enter"));
    tbtnStop = add("tbtnStop", QStringLiteral("Stop"), "stop", false, QStringLiteral("Esc"));
    Toolbar1->addSeparator();
    tbtnSetting = add("tbtnSetting", QStringLiteral("General Settings"), "settings", true);
    Toolbar1->addSeparator();
    tbtnAbout = add("tbtnAbout", QStringLiteral("About"), "about", true);
    tbtnHelp = add("tbtnHelp", QStringLiteral("Help"), "help", true, QStringLiteral("F1"));
}

void TMainForm::buildTaskList()
{
    panMain = new QWidget(this);
    panMain->setObjectName(QStringLiteral("panMain"));
    auto* row = new QVBoxLayout(panMain);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(2);

    auto* list = new TaskListView(panMain);
    ltvTask = list;
    new ColumnFit(ltvTask);
    ltvTask->setObjectName(QStringLiteral("ltvTask"));
    ltvTask->setColumnCount(4);
    ltvTask->setHeaderLabels({QStringLiteral("Input File"), QStringLiteral("Length"),
                              QStringLiteral("Size"), QStringLiteral("Status")});
    ltvTask->setRootIsDecorated(false);
    ltvTask->setItemsExpandable(false);
    ltvTask->setUniformRowHeights(true);
    ltvTask->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ltvTask->setSelectionBehavior(QAbstractItemView::SelectRows);
    ltvTask->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ltvTask->setSortingEnabled(false);
    ltvTask->setContextMenuPolicy(Qt::CustomContextMenu);
    ltvTask->header()->setSectionsMovable(false);
    ltvTask->header()->setStretchLastSection(false);
    // A path too long for its column keeps its start and its file name; the tool tip has it all.
    ltvTask->setTextElideMode(Qt::ElideMiddle);
    ltvTask->installEventFilter(this);
    ltvTask->viewport()->installEventFilter(this); // a double-click anywhere in the list
    row->addWidget(ltvTask, 1);

    // The line under the list: what its rows add up to, at the chosen profile's rates.
    auto* summary = new TaskSummaryLabel(ltvTask, panMain);
    summary->setRateSource([this] {
        return opSettingForm ? outputRateFor(opSettingForm->choices(), profilePath())
                             : OutputRate{};
    });
    connect(list, &TaskListView::rowsChanged, summary, &TaskSummaryLabel::refresh);
    row->addWidget(summary);
}

void TMainForm::buildWelcomePanel()
{
    // Laid over the task list's top left corner, 1 pixel in; it moves with the list.
    panltvTask = new QWidget(ltvTask);
    panltvTask->setObjectName(QStringLiteral("panltvTask"));
    panltvTask->setGeometry(1, 1, 768, 354);
    panltvTask->setAutoFillBackground(true);
    QPalette palette = panltvTask->palette();
    palette.setColor(QPalette::Window, Qt::white);
    panltvTask->setPalette(palette);
    // The background picture fills the panel, under every label.
    auto* background = new QLabel(panltvTask);
    background->setObjectName(QStringLiteral("imgWelcome"));
    background->setGeometry(0, 0, 768, 354);
    background->setPixmap(
        renderPicture(QStringLiteral("welcome"), QSize(768, 354), devicePixelRatioF()));
    background->setAttribute(Qt::WA_TransparentForMouseEvents);
    background->lower();

    auto font = [](const char* family, int pixels, bool bold = false) {
        QFont f{QLatin1String(family)};
        f.setPixelSize(pixels);
        f.setBold(bold);
        return f;
    };
    auto colour = [](QLabel* label, const QColor& c) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, c);
        label->setPalette(p);
    };

    // Arial Black is a heavy face: asking for bold keeps that look where it is substituted.
    labProgramNameShadow = makeLabel(panltvTask, "labProgramNameShadow", G.ProductName, 18, 20);
    labProgramNameShadow->setFont(font("Arial Black", 36, true));
    colour(labProgramNameShadow, QColor(202, 202, 202));
    labProgramName = makeLabel(panltvTask, "labProgramName", G.ProductName, 16, 18);
    labProgramName->setFont(font("Arial Black", 36, true));
    colour(labProgramName, Qt::black);

    const QFont stepFont = font("MS Reference Sans Serif", 17);
    labDecription = makeLabel(
        panltvTask, "labDecription",
        QStringLiteral("- Merge multiple videos of different formats by 3 steps!"), 40, 80);
    labDecription->setFont(stepFont);
    colour(labDecription, QColor(164, 164, 164));
    labStep1 = makeLabel(panltvTask, "labStep1",
                         QStringLiteral("Add unlimited videos to the list."), 60, 130);
    labStep2 = makeLabel(panltvTask, "labStep2",
                         QStringLiteral("Specify the output profile and filename."), 60, 165);
    labStep3 = makeLabel(panltvTask, "labStep3", QStringLiteral("Click on the \"Start\" button."),
                         60, 200);
    // A fourth line under the steps, in the steps' font and grey: the list takes dropped videos.
    auto* dropHint = makeLabel(panltvTask, "labDropHint",
                               QStringLiteral("Videos and folders can be dropped here."), 60, 240);
    dropHint->setFont(stepFont);
    colour(dropHint, QColor(120, 120, 120));
    dropHint->adjustSize();
    for (QLabel* step : {labStep1, labStep2, labStep3}) {
        step->setFont(stepFont);
        colour(step, QColor(13, 148, 221));
        step->adjustSize();
    }
    labDecription->adjustSize();

    const QFont tipFont = font("MS Sans Serif", 13, true);
    labTip1 = makeLabel(panltvTask, "labTip1",
                        QStringLiteral("Tips: 1. You can specify the size of output videos by "
                                       "clicking on the \"Setting\" button."),
                        20, 290);
    labTip2 = makeLabel(
        panltvTask, "labTip2",
        QStringLiteral("2. Please ensure the \"Temp Folder\" has enough free space."), 56, 312);
    for (QLabel* tip : {labTip1, labTip2}) {
        tip->setFont(tipFont);
        colour(tip, Qt::gray);
        tip->adjustSize();
    }
    labProgramNameShadow->adjustSize();
    labProgramName->adjustSize();
    labProgramName->raise();
    // The welcome panel lets clicks and drops through to the list below it.
    panltvTask->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TMainForm::buildBottomPanel()
{
    panBottom = new QWidget(this);
    panBottom->setObjectName(QStringLiteral("panBottom"));
    panBottom->setFixedHeight(77);
    auto* row = new QHBoxLayout(panBottom);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    panBottomCenter = new QWidget(panBottom);
    panBottomCenter->setObjectName(QStringLiteral("panBottomCenter"));
    panBottomCenter->setFixedSize(607, 77);
    auto* labProfile = makeLabel(panBottomCenter, "labProfile", QStringLiteral("Profile:"), 38, 14);
    cmbProfile = new QComboBox(panBottomCenter);
    cmbProfile->setObjectName(QStringLiteral("cmbProfile"));
    cmbProfile->setEditable(false);
    cmbProfile->setGeometry(100, 10, 380, 24);
    labProfile->setBuddy(cmbProfile);
    bbtnSetting = new QPushButton(QStringLiteral("&Setting"), panBottomCenter);
    bbtnSetting->setObjectName(QStringLiteral("bbtnSetting"));
    bbtnSetting->setGeometry(488, 9, 114, 26);

    auto* labOutput =
        makeLabel(panBottomCenter, "labOutputFile", QStringLiteral("Output File:"), 20, 48);
    edtOutputFile = new QLineEdit(panBottomCenter);
    edtOutputFile->setObjectName(QStringLiteral("edtOutputFile"));
    edtOutputFile->setGeometry(100, 44, 380, 24);
    labOutput->setBuddy(edtOutputFile);
    bbtnBrowser = new QPushButton(QStringLiteral("&Browser"), panBottomCenter);
    bbtnBrowser->setObjectName(QStringLiteral("bbtnBrowser"));
    bbtnBrowser->setGeometry(488, 43, 60, 26);
    bbtnOpen = new QPushButton(QStringLiteral("&Open"), panBottomCenter);
    bbtnOpen->setObjectName(QStringLiteral("bbtnOpen"));
    bbtnOpen->setGeometry(550, 43, 52, 26);
    row->addWidget(panBottomCenter);

    panBottomLeft = new QWidget(panBottom);
    panBottomLeft->setObjectName(QStringLiteral("panBottomLeft"));
    panBottomLeft->setFixedSize(607, 77);
    buildProgressPanel(panBottomLeft);
    row->addWidget(panBottomLeft);

    row->addStretch(1);

    imgLogo = new QLabel(panBottom);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setFixedSize(178, 77);
    imgLogo->setAlignment(Qt::AlignCenter);
    imgLogo->setCursor(Qt::PointingHandCursor);
    imgLogo->setPixmap(renderPicture(QStringLiteral("logo"), QSize(178, 77), devicePixelRatioF()));
    imgLogo->installEventFilter(this);
    row->addWidget(imgLogo);
}

void TMainForm::buildProgressPanel(QWidget* parent)
{
    // The panel keeps its designed order and proportions (title and file, then the two times
    // on the first line; a bar with its label on each of the next two), laid out in a grid so
    // that the captions fit whatever font the desktop uses.
    auto* grid = new QGridLayout(parent);
    grid->setContentsMargins(11, 6, 12, 6);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    auto caption = [parent](const char* name, const QString& text) {
        auto* label = new QLabel(text, parent);
        label->setObjectName(QLatin1String(name));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return label;
    };
    auto bar = [parent](const char* name) {
        auto* progress = new QProgressBar(parent);
        progress->setObjectName(QLatin1String(name));
        progress->setRange(0, 100);
        progress->setValue(0);
        progress->setTextVisible(false);
        progress->setFixedHeight(17);
        return progress;
    };

    labProcessTitle = caption("labProcessTitle", QStringLiteral("Converting (Prepare):"));
    labConvertingFile = new ElidingLabel(QStringLiteral("No File"), parent);
    labConvertingFile->setObjectName(QStringLiteral("labConvertingFile"));
    // A long name is shortened with "…" rather than widening the panel; the job puts the
    // whole name in the tool tip.
    labConvertingFile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    labConvertingFile->setMinimumWidth(60);
    labElapsed = new QLabel(QStringLiteral("00:00:00"), parent);
    labElapsed->setObjectName(QStringLiteral("labElapsed"));
    labRemaining = new QLabel(QStringLiteral("00:00:00"), parent);
    labRemaining->setObjectName(QStringLiteral("labRemaining"));

    auto* times = new QHBoxLayout;
    times->setSpacing(6);
    times->addWidget(labConvertingFile, 1);
    times->addWidget(caption("label5", QStringLiteral("Time Elapsed:")));
    times->addWidget(labElapsed);
    times->addSpacing(10);
    times->addWidget(caption("label6", QStringLiteral("Time Remaining:")));
    times->addWidget(labRemaining);
    grid->addWidget(labProcessTitle, 0, 0);
    grid->addLayout(times, 0, 1, 1, 2);

    pgbCurrent = bar("pgbCurrent");
    labCurProgress = new QLabel(QStringLiteral("0%"), parent);
    labCurProgress->setObjectName(QStringLiteral("labCurProgress"));
    grid->addWidget(caption("label7", QStringLiteral("Current Progress:")), 1, 0);
    grid->addWidget(pgbCurrent, 1, 1);
    grid->addWidget(labCurProgress, 1, 2);

    pgbTotal = bar("pgbTotal");
    labTotalProgress = new QLabel(QStringLiteral("0%"), parent);
    labTotalProgress->setObjectName(QStringLiteral("labTotalProgress"));
    grid->addWidget(caption("label8", QStringLiteral("Total Progress:")), 2, 0);
    grid->addWidget(pgbTotal, 2, 1);
    grid->addWidget(labTotalProgress, 2, 2);
    grid->setColumnStretch(1, 1);

    const int percentWidth =
        labCurProgress->fontMetrics().horizontalAdvance(QStringLiteral("100%"));
    for (QLabel* label : {labCurProgress, labTotalProgress})
        label->setMinimumWidth(percentWidth + 4);
    const int timeWidth = labElapsed->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00"));
    for (QLabel* label : {labElapsed, labRemaining})
        label->setMinimumWidth(timeWidth + 4);
}

void TMainForm::connectHandlers()
{
    auto on = [this](QToolButton* button, void (TMainForm::*handler)()) {
        connect(button, &QToolButton::clicked, this,
                [this, handler] { handle([&] { (this->*handler)(); }); });
    };
    on(tbtnAddFile, &TMainForm::tbtnAddFileClick);
    on(tbtnAddDir, &TMainForm::tbtnAddDirClick);
    on(tbtnUp, &TMainForm::tbtnUpClick);
    on(tbtnDown, &TMainForm::tbtnDownClick);
    on(tbtnRemove, &TMainForm::tbtnRemoveClick);
    on(tbtnClear, &TMainForm::tbtnClearClick);
    on(tbtnStart, &TMainForm::tbtnStartClick);
    on(tbtnStop, &TMainForm::tbtnStopClick);
    on(tbtnSetting, &TMainForm::tbtnSettingClick);
    on(tbtnAbout, &TMainForm::tbtnAboutClick);
    on(tbtnHelp, &TMainForm::tbtnHelpClick);

    auto onButton = [this](QPushButton* button, void (TMainForm::*handler)()) {
        connect(button, &QPushButton::clicked, this,
                [this, handler] { handle([&] { (this->*handler)(); }); });
    };
    onButton(bbtnSetting, &TMainForm::bbtnSettingClick);
    // Browse opens in the output file's folder with the profile's type first: the dialog is
    // made ready just before the handler (connected after this) shows it.
    connect(bbtnBrowser, &QPushButton::clicked, this, [this] {
        SaveDialog1 = outputFileDialog(OutputTypes, edtOutputFile->text(), G.OutputExt,
                                       lastDialogFolder(G.preferences(), kOutputFileFolder));
    });
    onButton(bbtnBrowser, &TMainForm::bbtnBrowserClick);
    onButton(bbtnOpen, &TMainForm::bbtnOpenClick);

    auto onAction = [this](QAction* action, void (TMainForm::*handler)()) {
        connect(action, &QAction::triggered, this,
                [this, handler] { handle([&] { (this->*handler)(); }); });
    };
    onAction(Open1, &TMainForm::ltvTaskDblClick);
    onAction(AddFiles1, &TMainForm::tbtnAddFileClick);
    onAction(AddDirectorys1, &TMainForm::tbtnAddDirClick);
    onAction(Remove1, &TMainForm::tbtnRemoveClick);
    onAction(Clear1, &TMainForm::tbtnClearClick);

    for (const char* name : {"SortByName1", "SortByTime1", "Undo1"}) {
        QAction* action = ppmTask->findChild<QAction*>(QLatin1String(name));
        connect(action, &QAction::triggered, this, [this, action] {
            handle([&] { ppmTaskListAction(*this, action->objectName()); });
        });
    }
    // The welcome panel shows while the list is empty; the summary follows the profile.
    auto* list = TaskListView::of(ltvTask);
    connect(list, &TaskListView::rowsChanged, this, [this] { showWelcomeIfEmpty(*this); });
    connect(list, &TaskListView::rowsDropped, this, [this](int destination) {
        handle([&] { TaskListView::of(ltvTask)->dropSelectedRowsAt(destination); });
    });
    if (auto* summary = panMain->findChild<TaskSummaryLabel*>())
        connect(cmbProfile, &QComboBox::currentIndexChanged, summary, &TaskSummaryLabel::refresh);

    connect(ltvTask, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // While a job runs the list can be read but not edited: no menu.
        if (TaskListView::of(ltvTask)->isReadOnly())
            return;
        handle([&] { ppmTaskPopup(); });
        ppmTask->popup(ltvTask->viewport()->mapToGlobal(pos));
    });
    connect(cmbProfile, &QComboBox::activated, this,
            [this] { handle([&] { cmbProfileChange(); }); });
    connect(timerTime, &QTimer::timeout, this, [this] { handle([&] { timerTimeTimer(); }); });
    // While a profile that joins without re-encoding is chosen, a line says whether the listed
    // videos can be joined so.
    attachCopyVerdictLine(*this);
}

void TMainForm::connectKeys()
{
    // Keys of the whole window; each clicks its button, so a key does nothing while its button
    // is disabled (Start with fewer rows than a job needs, Stop while no job runs, everything
    // while a dialog holds the window).
    auto key = [this](const QKeySequence& sequence, QToolButton* button) {
        auto* shortcut = new QShortcut(sequence, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, button, &QToolButton::click);
    };
    key(QKeySequence(Qt::Key_F1), tbtnHelp);
    key(QKeySequence(Qt::CTRL | Qt::Key_O), tbtnAddFile);
    key(QKeySequence(Qt::Key_Insert), tbtnAddFile);
    key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), tbtnAddDir);
    key(QKeySequence(Qt::Key_F5), tbtnStart);
    key(QKeySequence(Qt::CTRL | Qt::Key_Return), tbtnStart);
    key(QKeySequence(Qt::CTRL | Qt::Key_Enter), tbtnStart);
    key(QKeySequence(Qt::Key_Escape), tbtnStop);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ltvTask) {
        if (event->type() == QEvent::Resize)
            fitWelcomePanel();
        else if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            handle([&] { ltvTaskKeyDown(key->key(), key->modifiers()); });
        }
    } else if (watched == ltvTask->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        handle([&] { ltvTaskDblClick(); });
    } else if (watched == ltvTask->viewport() && event->type() == QEvent::Resize) {
        // The columns follow the room they are shown in, scroll bar or not.
        handle([&] { ltvTaskResize(); });
    } else if (watched == imgLogo && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            handle([&] { imgLogoClick(); });
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::FormCreate(const QStringList& args)
{
    // 1-2: the program folder and the encoder beside it.
    G.ProgramDir = AddTrailingBackslash(G.ProgramDir);
    FEncoderPath = G.ProgramDir + QStringLiteral("asapi.dll");

    // 3: header colour and the welcome panel's width.
    ltvTask->header()->setStyleSheet(
        QStringLiteral("QHeaderView::section { background-color: rgb(243, 243, 243); }"));
    panltvTask->resize(768, panltvTask->height());

    // 4: the version text.
    G.VersionText =
        G.preferences().readString(iniMain(), QStringLiteral("Version"), QStringLiteral("2.0"));

    // 5-6: name, help file and captions.
    G.ProductName = QStringLiteral("Plaitwell");
    FHelpFile = G.ProgramDir + QStringLiteral("Plaitdoc.chm");
    QCoreApplication::setApplicationName(G.ProductName);
    setWindowTitle(G.ProductName + QStringLiteral(" V") + G.VersionText);
    QApplication::setWindowIcon(applicationIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("plaitwell"));
    labProgramName->setText(G.ProductName);
    labProgramNameShadow->setText(G.ProductName);
    imgLogo->setAccessibleName(G.ProductName);

    // 7: the output types and the save dialog's filter.
    OutputTypes = {QStringLiteral(".avi"), QStringLiteral(".mpg"), QStringLiteral(".mp4"),
                   QStringLiteral(".wmv"), QStringLiteral(".mov"), QStringLiteral(".vob"),
                   QStringLiteral(".asf"), QStringLiteral(".flv"), QStringLiteral(".mkv")};
    SaveDialog1.filter = outputDialogFilter(OutputTypes);

    // 8: input extensions and the open dialog's filter.
    BuildInputExtensions();

    // 9: the profile list.
    FillProfileList();

    // 10-11: the command line, then the list buttons.
    TakeCommandLine(args);
    enableListButtonsIfRows();

    // 12: accept files and folders dropped from a file manager.
    setAcceptDrops(true);

    // 13-14: the bottom panels and the column widths.
    panBottomCenter->setFixedWidth(607);
    panBottomLeft->setFixedWidth(607);
    panBottomLeft->hide();
    ltvTask->setColumnWidth(0, 350);
    ltvTask->setColumnWidth(1, 90);
    ltvTask->setColumnWidth(2, 80);
    ltvTask->setColumnWidth(3, 150);

    // The desktop hears of every job: notification, sleep inhibition, title and launcher.
    attachDesktopServices(*this);
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!FShown) {
        FShown = true;
        handle([&] { FormShow(); });
    }
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // A dialog holds the window: the window manager's close button does not end the program
    // under it (and drop its edits); the dialog comes to the front instead.
    if (QWidget* dialog = shownDialog(); dialog && !closingOnSignal()) {
        event->ignore();
        dialog->raise();
        dialog->activateWindow();
        return;
    }
    if (FJob && FJob->isRunning()) {
        // No is the default: Enter keeps the job running.
        const MsgAnswer answer =
            P.question(this, QStringLiteral("A job is running. Do you want to stop it and exit?"),
                       QStringLiteral("Exit"), MsgAnswer::No);
        // A termination signal served while the question was open answers it as well.
        if (answer != MsgAnswer::Yes && !closingOnSignal()) {
            event->ignore();
            return;
        }
        // The running stage sees the close when its run has ended, deletes the temporary
        // files and unwinds without a message; the program stays until it has.
        if (FJob->isRunning())
            FJob->closeWindow(JobEnd::ClosedByUser);
    }
    handle([&] { SaveMainPreferences(); });
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        hideDialogs(); // the dialogs are separate windows; they go with the main window
}

QWidget* TMainForm::shownDialog() const
{
    for (QWidget* window : {static_cast<QWidget*>(AboutForm), static_cast<QWidget*>(opSettingForm),
                            static_cast<QWidget*>(SettingForm)}) {
        if (window && window->isVisible())
            return window;
    }
    return nullptr;
}

void TMainForm::hideDialogs()
{
    for (QWidget* window : {static_cast<QWidget*>(AboutForm), static_cast<QWidget*>(opSettingForm),
                            static_cast<QWidget*>(SettingForm)}) {
        if (window)
            window->hide();
    }
}

bool TMainForm::closingOnSignal() const
{
    return FJob && FJob->closeRequest() == JobEnd::ClosedBySignal;
}

void TMainForm::closeOnSignal()
{
    // The window closes as if the user had agreed to stop the job; the dialogs go with it.
    const bool unwinding = FJob && !FJob->hasFinished() && FJob->state() != JobState::Idle;
    if (FJob && !FJob->hasFinished())
        FJob->closeWindow(JobEnd::ClosedBySignal);
    hideDialogs();
    close();
    // A message box or dialog still open runs a loop of its own that would wait for an answer
    // nobody gives; ending the application's loops ends it too. A running job unwinds first
    // (its stage sees the close, the encoder stops, the job's folder goes), from whichever
    // loop runs meanwhile.
    if (unwinding)
        connect(
            FJob.get(), &Job::finished, this, [] { QCoreApplication::exit(0); },
            Qt::QueuedConnection);
    else
        QCoreApplication::exit(0);
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event)
{
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    event->acceptProposedAction();
    if (!paths.isEmpty())
        handle([&] { WMDropFiles(paths); });
}

void TMainForm::FormShow()
{
    LoadMainPreferences();
}

void TMainForm::LoadMainPreferences()
{
    IniFile ini = G.preferences();
    if (cmbProfile->count() > 0) {
        const int index = ini.readInteger(iniMain(), QStringLiteral("Profile"), 0);
        // An index outside the list leaves no profile selected.
        cmbProfile->setCurrentIndex(index >= 0 && index < cmbProfile->count() ? index : -1);
        cmbProfileChange();
    }
    // Without a stored output file (a first start) the job still has somewhere to go.
    const QString output = ini.readString(iniMain(), QStringLiteral("Output File"), QString());
    edtOutputFile->setText(output.isEmpty() ? defaultOutputFile(G.OutputExt) : output);
}

void TMainForm::SaveMainPreferences()
{
    IniFile ini = G.preferences();
    ini.writeInteger(iniMain(), QStringLiteral("Profile"), cmbProfile->currentIndex());
    // A name the preferences cannot hold (a line break in it) is not kept.
    if (isStorableIniValue(edtOutputFile->text()))
        ini.writeString(iniMain(), QStringLiteral("Output File"), edtOutputFile->text());
    saveWindowPlace(*this, ini);
    const QString outputFolder = ExtractFilePath(edtOutputFile->text());
    if (!outputFolder.isEmpty() && QFileInfo(outputFolder).isDir())
        rememberDialogFolder(ini, kOutputFileFolder, outputFolder);
}

void TMainForm::tbtnHelpClick()
{
    openHelp();
}

QString TMainForm::helpIndexFile() const
{
    return G.ProgramDir + QStringLiteral("Plaitdoc/index.html");
}

void TMainForm::openHelp()
{
    // Most Linux desktops have no program for CHM files; the same topics lie beside the
    // program as HTML pages, shown then in a help window of the program's own.
    if (P.shellOpen(FHelpFile))
        return;
    if (QFileInfo(helpIndexFile()).isFile()) {
        HelpWindow::showHelp(this, P, helpIndexFile());
        return;
    }
    P.messageBox(this,
                 QStringLiteral("The help (%1) is missing. Please re-install %2.")
                     .arg(QDir::toNativeSeparators(helpIndexFile()), G.ProductName),
                 QStringLiteral("Help"), MsgIcon::Information, MsgButtons::Ok);
}

bool TMainForm::openWithShell(const QString& path)
{
    // The desktop is given whole paths only: a relative one would be read as a web address.
    const QString target = QFileInfo(path).isRelative() ? absoluteCleanPath(path) : path;
    if (P.shellOpen(target))
        return true;
    const QString shown = QDir::toNativeSeparators(target);
    const QString text =
        QFileInfo::exists(target)
            ? QStringLiteral("No program could open \"%1\". Please install one for this kind of "
                             "file.")
                  .arg(shown)
            : QStringLiteral("\"%1\" could not be opened because it does not exist.").arg(shown);
    P.messageBox(this, text, QStringLiteral("Cannot Open"), MsgIcon::Information, MsgButtons::Ok);
    return false;
}

QString TMainForm::logoAddress() const
{
    // The address is fixed at build time; without one the logo opens the help.
    const QString address = QStringLiteral(PLAITWELL_LOGO_URL);
    return address.isEmpty() ? FHelpFile : address;
}

void TMainForm::imgLogoClick()
{
    if (QStringLiteral(PLAITWELL_LOGO_URL).isEmpty()) {
        openHelp();
        return;
    }
    if (!P.shellOpen(logoAddress())) {
        P.messageBox(this,
                     QStringLiteral("No web browser could open \"%1\". Please install one.")
                         .arg(logoAddress()),
                     QStringLiteral("Cannot Open"), MsgIcon::Information, MsgButtons::Ok);
    }
}

void TMainForm::tbtnAboutClick()
{
    AboutForm->show();
}

void TMainForm::tbtnSettingClick()
{
    SettingForm->show();
}

void TMainForm::bbtnSettingClick()
{
    opSettingForm->show();
}
