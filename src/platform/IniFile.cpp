#include "platform/IniFile.h"

#include "platform/Errors.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>

#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <optional>
#include <utility>

namespace {

// The most characters a read returns, as with a 2048-character buffer.
constexpr qsizetype kMaxValueLength = 2047;

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f';
}

QString trimBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

bool isQuote(QChar c)
{
    return c == u'"' || c == u'\'';
}

// A value enclosed in one pair of matching quotes loses them on reading.
bool isQuoted(const QString& text)
{
    return text.size() >= 2 && isQuote(text.front()) && text.back() == text.front();
}

enum class LineKind
{
    Other,
    Section,
    Key
};

// One line of the file: its bytes as they stand (kept for rewriting) and what it means.
struct Line
{
    QByteArray content; // without the line end
    QByteArray ending;  // "\n", "\r\n" or empty for a last line without one
    LineKind kind = LineKind::Other;
    QString name;  // section or key name, trimmed
    QString value; // key value, trimmed, still quoted
};

Line parseLine(QByteArray content, QByteArray ending, bool first)
{
    Line line{std::move(content), std::move(ending), LineKind::Other, {}, {}};

    QByteArray bytes = line.content;
    if (first && bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // A zero byte is no text; drop it so a damaged or wide-character file still reads
    // whatever lines it has.
    bytes.replace('\0', QByteArray());
    const QString text = trimBlanks(QString::fromUtf8(bytes));

    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close > 0) {
            line.kind = LineKind::Section;
            line.name = trimBlanks(text.mid(1, close - 1));
        }
        return line;
    }
    if (text.startsWith(u';'))
        return line;
    const qsizetype equals = text.indexOf(u'=');
    if (equals <= 0)
        return line;
    const QString name = trimBlanks(text.left(equals));
    if (name.isEmpty())
        return line;
    line.kind = LineKind::Key;
    line.name = name;
    line.value = trimBlanks(text.mid(equals + 1));
    return line;
}

QList<Line> splitLines(const QByteArray& data)
{
    QList<Line> lines;
    qsizetype start = 0;
    while (start < data.size()) {
        const qsizetype newline = data.indexOf('\n', start);
        if (newline < 0) {
            lines.append(parseLine(data.mid(start), {}, lines.isEmpty()));
            break;
        }
        qsizetype end = newline;
        if (end > start && data.at(end - 1) == '\r')
            --end;
        lines.append(parseLine(data.mid(start, end - start), data.mid(end, newline + 1 - end),
                               lines.isEmpty()));
        start = newline + 1;
    }
    return lines;
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Where a section and a key stand: the first section of that name, the first key of that
// name inside it. -1 when missing; sectionEnd is the line after the section's last key (or
// after its header when it has no keys).
struct Location
{
    qsizetype section = -1;
    qsizetype key = -1;
    qsizetype sectionEnd = -1;
};

Location locate(const QList<Line>& lines, const QString& section, const QString& key)
{
    Location at;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Line& line = lines.at(i);
        if (at.section < 0) {
            if (line.kind == LineKind::Section && sameName(line.name, section)) {
                at.section = i;
                at.sectionEnd = i + 1;
            }
            continue;
        }
        if (line.kind == LineKind::Section)
            break;
        if (line.kind == LineKind::Key) {
            at.sectionEnd = i + 1;
            if (at.key < 0 && sameName(line.name, key))
                at.key = i;
        }
    }
    return at;
}

QList<Line> readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return splitLines(file.readAll());
}

// The raw value of a key, trimmed and without its quotes, or nothing when the file, the
// section or the key is missing.
std::optional<QString> readFileValue(const QString& path, const QString& section,
                                     const QString& key)
{
    const QList<Line> lines = readLines(path);
    const Location at = locate(lines, section, key);
    if (at.key < 0)
        return std::nullopt;
    QString value = lines.at(at.key).value;
    if (isQuoted(value))
        value = value.mid(1, value.size() - 2);
    if (value.size() > kMaxValueLength) {
        qsizetype length = kMaxValueLength;
        if (value.at(length - 1).isHighSurrogate())
            --length;
        value.truncate(length);
    }
    return value;
}

// Permission bits as the Windows read-only attribute: a file or folder that nobody may write
// is refused, also for a user (root) whom the system would let write anyway.
bool writable(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info = {};
    if (::stat(native.constData(), &info) != 0)
        return false;
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return false;
    return ::access(native.constData(), W_OK) == 0;
}

