#include "ScriptedPlatform.h"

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

int ScriptedPlatform::count(PlatformCall::Kind kind) const
{
    int n = 0;
    for (const PlatformCall& call : calls)
        n += call.kind == kind ? 1 : 0;
    return n;
}

void ScriptedPlatform::record(const PlatformCall& call)
{
    calls << call;
    if (onCall)
        onCall(call);
}

MsgAnswer ScriptedPlatform::messageBox(QWidget* owner, const QString& text, const QString& caption,
                                       MsgIcon icon, MsgButtons buttons)
{
    PlatformCall call;
    call.kind = PlatformCall::MessageBox;
    call.owner = owner;
    call.text = text;
    call.caption = caption;
    call.icon = icon;
    call.buttons = buttons;
    record(call);
    if (!answers.isEmpty())
        return answers.takeFirst();
    return buttons == MsgButtons::YesNo ? MsgAnswer::No : MsgAnswer::Ok;
}

QStringList ScriptedPlatform::openFileNames(QWidget* owner, const FileDialogSpec& dialog)
{
    PlatformCall call;
    call.kind = PlatformCall::OpenDialog;
    call.owner = owner;
    call.dialog = dialog;
    record(call);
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

QString ScriptedPlatform::browseForFolder(QWidget* owner, const QString& title)
{
    PlatformCall call;
    call.kind = PlatformCall::FolderPicker;
    call.owner = owner;
    call.text = title;
    record(call);
    return folderAnswers.isEmpty() ? QString() : folderAnswers.takeFirst();
}

bool ScriptedPlatform::shellOpen(const QString& target)
{
    PlatformCall call;
    call.kind = PlatformCall::ShellOpen;
    call.text = target;
    record(call);
    return shellResult;
}

bool ScriptedPlatform::powerOff()
{
    PlatformCall call;
    call.kind = PlatformCall::PowerOff;
    record(call);
    return powerOffResult;
}
