#include "platform/Guard.h"

#include <QCoreApplication>

void showHandlerError(Platform& platform, QWidget* owner, const QString& text)
{
    // The caption is the application title, as in the framework's own error display.
    QString caption = QCoreApplication::applicationName();
    platform.messageBox(owner, text, caption, MsgIcon::Error, MsgButtons::Ok);
}
