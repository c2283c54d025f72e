/*
 * Each show not sent by the window system makes the dialog transient for the main window, centres
 * it and disables the main window before running FormShow. A close runs FormClose, then enables
 * the main window again.
 */
#include "app/DialogWindow.h"

#include "app/Main.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QWindow>

DialogWindow::DialogWindow(TMainForm& mainForm)
    // Not a child of the main window: a disabled parent would disable this window too.
    : QWidget(nullptr, Qt::Dialog), MainForm(mainForm)
{
}

void DialogWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A show from the window system, such as a restore, skips the setup because the main window is
    // already disabled.
    if (event->spontaneous())
        return;
    if (windowHandle() && MainForm.windowHandle())
        windowHandle()->setTransientParent(MainForm.windowHandle());
    // Centred on the main window.
    move(MainForm.frameGeometry().center() - rect().center());
    MainForm.setEnabled(false);
    MainForm.handle([&] { FormShow(); });
}

void DialogWindow::closeEvent(QCloseEvent* event)
{
    MainForm.handle([&] { FormClose(); });
    MainForm.setEnabled(true);
    QWidget::closeEvent(event);
}

void DialogWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Escape || event->modifiers() != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Esc clicks the button so that the window's own Cancel handling runs; a disabled Cancel falls
    // back to a plain close.
    if (auto* cancel = findChild<QPushButton*>(QStringLiteral("btnCancel"));
        cancel && cancel->isEnabled())
        cancel->click();
    else
        close();
}
