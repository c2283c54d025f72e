#pragma once

#include "platform/Platform.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// One interaction with the desktop, as the program asked for it.
struct PlatformCall
{
    enum Kind
    {
        MessageBox,
        OpenDialog,
        SaveDialog,
        FolderPicker,
        ShellOpen,
        PowerOff
    };
    Kind kind = MessageBox;
    QWidget* owner = nullptr;
    QString text;    // message text, folder picker title, or the shell's target
    QString caption; // message caption
    MsgIcon icon = MsgIcon::Information;
    MsgButtons buttons = MsgButtons::Ok;
    FileDialogSpec dialog;
};

// The test stand-in for the desktop: answers from queues, in order, and records every call.
// With an empty queue a message box answers Ok (or No to a question), a dialog is cancelled.
// onCall runs inside each call, while the program waits for the answer, so a test can act as
// the user would while a box is open.
class ScriptedPlatform final : public Platform
{
public:
    QList<MsgAnswer> answers;
    QList<QStringList> openAnswers;
    QStringList saveAnswers;
    QStringList folderAnswers;
    bool shellResult = true;
    bool powerOffResult = true;
    std::function<void(const PlatformCall&)> onCall;

    QList<PlatformCall> calls;

    // The message boxes shown so far.
    QList<PlatformCall> messageBoxes() const;
    // Their texts, in order.
    QStringList messages() const;
    // The targets given to the shell's "open", in order.
    QStringList shellOpens() const;
    int count(PlatformCall::Kind kind) const;
    void clear() { calls.clear(); }

    MsgAnswer messageBox(QWidget* owner, const QString& text, const QString& caption, MsgIcon icon,
                         MsgButtons buttons) override;
    QStringList openFileNames(QWidget* owner, const FileDialogSpec& dialog) override;
    QString saveFileName(QWidget* owner, const FileDialogSpec& dialog) override;
    QString browseForFolder(QWidget* owner, const QString& title) override;
    bool shellOpen(const QString& target) override;
    bool powerOff() override;

private:
    void record(const PlatformCall& call);
};
