#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryDir;

// Tells, while a profile that joins without re-encoding is chosen, whether the listed videos
// can be joined so: it runs the encoder's check ("-ovc copy -oac copy -checkjoin") in the
// background and says the answer in one line. A newer request replaces the one still running,
// whose answer is never told. The output the check is told of lies in a private temporary
// folder, made at the first request and removed with the line.
class CopyVerdict : public QObject
{
    Q_OBJECT
public:
    explicit CopyVerdict(const QString& encoderPath, QObject* parent = nullptr);
    ~CopyVerdict() override;

    // The encoder the next request runs (the window knows it only once it is created).
    void setEncoderPath(const QString& encoderPath) { m_encoderPath = encoderPath; }
    // Asks about `inputs` joined into a file of extension `outputExt` (".mp4", ".mkv").
    void request(const QStringList& inputs, const QString& outputExt);
    // Nothing to tell (no copy profile chosen): a running check is dropped, the line emptied.
    void clear();

    // The encoder's arguments of the check (exposed for its tests).
    static QStringList checkArguments(const QStringList& inputs, const QString& outputFile);
    // The line for what the check answered: its exit status and what it wrote.
    static QString verdictText(int exitCode, const QString& out, const QString& err);

signals:
    void verdictChanged(const QString& text);

private:
    void drop();

    QString m_encoderPath;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<QProcess> m_process;
};

class TMainForm;
// Adds the verdict's line to the main window's bottom panel (a label "labCopyVerdict", shown
// only while a copy profile is chosen) and keeps it up to date as rows and the profile change.
void attachCopyVerdictLine(TMainForm& form);
