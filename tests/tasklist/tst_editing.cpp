// Editing the task list: moving the selected rows up and down with the selection carried along,
// removing and clearing (buttons, popup items, Backspace and Delete), the popup menu's enabling,
// and opening the first selected input with the shell.
#include "ScriptedPlatform.h"
#include "TestProgramDir.h"
#include "app/Main.h"
#include "app/StartUp.h"
#include "tasklist/RowMoves.h"
#include "tasklist/TaskListUndo.h"
#include "tasklist/TaskListView.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

namespace {

// A main window on a program folder of its own, shown, with an empty list.
struct Session
{
    // Members are initialised in declaration order: platform and dir must come before program,
    // which takes both, and w refers to program's window.
    ScriptedPlatform platform;
    TestProgramDir dir;
    Program program{dir.path(), {}, platform};
    TMainForm& w = *program.MainForm;

    // Shown so that focus, the popup menu and item rectangles behave as they do on screen.
    Session() { program.show(); }
};

// A row whose every text names its letter, so that a row's whole data can be followed.
ltvItemData rowOf(QChar letter)
{
    // The letter's offset from 'A': 'C' gives 2.
    const int n = letter.unicode() - 'A';
    ltvItemData row;
    // A made-up path: rows made here are never probed.
    row.InputFile = QStringLiteral("/videos/%1 clip.mp4").arg(letter);
    // Every %1 takes the same digit: for 'C' this gives "00:02:12.2"; from 'K' on the digit starts
    // again at 0.
    row.LengthText = QStringLiteral("00:0%1:1%1.%1").arg(n % 10);
    // Each letter gets its own size: 'C' gives "322x242".
    row.SizeText = QStringLiteral("%1x%2").arg(320 + n).arg(240 + n);
    row.Status = QStringLiteral("Status %1").arg(letter);
    row.BaseName = QString(letter);
    row.Reserved4 = QStringLiteral("%1-4").arg(letter);
    // For 'C' this gives "00:00:02".
    row.Reserved5 = QStringLiteral("00:00:0%1").arg(n % 10);
    row.Reserved6 = QStringLiteral("%1-6").arg(letter);
    row.Reserved7 = QStringLiteral("%1-7").arg(letter);
    row.Reserved8 = QStringLiteral("%1-8").arg(letter);
    row.Reserved9 = QStringLiteral("%1-9").arg(letter);
    return row;
}

// One row per letter, then the buttons enabled as after an add.
void fill(TMainForm& w, const QString& letters)
{
    for (QChar letter : letters)
        w.SetTaskRow(w.appendEmptyRow(), rfAll, rowOf(letter));
    // With no letters no row exists and the buttons stay off, as the empty-list cases expect.
    w.enableListButtonsIfRows();
}

// Selects the rows marked '*' in marks ("-*-*"), one after the other.
void select(TMainForm& w, const QString& marks)
{
    for (int p = 0; p < marks.size(); ++p) {
        // Only adds to the selection and clears nothing; marks must not be longer than the list,
        // or topLevelItem returns no item.
        if (marks[p] == QLatin1Char('*'))
            w.ltvTask->topLevelItem(p)->setSelected(true);
    }
}

// The rows' letters in list order.
QString order(const TMainForm& w)
{
    QString letters;
    for (int p = 0; p < w.rowCount(); ++p) {
        ltvItemData row;
        // Reads only the base name, which rowOf sets to the letter.
        w.GetTaskRow(p, rfBaseName, row);
        letters += row.BaseName;
    }
    return letters;
}

// The selection as marks, '*' for a selected row.
QString selection(const TMainForm& w)
{
    QString marks;
    for (int p = 0; p < w.rowCount(); ++p)
        marks += w.ltvTask->topLevelItem(p)->isSelected() ? QLatin1Char('*') : QLatin1Char('-');
    return marks;
}

// Every row holds the whole data of the row its letter names.
void verifyWholeRows(const TMainForm& w, const QString& letters)
{
    // The count is checked first so a missing or extra row fails before any field is compared.
    QCOMPARE(w.rowCount(), letters.size());
    for (int p = 0; p < letters.size(); ++p) {
        ltvItemData got;
        w.GetTaskRow(p, rfAll, got);
        const ltvItemData want = rowOf(letters[p]);
        QCOMPARE(got.InputFile, want.InputFile);
        QCOMPARE(got.LengthText, want.LengthText);
        QCOMPARE(got.SizeText, want.SizeText);
        QCOMPARE(got.Status, want.Status);
        QCOMPARE(got.BaseName, want.BaseName);
        QCOMPARE(got.Reserved4, want.Reserved4);
        QCOMPARE(got.Reserved5, want.Reserved5);
        QCOMPARE(got.Reserved6, want.Reserved6);
        QCOMPARE(got.Reserved7, want.Reserved7);
        QCOMPARE(got.Reserved8, want.Reserved8);
        QCOMPARE(got.Reserved9, want.Reserved9);
        // rowOf sets no Duration; the window derives it from the length text, so the expected
        // value is the same conversion.
        QCOMPARE(got.Duration, w.TimeTextToSeconds(want.LengthText));
    }
}

QList<QToolButton*> listButtons(const TMainForm& w)
{
    return {w.tbtnUp, w.tbtnDown, w.tbtnRemove, w.tbtnClear, w.tbtnStart};
}

void verifyListButtons(const TMainForm& w, bool enabled)
{
    for (QToolButton* button : listButtons(w))
        QVERIFY2(button->isEnabled() == enabled, qPrintable(button->objectName()));
}

// Right-clicks the list as the user would: the popup handler runs and the menu opens.
void openPopup(TMainForm& w)
{
    // Context-menu events go to the viewport, where the view receives them.
    QWidget* viewport = w.ltvTask->viewport();
    const QPoint pos(10, 10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, viewport->mapToGlobal(pos));
    QCoreApplication::sendEvent(viewport, &event);
    // QTRY_VERIFY runs the event loop until the menu shows or the default timeout ends.
    QTRY_VERIFY(w.ppmTask->isVisible());
}

void closePopup(TMainForm& w)
{
    // Hiding closes the menu without choosing an item.
    w.ppmTask->hide();
}

// One move: rows and selection before ('*' marks a selected row), rows and selection after.
void moveCase(const char* name, bool up, const char* rows, const char* selected,
              const char* rowsAfter, const char* selectedAfter)
{
    // Columns in the order addMoveCases declares them.
    QTest::newRow(name) << up << QString::fromLatin1(rows) << QString::fromLatin1(selected)
                        << QString::fromLatin1(rowsAfter) << QString::fromLatin1(selectedAfter);
}

// The moves of the selection, for the rule and for the window alike.
void addMoveCases()
{
    QTest::addColumn<bool>("up");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("rowsAfter");
    QTest::addColumn<QString>("selectedAfter");

    const bool up = true;
    const bool down = false;
    // clang-format off
    moveCase("up: block in the middle",               up,   "ABCD",   "-**-",   "BCAD",   "**--");
    moveCase("down: block in the middle",             down, "ABCD",   "-**-",   "ADBC",   "--**");
    // A block touching the top loses its first row from the selection; the rest passes it: B goes
    // above A and only B stays selected.
    moveCase("up: first two, the first one drops",    up,   "ABC",    "**-",    "BAC",    "*--");
    moveCase("down: last two, the last one drops",    down, "ABC",    "-**",    "ACB",    "--*");
    // A lone selected first row neither moves nor loses its selection.
    moveCase("up: only the first row",                up,   "ABC",    "*--",    "ABC",    "*--");
    moveCase("down: only the last row",               down, "ABC",    "--*",    "ABC",    "--*");
    moveCase("up: nothing selected",                  up,   "ABC",    "---",    "ABC",    "---");
    moveCase("down: nothing selected",                down, "ABC",    "---",    "ABC",    "---");
    moveCase("up: one row in the middle",             up,   "ABC",    "-*-",    "BAC",    "*--");
    moveCase("down: one row in the middle",           down, "ABC",    "-*-",    "ACB",    "--*");
    moveCase("up: every other row",                   up,   "ABCDEF", "-*-*-*", "BADCFE", "*-*-*-");
    moveCase("down: every other row",                 down, "ABCDEF", "*-*-*-", "BADCFE", "-*-*-*");
    // The block B, C, D passes A and the lone F passes E, each block moving on its own.
    moveCase("up: block of three and a lone row",     up,   "ABCDEF", "-***-*", "BCDAFE", "***-*-");
    moveCase("down: lone row and a block of three",   down, "ABCDEF", "*-***-", "BAFCDE", "-*-***");
    // The whole list shows the same rule: A drops from the selection and B and C each move up one.
    moveCase("up: whole list",                        up,   "ABC",    "***",    "BCA",    "**-");
    moveCase("down: whole list",                      down, "ABC",    "***",    "CAB",    "-**");
    moveCase("up: single row",                        up,   "A",      "*",      "A",      "*");
    moveCase("down: single row",                      down, "A",      "*",      "A",      "*");
    moveCase("up: empty list",                        up,   "",       "",       "",       "");
    moveCase("down: empty list",                      down, "",       "",       "",       "");
    // clang-format on
}

// Where the focus mark goes when rows ABCDE lose the selected ones.
void addFocusCases()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("currentAfter");

