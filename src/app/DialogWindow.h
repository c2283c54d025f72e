#pragma once

#include <QWidget>

class TMainForm;

// A window that the main window opens without a modal loop. It disables the main window
// while it is shown and enables it again when it closes by any means; closing only hides it,
// so its controls keep their state for the next showing.
class DialogWindow : public QWidget
{
    Q_OBJECT

public:
    explicit DialogWindow(TMainForm& mainForm);

protected:
    // Hooks for the windows' own show and close handlers.
    virtual void FormShow() {}
    virtual void FormClose() {}

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Esc does what the window's Cancel button ("btnCancel") does; a window without one closes.
    void keyPressEvent(QKeyEvent* event) override;

    TMainForm& MainForm;
};
