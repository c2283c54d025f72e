#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A program folder of a test's own: a temporary folder that the start-up sequence takes as
// the program's folder, with the build's MediaInfo reader "plaitwell-probe", the encoder of
// the test's choice as "asapi.dll" and, if asked, the profiles shipped with the program.
class TestProgramDir
{
public:
    enum class Encoder
    {
        None,
        Real,
        Test
    };

    explicit TestProgramDir(Encoder encoder = Encoder::None, bool shippedProfiles = false);

    bool isValid() const { return m_dir.isValid(); }
    // The folder, ending in "/".
    QString path() const;
    QString file(const QString& relative) const { return path() + relative; }
    // Writes a file below the folder, creating its folders.
    void writeFile(const QString& relative, const QByteArray& content) const;
    QByteArray readFile(const QString& relative) const;
    void writePreferences(const QByteArray& content) const
    {
        writeFile(QStringLiteral("Preferences.ini"), content);
    }
    QByteArray preferences() const { return readFile(QStringLiteral("Preferences.ini")); }

    // The build's own program folder (with the real "asapi.dll" and the shipped profiles).
    static QString buildProgramDir();
    // The test encoder executable.
    static QString testEncoder();

private:
    QTemporaryDir m_dir;
};