    // Removing B and D from ABCDE; the current row A at 0 keeps its index.
    QTest::newRow("kept row above") << "-*-*-" << 0 << 0;
    // E keeps the mark and moves from 4 to 2, as two rows above it go.
    QTest::newRow("kept row below") << "-*-*-" << 4 << 2;
    QTest::newRow("kept row between") << "-*-*-" << 2 << 1;
    QTest::newRow("removed: the row above") << "-*-*-" << 1 << 0;
    QTest::newRow("removed, lower: the row above") << "-*-*-" << 3 << 1;
    // C goes with B in one block, so the mark goes to A above the block.
    QTest::newRow("removed in a block: the row above it") << "-**--" << 2 << 0;
    QTest::newRow("removed at the end: the row above") << "---**" << 4 << 2;
    QTest::newRow("removed at the end, more above") << "-*-**" << 3 << 1;
    // With nothing left above, the mark goes to C, the first kept row, now row 0.
    QTest::newRow("removed at the top: the row below") << "**---" << 1 << 0;
    // No row is left, so there is no current row (-1).
    QTest::newRow("every row removed") << "*****" << 2 << -1;
    QTest::newRow("no focus row") << "-*---" << -1 << -1;
}

QList<bool> flags(const QString& marks)
{
    QList<bool> result;
    for (QChar mark : marks)
        result << (mark == QLatin1Char('*'));
    return result;
}

