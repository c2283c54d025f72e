#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

class QWidget;

// Everything the program asks of the desktop that a test must be able to script:
// modal message boxes, the file dialogs, the folder picker, the shell's "open" and
// turning the computer off. The program runs on QtPlatform; tests install a
// ScriptedPlatform that answers in order and records every call.

enum class MsgIcon
{
    Information,
    Question,
    Warning,
    Error
};
enum class MsgButtons
{
    Ok,
    YesNo
};
enum class MsgAnswer
{
    Ok,
    Yes,
    No
};

// A file dialog as the windows describe it: a filter in the "Text|patterns|Text|patterns"
// form (patterns separated by ';'), the entry selected when it opens (1-based), a default
// extension without its dot, and an optional title. It opens in directory (when set and
// existing), with fileName (without folder) filled in.
struct FileDialogSpec
{
    QString filter;
    int filterIndex = 1;
    QString defaultExt;
    QString title;
    QString directory;
    QString fileName;
};

class Platform
{
public:
    virtual ~Platform() = default;

    // A modal box. A question (Yes and No) answers Yes to Enter, No to Escape.
    virtual MsgAnswer messageBox(QWidget* owner, const QString& text, const QString& caption,
                                 MsgIcon icon, MsgButtons buttons) = 0;
    // A notice whose box has a "Details" part: a longer text (a command line, a program's last
    // words) shown on request, selectable and copyable. A desktop that has no such part shows
    // the notice alone.
    virtual MsgAnswer messageBoxWithDetails(QWidget* owner, const QString& text,
                                            const QString& caption, MsgIcon icon,
                                            const QString& details)
    {
        (void)details;
        return messageBox(owner, text, caption, icon, MsgButtons::Ok);
    }
    // A question with the question icon, Yes and No, whose answer to Enter is defaultButton.
    // A desktop that has no notion of a default button asks the plain question.
    virtual MsgAnswer question(QWidget* owner, const QString& text, const QString& caption,
                               MsgAnswer defaultButton)
    {
        (void)defaultButton;
        return messageBox(owner, text, caption, MsgIcon::Question, MsgButtons::YesNo);
    }
    // The files chosen in an open dialog, in the order the dialog lists them; empty on cancel.
    virtual QStringList openFileNames(QWidget* owner, const FileDialogSpec& dialog) = 0;
    // The full path chosen in a save dialog; empty on cancel.
    virtual QString saveFileName(QWidget* owner, const FileDialogSpec& dialog) = 0;
    // The folder chosen in the folder picker, as the picker gives it; empty on cancel. The
    // picker opens in startFolder when that is set and exists.
    virtual QString browseForFolder(QWidget* owner, const QString& title,
                                    const QString& startFolder = QString()) = 0;
    // Ask the desktop to "open" a file, a folder or an address: an absolute local path, or an
    // address with its scheme (see shellUrl). Returns whether the desktop opened it: false when
    // the target cannot be made a URL, a local target does not exist, or no program took it.
    virtual bool shellOpen(const QString& target) = 0;
    // Ask the system to power the computer off. Returns whether the request was accepted.
    virtual bool powerOff() = 0;
    // Why the last powerOff() was not accepted, when that was not the system's refusal (no
    // answer in time, nobody to ask); empty otherwise.
    virtual QString powerOffFailure() const { return QString(); }
};

// The URL the shell is given for a target: an absolute local path becomes a file: URL (so a
// file named "-o.avi" or "www.example.avi" stays a local file); a text with a scheme
// ("https://...", "file:///...") is taken as that address. Anything else, a relative path
// above all, gives an invalid URL: the shell is never handed a guess.
QUrl shellUrl(const QString& target);
