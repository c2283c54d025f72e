/*
 * Records each desktop request as a PlatformCall and answers it from the queues the test filled,
 * one entry per call. Every public request builds its record, hands it to record, and only then
 * takes its answer, so an onCall hook may queue the answer for the very call it is shown. The
 * three message-box variants share box, which settles the Enter sentinel and the empty-queue
 * defaults. The query methods filter calls by kind, in the order the calls were made.
 */
#include "ScriptedPlatform.h"

// Keeps only the MessageBox records; messages() reads its texts from this list.
QList<PlatformCall> ScriptedPlatform::messageBoxes() const
{
    QList<PlatformCall> boxes;
    for (const PlatformCall& call : calls) {
        if (call.kind == PlatformCall::MessageBox)
            boxes << call;
    }
    return boxes;
}

QStringList ScriptedPlatform::messages() const
{
    QStringList texts;
    for (const PlatformCall& call : messageBoxes())
        texts << call.text;
    return texts;
}

QStringList ScriptedPlatform::shellOpens() const
{
    QStringList targets;
    for (const PlatformCall& call : calls) {
        if (call.kind == PlatformCall::ShellOpen)
            targets << call.text;
    }
    return targets;
}

QList<QUrl> ScriptedPlatform::shellUrls() const
{
    QList<QUrl> urls;
    for (const PlatformCall& call : calls) {
        if (call.kind == PlatformCall::ShellOpen)
            urls << call.url;
    }
    return urls;
}

int ScriptedPlatform::count(PlatformCall::Kind kind) const
{
    int n = 0;
    for (const PlatformCall& call : calls)
        n += call.kind == kind ? 1 : 0;
    return n;
}

// The call is appended before the hook runs, so onCall finds it as the last entry of calls.
void ScriptedPlatform::record(const PlatformCall& call)
{
    calls << call;
    if (onCall)
        onCall(call);
}

MsgAnswer ScriptedPlatform::messageBox(QWidget* owner, const QString& text, const QString& caption,
                                       MsgIcon icon, MsgButtons buttons)
{
    // The Yes default is recorded, but box only uses it for a YesNo box.
    return box(owner, text, caption, icon, buttons, MsgAnswer::Yes);
}

MsgAnswer ScriptedPlatform::messageBoxWithDetails(QWidget* owner, const QString& text,
                                                  const QString& caption, MsgIcon icon,
                                                  const QString& details)
{
    // A notice has Ok alone, so a queued enter() or an empty queue answers Ok.
    return box(owner, text, caption, icon, MsgButtons::Ok, MsgAnswer::Yes, details);
}

MsgAnswer ScriptedPlatform::question(QWidget* owner, const QString& text, const QString& caption,
                                     MsgAnswer defaultButton)
{
    // With an empty queue a question answers No whatever its default; its default only matters for
    // a queued enter().
    return box(owner, text, caption, MsgIcon::Question, MsgButtons::YesNo, defaultButton);
}

MsgAnswer ScriptedPlatform::box(QWidget* owner, const QString& text, const QString& caption,
                                MsgIcon icon, MsgButtons buttons, MsgAnswer defaultButton,
                                const QString& details)
{
    PlatformCall call;
    call.kind = PlatformCall::MessageBox;
    call.owner = owner;
    call.text = text;
    call.caption = caption;
    call.details = details;
    call.icon = icon;
    call.buttons = buttons;
    call.defaultButton = defaultButton;
    record(call);
    const bool yesNo = buttons == MsgButtons::YesNo;
    // A queued answer is returned even if the box does not offer it; only enter() is translated.
    // Example: a question with default No and queue {enter(), Yes} answers No, then Yes, then No
    // once the queue is empty.
    if (!answers.isEmpty()) {
        const MsgAnswer answer = answers.takeFirst();
        if (answer == enter())
            return yesNo ? defaultButton : MsgAnswer::Ok;
        return answer;
    }
    return yesNo ? MsgAnswer::No : MsgAnswer::Ok;
}

QStringList ScriptedPlatform::openFileNames(QWidget* owner, const FileDialogSpec& dialog)
{
    PlatformCall call;
    call.kind = PlatformCall::OpenDialog;
    call.owner = owner;
    call.dialog = dialog;
    record(call);
    // An empty list, like the empty string of the two methods below, stands for a cancelled
    // dialog.
    return openAnswers.isEmpty() ? QStringList() : openAnswers.takeFirst();
}

QString ScriptedPlatform::saveFileName(QWidget* owner, const FileDialogSpec& dialog)
{
    PlatformCall call;
    call.kind = PlatformCall::SaveDialog;
    call.owner = owner;
    call.dialog = dialog;
    record(call);
    return saveAnswers.isEmpty() ? QString() : saveAnswers.takeFirst();
}

QString ScriptedPlatform::browseForFolder(QWidget* owner, const QString& title,
                                          const QString& startFolder)
{
    PlatformCall call;
    call.kind = PlatformCall::FolderPicker;
    call.owner = owner;
    call.text = title;
    call.folder = startFolder;
    record(call);
    return folderAnswers.isEmpty() ? QString() : folderAnswers.takeFirst();
}

bool ScriptedPlatform::shellOpen(const QString& target)
{
    PlatformCall call;
    call.kind = PlatformCall::ShellOpen;
    call.text = target;
    call.url = shellUrl(target);
    record(call);
    // shellResults is used up first: with {false} and shellResult true, the first open fails and
    // later ones follow shellResult.
    const bool result = shellResults.isEmpty() ? shellResult : shellResults.takeFirst();
    // Like the real desktop, nothing opens what is not a URL.
    return result && call.url.isValid();
}

bool ScriptedPlatform::powerOff()
{
    PlatformCall call;
    call.kind = PlatformCall::PowerOff;
    record(call);
    // Every call gets the same powerOffResult; there is no queue for it.
    return powerOffResult;
}
