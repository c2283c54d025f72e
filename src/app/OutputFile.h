#pragma once

#include "platform/Platform.h"

#include <QString>
#include <QStringList>

// The output file's defaults and its save dialog.

// The user's Videos folder (XDG_VIDEOS_DIR) when it exists, else the home folder; no trailing
// "/".
QString defaultOutputFolder();

// The output file of a first start: "joined" with the profile's extension (".avi" without a
// profile) in defaultOutputFolder().
QString defaultOutputFile(const QString& outputExt);

// The file types whose extension a profile change replaces.
QStringList knownVideoExtensions();

// The output file after the profile changed to outputExt: a known video extension is replaced
// (joined.mp4 -> joined.avi), any other text gets the extension appended (notes.txt ->
// notes.txt.avi, joined -> joined.avi), an extension that already is outputExt in any case
// stays. An empty text, a text without a file name (ending in "/") and an empty outputExt
// leave the text as it is.
QString outputFileForType(const QString& path, const QString& outputExt,
                          const QStringList& known = knownVideoExtensions());

// The save dialog's filter: one "XYZ Files (*.xyz)|*.xyz|" entry per type in order, with
// firstExt's entry moved (or added) to the front when given, then "All Files (*.*)|*.*".
QString outputDialogFilter(const QStringList& types, const QString& firstExt = QString());

// The output file's save dialog: the profile's type as its first filter and default
// extension, opening in the output file's folder (else lastFolder, else
// defaultOutputFolder()) with its file name filled in.
FileDialogSpec outputFileDialog(const QStringList& types, const QString& outputText,
                                const QString& outputExt, const QString& lastFolder);
