#pragma once

#include "platform/Platform.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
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
    QString details; // a notice's "Details" part
    QString folder;  // the folder picker's start folder
    MsgIcon icon = MsgIcon::Information;
    MsgButtons buttons = MsgButtons::Ok;
    MsgAnswer defaultButton = MsgAnswer::Yes; // a question's answer to Enter
    QUrl url;                                 // the shell's target as the desktop gets it
    FileDialogSpec dialog;
};

// The test stand-in for the desktop: answers from queues, in order, and records every call.
// With an empty queue a message box answers Ok (or No to a question), a dialog is cancelled.
// Queue enter() to answer a box as Enter would: with its default button. The shell's "open"
// answers from shellResults while it has entries, then shellResult.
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
    QList<bool> shellResults;
    bool powerOffResult = true;
    std::function<void(const PlatformCall&)> onCall;

    QList<PlatformCall> calls;

    // The answer that stands for pressing Enter.
    static MsgAnswer enter() { return static_cast<MsgAnswer>(-1); }

    // The message boxes shown so far.
    QList<PlatformCall> messageBoxes() const;
    // Their texts, in order.
    QStringList messages() const;
    // The targets given to the shell's "open", in order.
    QStringList shellOpens() const;
    // The URLs the desktop would get for them.
    QList<QUrl> shellUrls() const;
    int count(PlatformCall::Kind kind) const;
    void clear() { calls.clear(); }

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

private:
    void record(const PlatformCall& call);
    MsgAnswer box(QWidget* owner, const QString& text, const QString& caption, MsgIcon icon,
                  MsgButtons buttons, MsgAnswer defaultButton, const QString& details = QString());
};