QString marks(const QList<bool>& flags)
{
    QString result;
    for (bool flag : flags)
        result += flag ? QLatin1Char('*') : QLatin1Char('-');
    return result;
}

enum class Way
{
    Button,
    Popup,
    Key
};

} // namespace

// Needed so QTest data columns can hold a Way.
Q_DECLARE_METATYPE(Way)

class tst_Editing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void moveRule_data() { addMoveCases(); }
    void moveRule();
    void move_data() { addMoveCases(); }
    void move();
    void remove_data();
    void remove();
    void focusRule_data() { addFocusCases(); }
    void focusRule();
    void removeKeepsFocusMark_data() { addFocusCases(); }
    void removeKeepsFocusMark();
    void clear_data();
    void clear();
    void otherKeysChangeNoRow();
    void popupEnabling_data();
    void popupEnabling();
    void openOpensFirstSelectedRow();
    void doubleClickOpensRow();
    void openWithoutSelectionOpensNothing();
    void undoEachEdit_data();
    void undoEachEdit();
    void undoSeveralSteps();
    void undoFromPopup();
    void dropPlaces_data();
    void dropPlaces();
    void welcomeFollowsEmptyList();
    void readOnlyWhileLocked();
};

// The plan alone: applying its exchanges in order gives the new order.
void tst_Editing::moveRule()
{
    QFETCH(bool, up);
    QFETCH(QString, rows);
    QFETCH(QString, selected);
    QFETCH(QString, rowsAfter);
    QFETCH(QString, selectedAfter);

    // The plan holds row indexes p, each meaning an exchange of rows p and p+1, and the new
    // selection flags.
    const RowMovePlan plan = up ? planMoveUp(flags(selected)) : planMoveDown(flags(selected));
    for (int p : plan.swaps) {
        // Each exchange must lie inside the list, including the case of the empty list.
        QVERIFY(p >= 0 && p + 1 < rows.size());
        std::swap(rows[p], rows[p + 1]);
    }
    QCOMPARE(rows, rowsAfter);
    QCOMPARE(marks(plan.selection), selectedAfter);
}

// In the window: the whole rows move, the selection goes with them, the focus mark and the
// buttons stay.
void tst_Editing::move()
{
    QFETCH(bool, up);
    QFETCH(QString, rows);
    QFETCH(QString, selected);
    QFETCH(QString, rowsAfter);
    QFETCH(QString, selectedAfter);

    Session s;
    fill(s.w, rows);
    // Row 1 when there are two rows or more, row 0 for one row, and -1 for an empty list, where no
    // current row is set.
    const int current = rows.size() > 1 ? 1 : rows.size() - 1;
    if (current >= 0) {
        // NoUpdate moves the focus mark without touching the selection.
        s.w.ltvTask->selectionModel()->setCurrentIndex(s.w.ltvTask->model()->index(current, 0),
                                                       QItemSelectionModel::NoUpdate);
    }
    select(s.w, selected);
    QCOMPARE(selection(s.w), selected);

    QTest::mouseClick(up ? s.w.tbtnUp : s.w.tbtnDown, Qt::LeftButton);
    QCOMPARE(order(s.w), rowsAfter);
    QCOMPARE(selection(s.w), selectedAfter);
    verifyWholeRows(s.w, rowsAfter);
    // The focus mark keeps its index although the rows under it moved.
    QCOMPARE(s.w.ltvTask->currentIndex().row(), current);
    verifyListButtons(s.w, !rows.isEmpty());
    // A move asks nothing and opens nothing.
    QVERIFY(s.platform.calls.isEmpty());
}

