#pragma once

#include "app/ProgramStorage.h"
#include "platform/IniFile.h"

#include <QString>

// The program-wide values that every window reads. One instance is owned by the start-up
// sequence and handed to the windows; there is no global state.
struct ProgramGlobals
{
    QString ProgramDir; // folder of the executable, ending in "/"
    QString ProductName = QStringLiteral("Plaitwell");
    QString VersionText = QStringLiteral("2.0"); // "Version" of [Main] in Preferences.ini
    QString OutputExt;                           // "." + the loaded profile's "Type"
    // The countdown before the computer is turned off at the end of a job, in seconds.
    int PowerOffCountdownSeconds = 60;
    // How long MediaInfo may take to read a file being added, in milliseconds: an ordinary
    // file takes a few, a damaged or crafted index can keep the library busy for minutes.
    int MediaProbeLimitMs = 10000;

    // Where "Preferences.ini" and the fall-back temporary folder lie, decided once at start-up
    // (currentProgramStorage). Left empty, both lie beside the program.
    ProgramStorage Storage;

    QString preferencesPath() const
    {
        return Storage.preferencesPath.isEmpty() ? ProgramDir + QStringLiteral("Preferences.ini")
                                                 : Storage.preferencesPath;
    }
    // The preferences file, with the program folder's own "Preferences.ini" (if any) giving
    // the values of keys that the user's file lacks. Every read and write goes through it;
    // writes are dropped while the file is held (ProgramStorage::preferencesHeld).
    IniFile preferences() const
    {
        return IniFile(preferencesPath(), Storage.defaultPreferencesPath,
                       Storage.preferencesHeld ? IniFile::Writes::Dropped
                                               : IniFile::Writes::Stored);
    }
    // The temporary folder used when the Temp Folder setting is empty or cannot be created.
    QString fallbackTempDir() const
    {
        return Storage.fallbackTempDir.isEmpty() ? ProgramDir + QStringLiteral("temp/")
                                                 : Storage.fallbackTempDir;
    }
};