// A value that would not read back as written (blanks at its ends, or enclosed in quotes)
// is written inside one pair of double quotes, which reading removes again.
QString protectValue(const QString& value)
{
    if (value.isEmpty())
        return value;
    if (isBlank(value.front()) || isBlank(value.back()) || isQuoted(value))
        return u'"' + value + u'"';
    return value;
}

bool holdsLineBreak(const QString& text)
{
    return text.contains(u'\n') || text.contains(u'\r');
}

// Whether an entry can be written so that it reads back as itself. A line break would split
// the entry (and could plant other keys in the file); the other characters would make the
// line read as something else.
bool storable(const QString& section, const QString& key, const QString& value)
{
    const QString name = trimBlanks(key);
    return !holdsLineBreak(section) && !holdsLineBreak(key) && !holdsLineBreak(value) &&
           !trimBlanks(section).isEmpty() && !section.contains(u']') && !name.isEmpty() &&
           !name.contains(u'=') && !name.startsWith(u';') && !name.startsWith(u'[');
}

[[noreturn]] void failWrite(const QString& path)
{
    throw PlaitError(QStringLiteral("Unable to write to %1").arg(path));
}

} // namespace

IniFile::IniFile(QString path, QString defaultsPath)
    : m_path(std::move(path)), m_defaultsPath(std::move(defaultsPath))
{
}

std::optional<QString> IniFile::readValue(const QString& section, const QString& key) const
{
    std::optional<QString> value = readFileValue(m_path, section, key);
    if (!value && !m_defaultsPath.isEmpty())
        value = readFileValue(m_defaultsPath, section, key);
    return value;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    return readValue(section, key).value_or(def);
}

int IniFile::readInteger(const QString& section, const QString& key, int def) const
{
    const std::optional<QString> text = readValue(section, key);
    int value = 0;
    if (text && parseIniInteger(*text, value))
        return value;
    return def;
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const
{
    return readInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    if (!storable(section, key, value))
        failWrite(m_path);

    const QFileInfo info(m_path);
    if (info.exists() && (!info.isFile() || !writable(m_path)))
        failWrite(m_path);
    if (!writable(info.absolutePath()))
        failWrite(m_path);

    QList<Line> lines;
    if (info.exists()) {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            failWrite(m_path);
        lines = splitLines(file.readAll());
    }

    // New lines take the line end the file already uses.
    QByteArray newline = "\n";
    for (const Line& line : std::as_const(lines)) {
        if (!line.ending.isEmpty()) {
            newline = line.ending;
            break;
        }
    }

    const Location at = locate(lines, section, key);
    const QString text = protectValue(value);
    if (at.key >= 0) {
        Line& line = lines[at.key];
        line.content = (line.name + u'=' + text).toUtf8();
    } else {
        qsizetype insertAt = at.sectionEnd;
        if (at.section < 0) {
            if (!lines.isEmpty()) {
                if (lines.last().ending.isEmpty())
                    lines.last().ending = newline;
                if (!trimBlanks(QString::fromUtf8(lines.last().content)).isEmpty())
                    lines.append(Line{{}, newline, LineKind::Other, {}, {}});
            }
            lines.append(
                Line{(u'[' + section + u']').toUtf8(), newline, LineKind::Section, section, {}});
            insertAt = lines.size();
        } else if (lines.at(insertAt - 1).ending.isEmpty()) {
            lines[insertAt - 1].ending = newline;
        }
        lines.insert(insertAt,
                     Line{(key + u'=' + text).toUtf8(), newline, LineKind::Key, key, text});
    }

    QByteArray data;
    for (const Line& line : std::as_const(lines))
        data += line.content + line.ending;

    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        failWrite(m_path);
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        failWrite(m_path);
    }
    if (!file.commit())
        failWrite(m_path);
}

void IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool parseIniInteger(const QString& text, int& value)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }

    int base = 10;
    if (text.mid(i, 2).compare(u"0x", Qt::CaseInsensitive) == 0) {
        base = 16;
        i += 2;
    } else if (i < text.size() && text.at(i) == u'$') {
        base = 16;
        i += 1;
    }
    if (i >= text.size())
        return false;

    // Decimal numbers must fit a signed 32-bit integer; hexadecimal ones may use all 32 bits
    // and are then taken as two's complement ("$FFFFFFFF" is -1).
    const quint64 limit =
        base == 16 ? 0xFFFFFFFFull : quint64(std::numeric_limits<int>::max()) + (negative ? 1 : 0);
    quint64 magnitude = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        int digit = 0;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return false;
        magnitude = magnitude * base + digit;
        if (magnitude > limit)
            return false;
    }

    const quint32 bits = quint32(magnitude);
    value = int(negative ? quint32(0u - bits) : bits);
    return true;
}
