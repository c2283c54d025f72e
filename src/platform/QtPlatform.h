#pragma once

#include "platform/Platform.h"

#include <QList>
#include <QPointer>
#include <QProcess>

// The desktop as it really is: QMessageBox, QFileDialog, xdg-open and the login manager over
// the system D-Bus.
class QtPlatform final : public Platform
{
public:
    QtPlatform() = default;
    // Ends the xdg-open runs that are still waiting for the program they started (that
    // program goes on running).
    ~QtPlatform() override;
    QtPlatform(const QtPlatform&) = delete;
    QtPlatform& operator=(const QtPlatform&) = delete;

    MsgAnswer messageBox(QWidget* owner, const QString& text, const QString& caption, MsgIcon icon,
                         MsgButtons buttons) override;
    MsgAnswer question(QWidget* owner, const QString& text, const QString& caption,
                       MsgAnswer defaultButton) override;
    QStringList openFileNames(QWidget* owner, const FileDialogSpec& dialog) override;
    QString saveFileName(QWidget* owner, const FileDialogSpec& dialog) override;
    MsgAnswer messageBoxWithDetails(QWidget* owner, const QString& text, const QString& caption,
                                    MsgIcon icon, const QString& details) override;
    QString browseForFolder(QWidget* owner, const QString& title,
                            const QString& startFolder = QString()) override;
    bool shellOpen(const QString& target) override;
    bool powerOff() override;
    QString powerOffFailure() const override;

    // How long shellOpen waits for xdg-open's answer before it takes a program that is still
    // running as opened.
    int shellWaitMs = 4000;
    // How long powerOff may take in all, reaching the system bus included, before it gives up.
    int powerOffTimeoutMs = 5000;

private:
    QList<QPointer<QProcess>> m_openers; // xdg-open runs still going after the wait
    QString m_powerOffFailure;
};

// Turns a "Text|patterns|..." filter into Qt's "Text (patterns)" entries, in order.
QStringList qtFilterList(const QString& filter);
