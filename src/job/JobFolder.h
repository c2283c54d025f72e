#pragma once

#include <QString>
#include <memory>

// The folder of one job's own inside a temporary folder: "plaitwell-job-" and six random
// characters, made with mkdtemp (so it is new, unique and ours alone, mode 0700). The job keeps
// its temporary files in it and in nothing else, so no file of the user's and no other running
// program's is ever touched.
//
// While the object lives the folder is locked: its file ".lock" is held with flock, so a
// program starting meanwhile can tell a folder in use from one that a program left behind when
// it was killed. Destroying the object removes the files in the folder, the lock file and the
// folder (and nothing below a folder inside it, which we never make); the lock goes with the
// descriptor.
class JobFolder
{
public:
    // Makes a job folder inside `parent` (an existing folder, ending in "/"). nullptr when the
    // folder cannot be made or locked (no such folder, no room, no permission).
    static std::unique_ptr<JobFolder> create(const QString& parent);

    ~JobFolder();
    JobFolder(const JobFolder&) = delete;
    JobFolder& operator=(const JobFolder&) = delete;

    // The folder, ending in "/".
    const QString& path() const { return m_path; }

private:
    JobFolder(const QString& path, int folderFd, int lockFd);

    QString m_path;
    int m_folderFd = -1;
    int m_lockFd = -1;
};

// Whether a name is one that JobFolder::create gives ("plaitwell-job-" and the six letters or
// digits of mkdtemp).
bool isJobFolderName(const QString& name);

// Whether a name is one a job makes inside its folder: the lock file ".lock", a row's
// temporary file ("0.avi", "1.avi", ...) and the hidden file the encoder writes before moving
// one into place (".0.avi.part-" and six letters or digits, then ".avi").
bool isJobFileName(const QString& name);

// Removes the job folders that programs no longer running left in `parent`. A folder goes only
// when it is ours by every sign: named as a job folder, this user's with mode 0700 (as mkdtemp
// makes it), holding its lock file, nobody holding that lock, and nothing in it but a job's own
// files, plain files of this user's. Everything else stays: folders in use, a user's folder of
// a similar name (with a ".lock" of its own, empty, another mode or owner, or holding any other
// file), links. Returns how many went.
int removeAbandonedJobFolders(const QString& parent);
