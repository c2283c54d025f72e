#include "app/DialogWindow.h"

#include "app/Main.h"

#include <QCloseEvent>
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
