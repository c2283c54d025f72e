#pragma once

#include <QString>

// Where the program keeps "Preferences.ini" and its fall-back temporary folder "temp/".
//
// While the program folder is the user's to write (a build folder, a per-user install), both
// lie beside the program. In a system-wide install they lie in the user's own folders, as the
// XDG base-directory rules name them: the preferences in $XDG_CONFIG_HOME/plaitwell/ (by
// default ~/.config/plaitwell/), the temporary folder in $XDG_CACHE_HOME/plaitwell/temp/ (by
// default ~/.cache/plaitwell/temp/). A "Preferences.ini" shipped in the program folder is
// then read for every key the user's file lacks, so it gives the starting values.
struct ProgramStorage
{
    QString preferencesPath;        // the file read and written
    QString defaultPreferencesPath; // read for keys the file above lacks; empty when none
    QString fallbackTempDir;        // ends in "/"
    // The preferences file stood at start-up but could not be read whole (a pipe or a device,
    // a file the user may not read, one larger than the size bound): the run reads what it
    // could and leaves the file as it is, never writing its own values over the user's.
    bool preferencesHeld = false;
};

// What the choice depends on.
struct ProgramStorageInputs
{
    QString programDir; // ends in "/"
    bool programDirWritable = false;
    QString home;          // the user's home folder
    QString xdgConfigHome; // $XDG_CONFIG_HOME as set: empty, relative or absolute
    QString xdgCacheHome;  // $XDG_CACHE_HOME as set
};

// The choice itself. A program folder in the operating system's own tree (/usr, but not
// /usr/local) belongs to the package manager and counts as not writable even for root, so
// that no run leaves files there that the package does not know.
ProgramStorage chooseProgramStorage(const ProgramStorageInputs& in);

// Whether the current user may create files in a folder. Like the preferences file's own
// rule, a folder whose permissions let nobody write counts as read-only, also for root.
bool isFolderWritable(const QString& folder);

// The choice for this run: the program folder probed, the environment read.
ProgramStorage currentProgramStorage(const QString& programDir);

// In the user's folders, creates (with the base-directory rules' 0700) the folder of the
// preferences file and the folder that will hold the temporary folder, where missing. A
// folder that cannot be made shows later, as the preferences file's "Unable to write to" or
// the job's temporary-folder message.
void prepareProgramStorage(const ProgramStorage& storage);
