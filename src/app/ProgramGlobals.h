#pragma once

#include <QString>

// The program-wide values that every window reads. One instance is owned by the start-up
// sequence and handed to the windows; there is no global state.
struct ProgramGlobals
{
    QString ProgramDir; // folder of the executable, ending in "/"
    QString ProductName = QStringLiteral("Plaitwell");
    QString VersionText = QStringLiteral("2.0"); // "Version" of [Main] in Preferences.ini
    QString OutputExt;                           // "." + the loaded profile's "Type"

    QString preferencesPath() const { return ProgramDir + QStringLiteral("Preferences.ini"); }
    // The temporary folder used when the Temp Folder setting is empty or cannot be created.
    QString fallbackTempDir() const { return ProgramDir + QStringLiteral("temp/"); }
};