void tst_Editing::remove_data()
{
    QTest::addColumn<Way>("way");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("buttonsBefore");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("rowsAfter");
    QTest::addColumn<bool>("buttonsAfter");

    auto add = [](const char* name, Way way, int modifiers, bool buttonsBefore, const char* rows,
                  const char* selected, const char* rowsAfter, bool buttonsAfter) {
        QTest::newRow(name) << way << modifiers << buttonsBefore << QString::fromLatin1(rows)
                            << QString::fromLatin1(selected) << QString::fromLatin1(rowsAfter)
                            << buttonsAfter;
    };
    // Modifiers are kept as int in the data and turned back into Qt::KeyboardModifiers at the key
    // click.
    const int none = Qt::NoModifier;
    const int shift = Qt::ShiftModifier;
    const int ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
    // clang-format off
    add("Delete, three of five",       Way::Key,    none,    true,  "ABCDE", "*-**-", "BE",  true);
    add("button, one row",             Way::Button, none,    true,  "ABC",   "-*-",   "AC",  true);
    add("button, every row",           Way::Button, none,    true,  "ABC",   "***",   "",    false);
    add("button, nothing selected",    Way::Button, none,    true,  "ABC",   "---",   "ABC", true);
    add("popup, two rows",             Way::Popup,  none,    true,  "ABCD",  "-*-*",  "AC",  true);
    add("popup, every row",            Way::Popup,  none,    true,  "AB",    "**",    "",    false);
    // Delete with Shift or Ctrl+Alt removes the same way as plain Delete.
    add("Shift+Delete",                Way::Key,    shift,   true,  "ABCD",  "**--",  "CD",  true);
    add("Ctrl+Alt+Delete, every row",  Way::Key,    ctrlAlt, true,  "AB",    "**",    "",    false);
    // The key removes even with the buttons off, and it does not switch them on although B is
    // left.
    add("Delete, buttons disabled",    Way::Key,    none,    false, "ABC",   "*-*",   "B",   false);
    add("Delete, buttons disabled, every row",
                                       Way::Key,    none,    false, "ABC",   "***",   "",    false);
    add("Delete on an empty list",     Way::Key,    none,    false, "",      "",      "",    false);
    // clang-format on
}

void tst_Editing::remove()
{
    QFETCH(Way, way);
    QFETCH(int, modifiers);
    QFETCH(bool, buttonsBefore);
    QFETCH(QString, rows);
    QFETCH(QString, selected);
    QFETCH(QString, rowsAfter);
    QFETCH(bool, buttonsAfter);

    Session s;
    fill(s.w, rows);
    // The buttons are set by hand so the case decides their starting state instead of fill.
    for (QToolButton* button : listButtons(s.w))
        button->setEnabled(buttonsBefore);
    select(s.w, selected);

    switch (way) {
    case Way::Button:
        QTest::mouseClick(s.w.tbtnRemove, Qt::LeftButton);
        break;
    case Way::Popup:
        openPopup(s.w);
        s.w.Remove1->trigger();
        closePopup(s.w);
        break;
    case Way::Key:
        QTest::keyClick(s.w.ltvTask, Qt::Key_Delete, Qt::KeyboardModifiers(modifiers));
        break;
    }
    verifyWholeRows(s.w, rowsAfter);
    // After removal no row is selected.
    QCOMPARE(selection(s.w), QString(rowsAfter.size(), QLatin1Char('-')));
    verifyListButtons(s.w, buttonsAfter);
    QVERIFY(s.platform.calls.isEmpty()); // no question
}

void tst_Editing::focusRule()
{
    QFETCH(QString, selected);
    QFETCH(int, current);
    QFETCH(int, currentAfter);
    // The pure rule alone, taking the flags and the current row and giving the new current row.
    QCOMPARE(focusAfterRemoval(flags(selected), current), currentAfter);
}

// The focus mark stays on its row; when its row goes, it goes to the row left just above it, or
// to the first row left below when none is left above.
void tst_Editing::removeKeepsFocusMark()
{
    QFETCH(QString, selected);
    QFETCH(int, current);
    QFETCH(int, currentAfter);

    Session s;
    fill(s.w, QStringLiteral("ABCDE"));
    // Set without touching the selection, as in move().
    s.w.ltvTask->selectionModel()->setCurrentIndex(s.w.ltvTask->model()->index(current, 0),
                                                   QItemSelectionModel::NoUpdate);
    select(s.w, selected);
    QTest::mouseClick(s.w.tbtnRemove, Qt::LeftButton);
    QCOMPARE(s.w.ltvTask->currentIndex().row(), currentAfter);
}

void tst_Editing::clear_data()
{
    QTest::addColumn<Way>("way");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("buttonsBefore");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("selected");

    auto add = [](const char* name, Way way, int modifiers, bool buttonsBefore, const char* rows,
                  const char* selected) {
        QTest::newRow(name) << way << modifiers << buttonsBefore << QString::fromLatin1(rows)
                            << QString::fromLatin1(selected);
    };
    const int none = Qt::NoModifier;
    const int ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    // clang-format off
    add("button",                         Way::Button, none,      true,  "ABCD",  "-*--");
    add("button, nothing selected",       Way::Button, none,      true,  "ABCD",  "----");
    add("button, single row",             Way::Button, none,      true,  "A",     "-");
    add("popup",                          Way::Popup,  none,      true,  "ABC",   "--*");
    // Backspace clears like the button, with or without a selection or modifiers.
    add("Backspace",                      Way::Key,    none,      true,  "ABCDE", "*----");
    add("Backspace, nothing selected",    Way::Key,    none,      true,  "ABCDE", "-----");
    add("Ctrl+Shift+Backspace",           Way::Key,    ctrlShift, true,  "AB",    "--");
    // The key clears even with the buttons off.
    add("Backspace, buttons disabled",    Way::Key,    none,      false, "ABC",   "-*-");
    add("Backspace on an empty list",     Way::Key,    none,      false, "",      "");
    // clang-format on
}

