#pragma once

// Driving the test encoder (tests/support/TestEncoder.cpp, which describes the script and the
// log) from a test: where it is, its script, and the runs it recorded.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

namespace testencoder {

// The built test encoder.
inline QString executable()
{
    return QStringLiteral(PLAITWELL_TEST_ENCODER);
}

// Copies the test encoder into `dir` under `name` (for instance "asapi.dll"); it then reads
// its script from and logs to `dir`, unless PLAITWELL_TESTENCODER_DIR is set.
inline bool install(const QString& dir, const QString& name)
{
    const QString target = QDir(dir).filePath(name);
    QFile::remove(target);
    return QFile::copy(executable(), target) &&
           QFile::setPermissions(target, QFile::permissions(target) | QFile::ExeOwner |
                                             QFile::ExeGroup | QFile::ExeOther);
}

// Replaces the script in `dir` and forgets the runs recorded there.
inline bool setScript(const QString& dir, const QString& script)
{
    QFile::remove(QDir(dir).filePath(QStringLiteral("testencoder.log")));
    QFile file(QDir(dir).filePath(QStringLiteral("testencoder.script")));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(script.toUtf8()) >= 0;
}

// Makes every check run ("-checkjoin") in `dir` end with `status`, writing `message` to
// standard error, and forgets the checks recorded there. Status 0 with no message: checks pass.
// kCheckHangs: the check waits until it is killed.
constexpr int kCheckHangs = -1;
inline bool setCheck(const QString& dir, int status, const QString& message = QString())
{
    QFile::remove(QDir(dir).filePath(QStringLiteral("testencoder.checks")));
    QFile file(QDir(dir).filePath(QStringLiteral("testencoder.check")));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write((status == kCheckHangs ? QByteArray("hang") : QByteArray::number(status)) +
                      '\n' + message.toUtf8()) >= 0;
}

// The arguments of every run recorded in `dir` (or of every check run, with `checks`), in the
// order of the runs.
inline QList<QStringList> runs(const QString& dir, bool checks = false)
{
    QList<QStringList> result;
    QFile file(QDir(dir).filePath(checks ? QStringLiteral("testencoder.checks")
                                         : QStringLiteral("testencoder.log")));
    if (!file.open(QIODevice::ReadOnly))
        return result;
    QStringList current;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line == "run") {
            current.clear();
        } else if (line == "end") {
            result.append(current);
        } else if (line.startsWith("arg ")) {
            QString argument;
            const QString text = QString::fromUtf8(line.mid(4));
            for (qsizetype i = 0; i < text.size(); ++i) {
                if (text.at(i) == u'\\' && i + 1 < text.size()) {
                    const QChar next = text.at(++i);
                    argument += next == u'n' ? QChar(u'\n') : next == u'r' ? QChar(u'\r') : next;
                } else {
                    argument += text.at(i);
                }
            }
            current.append(argument);
        }
    }
    return result;
}

} // namespace testencoder
