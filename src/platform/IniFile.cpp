#include "platform/IniFile.h"

#include "platform/Errors.h"
#include "platform/RegularFile.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace {

// The most characters a read returns, as with a 2048-character buffer.
constexpr qsizetype kMaxValueLength = 2047;

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f';
}

// A text, or bytes, without the blanks at its ends.
template <typename View, typename IsBlank> View trimEnds(View text, IsBlank isBlankAt)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlankAt(text.at(begin)))
        ++begin;
    while (end > begin && isBlankAt(text.at(end - 1)))
        --end;
    return text.sliced(begin, end - begin);
}

QStringView trimBlanks(QStringView text)
{
    return trimEnds(text, isBlank);
}

QString trimBlanks(const QString& text)
{
    return trimBlanks(QStringView(text)).toString();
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

// What one line means.
struct Meaning
{
    LineKind kind = LineKind::Other;
    QString name;  // section or key name, trimmed
    QString value; // key value, trimmed, still quoted
};

Meaning parseText(QByteArrayView bytes, bool first)
{
    if (first && bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    // A zero byte is no text; drop it so a damaged or wide-character file still reads
    // whatever lines it has.
    QString decoded;
    if (std::memchr(bytes.data(), '\0', size_t(bytes.size()))) {
        QByteArray copy = bytes.toByteArray();
        copy.replace('\0', QByteArray());
        decoded = QString::fromUtf8(copy);
    } else {
        decoded = QString::fromUtf8(bytes);
    }
    const QStringView text = trimBlanks(QStringView(decoded));

    Meaning meaning;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close > 0) {
            meaning.kind = LineKind::Section;
            meaning.name = trimBlanks(text.sliced(1, close - 1)).toString();
        }
        return meaning;
    }
    if (text.startsWith(u';'))
        return meaning;
    const qsizetype equals = text.indexOf(u'=');
    if (equals <= 0)
        return meaning;
    const QStringView name = trimBlanks(text.first(equals));
    if (name.isEmpty())
        return meaning;
    meaning.kind = LineKind::Key;
    meaning.name = name.toString();
    meaning.value = trimBlanks(text.sliced(equals + 1)).toString();
    return meaning;
}

// Calls visit(content, ending, first) for each line of the data: its bytes without the line
// end, the line end ("\n", "\r\n" or empty for a last line without one), and whether it is
// the first line.
template <class Visit> void forEachLine(const QByteArray& data, Visit&& visit)
{
    const QByteArrayView all(data);
    qsizetype start = 0;
    bool first = true;
    while (start < all.size()) {
        const qsizetype newline = data.indexOf('\n', start);
        if (newline < 0) {
            visit(all.sliced(start), QByteArrayView(), first);
            break;
        }
        qsizetype end = newline;
        if (end > start && all.at(end - 1) == '\r')
            --end;
        visit(all.sliced(start, end - start), all.sliced(end, newline + 1 - end), first);
        first = false;
        start = newline + 1;
    }
}

QList<Line> splitLines(const QByteArray& data)
{
    QList<Line> lines;
    forEachLine(data, [&](QByteArrayView content, QByteArrayView ending, bool first) {
        Meaning meaning = parseText(content, first);
        lines.append(Line{content.toByteArray(), ending.toByteArray(), meaning.kind,
                          std::move(meaning.name), std::move(meaning.value)});
    });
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

// The file's bytes; empty when it is missing or is no regular file (a pipe or a device is never
// read). Of a file larger than the size bound, the whole lines of its leading part.
QByteArray readData(const QString& path)
{
    return wholeLines(readRegularFile(path));
}

// A raw value as a read returns it: without its quotes, at most 2047 characters.
QString readableValue(QString value)
{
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

// ---- IniSnapshot ----

namespace {

bool isBlankByte(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

QByteArrayView trimBytes(QByteArrayView text)
{
    return trimEnds(text, isBlankByte);
}

// A section or key name (UTF-8) as the look-ups compare it: every character case-folded as
// the case-insensitive comparison of sameName() folds it, in UTF-8. Names that sameName()
// takes for equal fold to the same bytes, and only those.
std::string foldName(QByteArrayView utf8)
{
    bool ascii = true;
    for (const char c : utf8)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        std::string folded(utf8.data(), size_t(utf8.size()));
        for (char& c : folded)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        return folded;
    }
    const QString name = QString::fromUtf8(utf8);
    QString folded;
    folded.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t c = name.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(name.at(i), name.at(i + 1));
            ++i;
        }
        const char32_t f = QChar::toCaseFolded(c);
        if (QChar::requiresSurrogates(f)) {
            folded.append(QChar(QChar::highSurrogate(f)));
            folded.append(QChar(QChar::lowSurrogate(f)));
        } else {
            folded.append(QChar(char16_t(f)));
        }
    }
    return folded.toStdString();
}

} // namespace

struct IniSnapshot::Data
{
    using Keys = std::unordered_map<std::string_view, QByteArrayView>;

    QByteArray file;                // the file's bytes, which the values point into
    std::deque<QByteArray> cleaned; // lines that held zero bytes, without them
    std::deque<std::string> names;  // the folded names, which the maps point into
    // The first section of each folded name; in each, the raw value (UTF-8, trimmed, still
    // quoted) of the first key of each folded name.
    std::unordered_map<std::string_view, Keys> sections;