void tst_Editing::clear()
{
    QFETCH(Way, way);
    QFETCH(int, modifiers);
    QFETCH(bool, buttonsBefore);
    QFETCH(QString, rows);
    QFETCH(QString, selected);

    Session s;
    fill(s.w, rows);
    for (QToolButton* button : listButtons(s.w))
        button->setEnabled(buttonsBefore);
    select(s.w, selected);

    switch (way) {
    case Way::Button:
        QTest::mouseClick(s.w.tbtnClear, Qt::LeftButton);
        break;
    case Way::Popup:
        openPopup(s.w);
        s.w.Clear1->trigger();
        closePopup(s.w);
        break;
    case Way::Key:
        QTest::keyClick(s.w.ltvTask, Qt::Key_Backspace, Qt::KeyboardModifiers(modifiers));
        break;
    }
    // Every way ends with no rows and all five buttons off.
    QCOMPARE(s.w.rowCount(), 0);
    verifyListButtons(s.w, false);
    QVERIFY(s.platform.calls.isEmpty()); // no question
}

// Keys other than Backspace and Delete leave the rows and the buttons alone.
void tst_Editing::otherKeysChangeNoRow()
{
    Session s;
    fill(s.w, QStringLiteral("ABCD"));
    select(s.w, QStringLiteral("-**-"));
    // Escape, Return, Insert, Space and a letter key, each clicked once on the list.
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Insert, Qt::Key_Space, Qt::Key_X})
        QTest::keyClick(s.w.ltvTask, key);
    verifyWholeRows(s.w, QStringLiteral("ABCD"));
    // The buttons stay as fill left them.
    verifyListButtons(s.w, true);
}

void tst_Editing::popupEnabling_data()
{
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<bool>("cleared");
    QTest::addColumn<bool>("openAndRemove");
    QTest::addColumn<bool>("clearItem");

    auto add = [](const char* name, const char* rows, const char* selected, bool cleared,
                  bool openAndRemove, bool clearItem) {
        QTest::newRow(name) << QString::fromLatin1(rows) << QString::fromLatin1(selected) << cleared
                            << openAndRemove << clearItem;
    };
    // clang-format off
    add("empty list",             "",    "",    false, false, false);
    // Open and Remove need a selection; Clear needs rows; the two Add items are always on.
    add("rows, nothing selected", "ABC", "---", false, false, true);
    add("rows, one selected",     "ABC", "--*", false, true,  true);
    add("rows, all selected",     "ABC", "***", false, true,  true);
    // Cleared before the popup opens, so the popup must read the list as it is at opening.
    add("emptied by Clear",       "ABC", "-*-", true,  false, false);
    // clang-format on
}

// Each item is first set to the opposite of what the popup must make of it.
void tst_Editing::popupEnabling()
{
    QFETCH(QString, rows);
    QFETCH(QString, selected);
    QFETCH(bool, cleared);
    QFETCH(bool, openAndRemove);
    QFETCH(bool, clearItem);

    Session s;
    fill(s.w, rows);
    select(s.w, selected);
    if (cleared)
        QTest::mouseClick(s.w.tbtnClear, Qt::LeftButton);
    // Each item starts opposite to the expected state, so a popup that leaves them unchanged
    // fails.
    s.w.Open1->setEnabled(!openAndRemove);
    s.w.Remove1->setEnabled(!openAndRemove);
    s.w.Clear1->setEnabled(!clearItem);
    // The Add items start off, so the popup must switch them on.
    s.w.AddFiles1->setEnabled(false);
    s.w.AddDirectorys1->setEnabled(false);

    openPopup(s.w);
    QCOMPARE(s.w.Open1->isEnabled(), openAndRemove);
    QCOMPARE(s.w.Remove1->isEnabled(), openAndRemove);
    QCOMPARE(s.w.Clear1->isEnabled(), clearItem);
    QVERIFY(s.w.AddFiles1->isEnabled());
    QVERIFY(s.w.AddDirectorys1->isEnabled());
    closePopup(s.w);
}

// With rows 2 and 4 selected (the 4th first), "Open" opens row 2's input; when the desktop
// cannot open it, a notice names the file.
void tst_Editing::openOpensFirstSelectedRow()
{
    Session s;
    fill(s.w, QStringLiteral("ABCDE"));
    // Row 3 is selected before row 1; "first" means the lowest row, not the first one selected.
    s.w.ltvTask->topLevelItem(3)->setSelected(true);
    s.w.ltvTask->topLevelItem(1)->setSelected(true);
    // Makes the shell open fail, so the notice path runs.
    s.platform.shellResult = false;

    openPopup(s.w);
    s.w.Open1->trigger();
    closePopup(s.w);
    QCOMPARE(s.platform.shellOpens(), QStringList{rowOf(QLatin1Char('B')).InputFile});
    // Two calls: the shell open and then the "Cannot Open" notice.
    QCOMPARE(s.platform.calls.size(), 2);
    QCOMPARE(s.platform.messageBoxes().constFirst().caption, QStringLiteral("Cannot Open"));
    QVERIFY(s.platform.messages().constFirst().contains(rowOf(QLatin1Char('B')).InputFile));
    verifyWholeRows(s.w, QStringLiteral("ABCDE"));
    // Opening changes neither the rows nor the selection.
    QCOMPARE(selection(s.w), QStringLiteral("-*-*-"));
}

