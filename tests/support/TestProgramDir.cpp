/*
 * Builds a temporary program folder for one test, holding symbolic links into the build's folder
 * and copies of its profiles, and reads and writes files below it.
 */
#include "TestProgramDir.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

QString TestProgramDir::buildProgramDir()
{
    return QStringLiteral(PLAITWELL_BUILD_PROGRAM_DIR "/");
}

QString TestProgramDir::testEncoder()
{
    return QStringLiteral(PLAITWELL_TEST_ENCODER);
}

TestProgramDir::TestProgramDir(Encoder encoder, bool shippedProfiles)
{
    // The folder and all it holds, links included, are removed with the object.
    m_dir.setAutoRemove(true);
    // The program reads every file it adds with the MediaInfo reader beside it.
    QFile::link(buildProgramDir() + QStringLiteral("plaitwell-probe"),
                file(QStringLiteral("plaitwell-probe")));
    // The results of the links are not checked; with Encoder::None the folder has no asapi.dll.
    if (encoder == Encoder::Real)
        QFile::link(buildProgramDir() + QStringLiteral("asapi.dll"),
                    file(QStringLiteral("asapi.dll")));
    else if (encoder == Encoder::Test)
        QFile::link(testEncoder(), file(QStringLiteral("asapi.dll")));
    if (shippedProfiles) {
        QDir().mkpath(file(QStringLiteral("Profiles")));
        QDirIterator it(buildProgramDir() + QStringLiteral("Profiles"), QDir::Files);
        while (it.hasNext()) {
            it.next();
            // Profiles are copied, not linked, so changes a test makes there do not reach the
            // build's folder.
            QFile::copy(it.filePath(), file(QStringLiteral("Profiles/") + it.fileName()));
        }
    }
}

QString TestProgramDir::path() const
{
    return m_dir.path() + QLatin1Char('/');
}

void TestProgramDir::writeFile(const QString& relative, const QByteArray& content) const
{
    const QString target = file(relative);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile f(target);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(content);
}

QByteArray TestProgramDir::readFile(const QString& relative) const
{
    QFile f(file(relative));
    // A missing file reads as empty, so preferences() is empty before any Preferences.ini exists.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}