    std::string_view keep(std::string name)
    {
        names.push_back(std::move(name));
        return names.back();
    }

    const QByteArrayView* find(const QString& section, const QString& key) const
    {
        const auto keys = sections.find(foldName(section.toUtf8()));
        if (keys == sections.end())
            return nullptr;
        const auto value = keys->second.find(foldName(key.toUtf8()));
        return value == keys->second.end() ? nullptr : &value->second;
    }
};

IniSnapshot::IniSnapshot(const QString& path) : m_d(std::make_unique<Data>())
{
    m_d->file = readData(path);
    // The same reading of each line as parseText(), on the bytes: the characters that give a
    // line its meaning ("[", "]", ";", "=", blanks) are ASCII, and UTF-8 never hides one
    // inside another character, so only names and looked-up values need decoding.
    Data::Keys* current = nullptr;
    forEachLine(m_d->file, [&](QByteArrayView line, QByteArrayView, bool first) {
        if (first && line.startsWith("\xEF\xBB\xBF"))
            line = line.sliced(3);
        if (std::memchr(line.data(), '\0', size_t(line.size()))) {
            // A zero byte is no text: decode the line without it, as parseText() does. A line
            // that even so is neither a section nor a key (junk in a damaged file) is left
            // at that, without the cost of decoding it.
            QByteArray bytes = line.toByteArray();
            bytes.erase(std::remove(bytes.begin(), bytes.end(), '\0'), bytes.end());
            const QByteArrayView kept = trimBytes(bytes);
            if (!kept.startsWith('[') && !kept.contains('='))
                return;
            m_d->cleaned.push_back(QString::fromUtf8(bytes).toUtf8());
            line = m_d->cleaned.back();
        }
        const QByteArrayView text = trimBytes(line);
        if (text.startsWith('[')) {
            const qsizetype close = text.indexOf(']');
            if (close > 0) {
                // Keys before the first section belong to none; a later section of a name
                // already seen is not read, as only the first section of a name counts.
                std::string name = foldName(trimBytes(text.sliced(1, close - 1)));
                if (m_d->sections.count(name) != 0)
                    current = nullptr;
                else
                    current = &m_d->sections[m_d->keep(std::move(name))];
            }
            return;
        }
        if (!current || text.startsWith(';'))
            return;
        const qsizetype equals = text.indexOf('=');
        if (equals <= 0)
            return;
        const QByteArrayView name = trimBytes(text.first(equals));
        if (name.isEmpty())
            return;
        std::string folded = foldName(name);
        if (current->count(folded) == 0)
            current->emplace(m_d->keep(std::move(folded)), trimBytes(text.sliced(equals + 1)));
    });
}

IniSnapshot::~IniSnapshot() = default;

namespace {

// A value read as a number: by the integer rule, or the default for a missing key or for text
// that is no number (an empty value included).
int integerOr(const std::optional<QString>& text, int def)
{
    int value = 0;
    return text && parseIniInteger(*text, value) ? value : def;
}

} // namespace

std::optional<QString> IniSnapshot::readValue(const QString& section, const QString& key) const
{
    const QByteArrayView* raw = m_d->find(section, key);
    if (!raw)
        return std::nullopt;
    return readableValue(QString::fromUtf8(*raw));
}

QString IniSnapshot::readString(const QString& section, const QString& key,
                                const QString& def) const
{
    return readValue(section, key).value_or(def);
}

int IniSnapshot::readInteger(const QString& section, const QString& key, int def) const
{
    return integerOr(readValue(section, key), def);
}

bool IniSnapshot::readBool(const QString& section, const QString& key, bool def) const
{
    return readInteger(section, key, def ? 1 : 0) != 0;
}

IniFile::IniFile(QString path, QString defaultsPath, Writes writes)
    : m_path(std::move(path)), m_defaultsPath(std::move(defaultsPath)), m_writes(writes)
{
}

std::optional<QString> IniFile::readValue(const QString& section, const QString& key) const
{
    std::optional<QString> value = IniSnapshot(m_path).readValue(section, key);
    if (!value && !m_defaultsPath.isEmpty())
        value = IniSnapshot(m_defaultsPath).readValue(section, key);
    return value;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    return readValue(section, key).value_or(def);
}

int IniFile::readInteger(const QString& section, const QString& key, int def) const
{
    return integerOr(readValue(section, key), def);
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const
{
    return readInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    if (!storable(section, key, value))
        failWrite(m_path);
    if (m_writes == Writes::Dropped)
        return;

    const QFileInfo info(m_path);
    if (info.exists() && (!info.isFile() || !writable(m_path)))
        failWrite(m_path);
    if (!writable(info.absolutePath()))
        failWrite(m_path);

    // Every other line is kept, so the file is read whole first: one that cannot be (no
    // regular file, or larger than the bound, read only in part) is never replaced by a file
    // that would lose its lines.
    QList<Line> lines;
    if (info.exists()) {
        const RegularFileRead read = readRegularFile(m_path);
        if (read.problem != FileProblem::None)
            failWrite(m_path);
        lines = splitLines(read.data);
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

bool isStorableIniValue(const QString& value)
{
    return !holdsLineBreak(value);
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