// A double-click selects the row under the mouse and opens it.
void tst_Editing::doubleClickOpensRow()
{
    Session s;
    fill(s.w, QStringLiteral("ABCD"));
    select(s.w, QStringLiteral("*---"));
    QTreeWidgetItem* item = s.w.ltvTask->topLevelItem(2);
    const QPoint centre = s.w.ltvTask->visualItemRect(item).center();

    // The events of a double-click as the window system delivers them.
    QWidget* viewport = s.w.ltvTask->viewport();
    // The first click's press and release make row C the only selected row, replacing A.
    QTest::mousePress(viewport, Qt::LeftButton, {}, centre);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, centre);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, centre);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, centre);
    QCOMPARE(selection(s.w), QStringLiteral("--*-"));
    QCOMPARE(s.platform.shellOpens(), QStringList{rowOf(QLatin1Char('C')).InputFile});
}

void tst_Editing::openWithoutSelectionOpensNothing()
{
    Session s;
    // With an empty list, then with rows but no selection, neither the double-click handler nor
    // Open makes any platform call.
    s.w.ltvTaskDblClick(); // empty list
    fill(s.w, QStringLiteral("ABC"));
    s.w.ltvTaskDblClick();
    s.w.Open1->trigger();
    QVERIFY(s.platform.calls.isEmpty());
}

