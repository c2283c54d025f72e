#pragma once

#include "platform/Platform.h"

// The desktop as it really is: QMessageBox, QFileDialog, xdg-open and the login manager over
// the system D-Bus.
class QtPlatform final : public Platform
{
public:
    MsgAnswer messageBox(QWidget* owner, const QString& text, const QString& caption, MsgIcon icon,
                         MsgButtons buttons) override;
    MsgAnswer question(QWidget* owner, const QString& text, const QString& caption,
                       MsgAnswer defaultButton) override;
    QStringList openFileNames(QWidget* owner, const FileDialogSpec& dialog) override;
    QString saveFileName(QWidget* owner, const FileDialogSpec& dialog) override;
    QString browseForFolder(QWidget* owner, const QString& title) override;
    bool shellOpen(const QString& target) override;
    bool powerOff() override;
};

// Turns a "Text|patterns|..." filter into Qt's "Text (patterns)" entries, in order.
QStringList qtFilterList(const QString& filter);
