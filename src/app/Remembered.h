#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

class IniFile;
class QWidget;

// What the program remembers between starts beside the preferences: the main window's size,
// place and maximized state (section "Main Window") and the last folder of each file dialog
// (section "Folders"), in Preferences.ini.

// Where a window stored at `stored` goes among the screens' available areas: where it was when
// it lies within one of them; moved into the screen it overlaps most when only its size fits
// there; nowhere (the default place) when it fits no screen or is smaller than minimum.
std::optional<QRect> placeOnScreens(const QRect& stored, const QList<QRect>& screens,
                                    const QSize& minimum);

// Reads the stored place and gives it to the window (before it is shown); without a stored
// place, or one that fits no current screen, the window keeps its own.
void restoreWindowPlace(QWidget& window, const IniFile& ini);
// Stores the window's place (its normal place when maximized) and whether it is maximized.
void saveWindowPlace(const QWidget& window, IniFile& ini);

// The keys of the dialogs' folders.
inline const QString kAddFilesFolder = QStringLiteral("Add Files");
inline const QString kAddFolderFolder = QStringLiteral("Add Folder");
inline const QString kOutputFileFolder = QStringLiteral("Output File");

// The folder a dialog last opened in, when it still exists; else empty.
QString lastDialogFolder(const IniFile& ini, const QString& dialog);
// Remembers the folder a dialog was confirmed in. A file that cannot be written is let be:
// the folder is a convenience, and the dialog's own work must not fail for it.
void rememberDialogFolder(IniFile ini, const QString& dialog, const QString& folder);