namespace {

enum class Edit
{
    // Each edit that the undo cases take back.
    DragToTop,
    DragToEnd,
    CtrlUp,
    CtrlDown,
    Delete,
    Backspace,
    SortByName,
};

// Drags the selected rows as the user would and drops them at `pos` in the viewport.
void dragSelectedTo(TMainForm& w, const QPoint& pos)
{
    // TaskListView::of gives the view that handles the tree's drags; the case stops if there is
    // none.
    TaskListView* list = TaskListView::of(w.ltvTask);
    QVERIFY(list);
    QWidget* viewport = list->viewport();
    // The caller owns the mime data, so the unique_ptr frees it when the helper returns.
    std::unique_ptr<QMimeData> mime(list->selectedRowsMimeData());
    QDragEnterEvent enter(pos, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    QVERIFY(enter.isAccepted());
    QDragMoveEvent move(pos, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
    // Enter, move and drop must each be accepted, as in a real drag inside the list.
    QVERIFY(move.isAccepted());
    QDropEvent drop(QPointF(pos), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);
    QVERIFY(drop.isAccepted());
}

// A point in the upper half of a row, or below the last row.
QPoint rowTop(const TMainForm& w, int row)
{
    // A point 20 px in and 2 px below a row's top, in its upper half, drops before that row.
    if (row < w.rowCount())
        return w.ltvTask->visualItemRect(w.ltvTask->topLevelItem(row)).topLeft() + QPoint(20, 2);
    // For an index past the rows, a point 10 px below the last row; the list needs at least one
    // row here.
    const QRect last = w.ltvTask->visualItemRect(w.ltvTask->topLevelItem(w.rowCount() - 1));
    return last.bottomLeft() + QPoint(20, 10);
}

void undoKey(TMainForm& w)
{
    // Ctrl+Z sent to the list, the undo key under test.
    QTest::keyClick(w.ltvTask, Qt::Key_Z, Qt::ControlModifier);
}

} // namespace

// Needed so QTest data columns can hold an Edit.
Q_DECLARE_METATYPE(Edit)

void tst_Editing::undoEachEdit_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("rowsAfter");
    QTest::addColumn<QString>("selectedAfter");
    auto add = [](const char* name, Edit edit, const char* rows, const char* selected,
                  const char* rowsAfter, const char* selectedAfter) {
        QTest::newRow(name) << edit << QString::fromLatin1(rows) << QString::fromLatin1(selected)
                            << QString::fromLatin1(rowsAfter) << QString::fromLatin1(selectedAfter);
    };
    // clang-format off
    add("drag two rows to the top", Edit::DragToTop,  "ABCDE", "-*-*-", "BDACE", "**---");
    add("drag two rows to the end", Edit::DragToEnd,  "ABCDE", "**---", "CDEAB", "---**");
    add("Ctrl+Up",                  Edit::CtrlUp,     "ABCD",  "--**",  "ACDB",  "-**-");
    add("Ctrl+Down",                Edit::CtrlDown,   "ABCD",  "**--",  "CABD",  "-**-");
    add("Delete",                   Edit::Delete,     "ABCDE", "-*-*-", "ACE",   "---");
    add("Backspace clears",         Edit::Backspace,  "ABCD",  "-*--",  "",      "");
    // D, selected at the top, ends last and keeps its selection after sorting.
    add("sort by name",             Edit::SortByName, "DBCA",  "*---",  "ABCD",  "---*");
    // clang-format on
}

// Each edit, then Ctrl+Z: the rows, their whole data and the selection are as before.
void tst_Editing::undoEachEdit()
{
    QFETCH(Edit, edit);
    QFETCH(QString, rows);
    QFETCH(QString, selected);
    QFETCH(QString, rowsAfter);
    QFETCH(QString, selectedAfter);

    Session s;
    fill(s.w, rows);
    select(s.w, selected);
    // Keyboard focus on the list, as a user's key presses would have it.
    s.w.ltvTask->setFocus();
    switch (edit) {
    case Edit::DragToTop:
        dragSelectedTo(s.w, rowTop(s.w, 0));
        break;
    case Edit::DragToEnd:
        dragSelectedTo(s.w, rowTop(s.w, s.w.rowCount()));
        break;
    case Edit::CtrlUp:
        QTest::keyClick(s.w.ltvTask, Qt::Key_Up, Qt::ControlModifier);
        break;
    case Edit::CtrlDown:
        QTest::keyClick(s.w.ltvTask, Qt::Key_Down, Qt::ControlModifier);
        break;
    case Edit::Delete:
        QTest::keyClick(s.w.ltvTask, Qt::Key_Delete);
        break;
    case Edit::Backspace:
        QTest::keyClick(s.w.ltvTask, Qt::Key_Backspace);
        break;
    case Edit::SortByName:
        openPopup(s.w);
        // Found by object name among the popup's child actions.
        s.w.ppmTask->findChild<QAction*>(QStringLiteral("SortByName1"))->trigger();
        closePopup(s.w);
        break;
    }
    verifyWholeRows(s.w, rowsAfter);
    QCOMPARE(selection(s.w), selectedAfter);

    undoKey(s.w);
    verifyWholeRows(s.w, rows);
    QCOMPARE(selection(s.w), selected);
    // Undo also brings the buttons and the hidden panel back, even after Backspace emptied the
    // list.
    verifyListButtons(s.w, true);
    QVERIFY(s.w.panltvTask->isHidden());
    // Nothing more to take back: a second Ctrl+Z changes nothing.
    undoKey(s.w);
    verifyWholeRows(s.w, rows);
    QVERIFY(s.platform.calls.isEmpty());
}

void tst_Editing::undoSeveralSteps()
{
    Session s;
    fill(s.w, QStringLiteral("ABCDEF"));
    s.w.ltvTask->setFocus();
    select(s.w, QStringLiteral("*-----"));
    QTest::keyClick(s.w.ltvTask, Qt::Key_Down, Qt::ControlModifier); // BACDEF
    QTest::keyClick(s.w.ltvTask, Qt::Key_Down, Qt::ControlModifier); // BCADEF
    s.w.ltvTask->clearSelection();
    select(s.w, QStringLiteral("---**-"));
    QTest::keyClick(s.w.ltvTask, Qt::Key_Delete); // BCAF
    // A drag with nothing selected records no undo step.
    dragSelectedTo(s.w, rowTop(s.w, 0));          // nothing selected: nothing moves
    select(s.w, QStringLiteral("---*"));
    dragSelectedTo(s.w, rowTop(s.w, 0)); // FBCA
    // Clearing is the fifth step.
    QTest::keyClick(s.w.ltvTask, Qt::Key_Backspace);
    QCOMPARE(s.w.rowCount(), 0);
    QCOMPARE(TaskListView::of(s.w.ltvTask)->undoSteps().steps(), 5);

    // The states in the order Ctrl+Z restores them, newest first.
    const QStringList back{"FBCA", "BCAF", "BCADEF", "BACDEF", "ABCDEF"};
    for (const QString& rows : back) {
        undoKey(s.w);
        verifyWholeRows(s.w, rows);
    }
    // After five undos nothing is left to take back.
    QVERIFY(!TaskListView::of(s.w.ltvTask)->undoSteps().canUndo());
}

void tst_Editing::undoFromPopup()
{
    Session s;
    fill(s.w, QStringLiteral("ABC"));
    openPopup(s.w);
    auto* undo = s.w.ppmTask->findChild<QAction*>(QStringLiteral("Undo1"));
    QVERIFY(undo);
    // A fresh list has nothing to take back, so the item is off when the popup opens.
    QVERIFY(!undo->isEnabled()); // nothing to take back yet
    closePopup(s.w);
    select(s.w, QStringLiteral("-*-"));
    QTest::mouseClick(s.w.tbtnRemove, Qt::LeftButton);
    openPopup(s.w);
    // The popup reads the undo state at opening: after one removal the item is on.
    QVERIFY(undo->isEnabled());
    undo->trigger();
    closePopup(s.w);
    verifyWholeRows(s.w, QStringLiteral("ABC"));
    // Undo brings back the selection of the removed row too.
    QCOMPARE(selection(s.w), QStringLiteral("-*-"));
}

void tst_Editing::dropPlaces_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("lowerHalf");
    QTest::addColumn<QString>("rowsAfter");
    // The upper half of C places A before C.
    QTest::newRow("upper half of a row: before it") << "*---" << 2 << false << "BACD";
    QTest::newRow("lower half of a row: after it") << "*---" << 2 << true << "BCAD";
    // A drop onto a selected row leaves the order unchanged.
    QTest::newRow("onto a selected row: stays") << "-**-" << 1 << true << "ABCD";
    // Index 4 equals the row count, so rowTop gives a point below the rows and A goes to the end.
    QTest::newRow("below the rows: the end") << "*---" << 4 << false << "BCDA";
}

