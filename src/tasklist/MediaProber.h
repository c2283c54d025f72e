#pragma once
// Reading the media facts of a file with the MediaInfo library in the program's reader, a
// process of its own beside the program ("plaitwell-probe"): a damaged or crafted file can
// keep the library busy for minutes and take gigabytes, and the window must not wait for it.
// A reading that has not ended within its time limit is abandoned: its reader is killed, and
// the next file gets a new one.

#include "tasklist/MediaInfoDll.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <memory>

class QProcess;

class MediaProber final : public QObject
{
    Q_OBJECT

public:
    enum class Outcome
    {
        Read,       // the facts are the library's answer
        Unreadable, // the reader did not answer within the limit, or ended on the file
        NoReader,   // the reader cannot be started; `error` says why
    };
    struct Result
    {
        Outcome outcome = Outcome::Unreadable;
        MediaFacts facts;
        QString error;
    };

    // `readerPath`: the reader executable.
    MediaProber(QString readerPath, QObject* parent = nullptr);
    ~MediaProber() override;

    // Reads one file. While the reader works, the window's events are served (painting,
    // timers, the job's progress); clicks and keys wait until the reading has ended, so no
    // other action starts in the middle of this one.
    Result probe(const QString& path, std::chrono::milliseconds limit);

private:
    std::unique_ptr<QProcess> startReader(QString& error) const;
    // Kills a reader that did not answer. Its process is reaped once it has ended, without
    // waiting here: one caught in a read from a dead network drive ends only when the read
    // does.
    void abandon(std::unique_ptr<QProcess> reader);

    QString m_readerPath;
    // A reader waiting for the next file (one that answered is used again).
    std::unique_ptr<QProcess> m_idle;
};