void tst_Editing::dropPlaces()
{
    QFETCH(QString, selected);
    QFETCH(int, row);
    QFETCH(bool, lowerHalf);
    QFETCH(QString, rowsAfter);
    Session s;
    fill(s.w, QStringLiteral("ABCD"));
    select(s.w, selected);
    QPoint pos = rowTop(s.w, row);
    // 2 px above the row's bottom, in its lower half.
    if (lowerHalf)
        pos = s.w.ltvTask->visualItemRect(s.w.ltvTask->topLevelItem(row)).bottomLeft() +
              QPoint(20, -2);
    dragSelectedTo(s.w, pos);
    verifyWholeRows(s.w, rowsAfter);
}

void tst_Editing::welcomeFollowsEmptyList()
{
    Session s;
    QVERIFY(!s.w.panltvTask->isHidden());
    fill(s.w, QStringLiteral("AB"));
    // QTRY_VERIFY waits in the event loop, as the panel may hide only after queued events.
    QTRY_VERIFY(s.w.panltvTask->isHidden());
    select(s.w, QStringLiteral("**"));
    QTest::mouseClick(s.w.tbtnRemove, Qt::LeftButton);
    QVERIFY(!s.w.panltvTask->isHidden());
    // The panel covers exactly the list's contents area.
    QCOMPARE(s.w.panltvTask->geometry(), s.w.ltvTask->contentsRect());
    auto* hint = s.w.panltvTask->findChild<QLabel*>(QStringLiteral("labDropHint"));
    QVERIFY(hint && hint->text().contains(QStringLiteral("dropped here")));
    // Undo brings the rows back, so the panel hides and the buttons come on again.
    undoKey(s.w);
    QVERIFY(s.w.panltvTask->isHidden());
    verifyListButtons(s.w, true);
    QTest::keyClick(s.w.ltvTask, Qt::Key_Backspace);
    QVERIFY(!s.w.panltvTask->isHidden());
    verifyListButtons(s.w, false);
}

// While a job runs the list stays enabled (readable, not greyed) but takes no edit.
void tst_Editing::readOnlyWhileLocked()
{
    Session s;
    fill(s.w, QStringLiteral("ABCD"));
    select(s.w, QStringLiteral("-*--"));
    // Leaves one undo step from before the lock, used at the end.
    QTest::keyClick(s.w.ltvTask, Qt::Key_Delete); // ACD, one step to take back
    select(s.w, QStringLiteral("-*-"));
    // LockControls keeps the list enabled, so it stays readable, but makes it read-only.
    s.w.LockControls();
    QVERIFY(s.w.ltvTask->isEnabled());
    QVERIFY(TaskListView::of(s.w.ltvTask)->isReadOnly());
    for (auto [key, modifiers] :
         {std::pair{Qt::Key_Delete, Qt::NoModifier}, std::pair{Qt::Key_Backspace, Qt::NoModifier},
          std::pair{Qt::Key_Up, Qt::ControlModifier}, std::pair{Qt::Key_Z, Qt::ControlModifier}})
        QTest::keyClick(s.w.ltvTask, key, modifiers);
    // Delete, Backspace, Ctrl+Up and Ctrl+Z are all ignored while locked, undo included.
    verifyWholeRows(s.w, QStringLiteral("ACD"));

    // No drag is taken, and the popup menu does not open.
    TaskListView* list = TaskListView::of(s.w.ltvTask);
    std::unique_ptr<QMimeData> mime(list->selectedRowsMimeData());
    const QPoint top = rowTop(s.w, 0);
    QDragEnterEvent enter(top, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &enter);
    QDropEvent drop(QPointF(top), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &drop);
    verifyWholeRows(s.w, QStringLiteral("ACD"));
    QContextMenuEvent menu(QContextMenuEvent::Mouse, top, list->viewport()->mapToGlobal(top));
    QCoreApplication::sendEvent(list->viewport(), &menu);
    // The context-menu event is sent without waiting, and the menu must not show.
    QVERIFY(!s.w.ppmTask->isVisible());

    s.w.UnlockControls();
    QVERIFY(!list->isReadOnly());
    // The step recorded before the lock is still there after unlocking.
    undoKey(s.w);
    verifyWholeRows(s.w, QStringLiteral("ABCD"));
}

// Creates the application object and runs each private slot in declaration order.
QTEST_MAIN(tst_Editing)
#include "tst_editing.moc"
