/*
 * Decides which files enter the task list and how they are named and ordered. Extension lists
 * become wildcard masks and dialog filters, which the folder scans use to sort a folder's plain
 * files into inputs, other files and names whose bytes are not UTF-8, each list in natural order.
 * The command line either names paths directly or names a list file whose lines become the paths.
 * One UTF-8 checker serves both the test for undecodable names and the percent-escaped text shown
 * for them.
 */
#include "tasklist/InputRules.h"

#include "common/Paths.h"
#include "platform/RegularFile.h"
#include "tasklist/NaturalOrder.h"
#include "tasklist/TimeText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <dirent.h>
#include <sys/stat.h>

QStringList defaultInputExtensions()
{
    return {QStringLiteral(".avi"),  QStringLiteral(".mpg"), QStringLiteral(".mpeg"),
            QStringLiteral(".mp4"),  QStringLiteral(".wmv"), QStringLiteral(".mov"),
            QStringLiteral(".vob"),  QStringLiteral(".asf"), QStringLiteral(".mkv"),
            QStringLiteral(".webm"), QStringLiteral(".m4v"), QStringLiteral(".mts"),
            QStringLiteral(".m2ts"), QStringLiteral(".ts"),  QStringLiteral(".3gp"),
            QStringLiteral(".3g2"),  QStringLiteral(".flv"), QStringLiteral(".ogv"),
            QStringLiteral(".dv")};
}

QString inputMaskOf(const QStringList& extensions)
{
    QString mask;
    for (const QString& ext : extensions)
        mask += QLatin1Char('*') + ext + QLatin1Char(';');
    return mask;
}

QString openDialogFilterOf(const QStringList& extensions)
{
    QString entries;
    for (const QString& ext : extensions) {
        // Each extension makes one entry, named by its text without the dot in upper case: ".avi"
        // gives "AVI Files (*.avi)|*.avi|".
        entries += ext.mid(1).toUpper() + QStringLiteral(" Files (*") + ext +
                   QStringLiteral(")|*") + ext + QLatin1Char('|');
    }
    const QString mask = inputMaskOf(extensions);
    return QStringLiteral("All Support Files(") + mask + QStringLiteral(")|") + mask +
           QLatin1Char('|') + entries + QStringLiteral("All Files (*.*)|*.*");
}

bool isSupportedFileName(const QString& fileName, const QStringList& extensions)
{
    // The comparison is exact after folding, so the extensions must be lower case with their dot,
    // as defaultInputExtensions() gives them.
    const QString ext = LowerAscii(ExtractFileExt(fileName));
    if (ext.isEmpty())
        return false;
    for (const QString& supported : extensions) {
        if (ext == supported)
            return true;
    }
    return false;
}

namespace {

QStringList plainFileNames(const QString& folder, const QStringList& patterns)
{
    QDir dir(folder);
    dir.setNameFilters(patterns);
    // Without QDir::CaseSensitive the patterns match without regard to case; without
    // QDir::Hidden, names beginning with "." are left out.
    dir.setFilter(QDir::Files | QDir::NoDotAndDotDot);
    dir.setSorting(QDir::Unsorted);
    QStringList names;
    for (const QString& name : dir.entryList()) {
        if (!name.startsWith(QLatin1Char('.')))
            names << name;
    }
    return names;
}

} // namespace

QStringList folderInputNames(const QString& folder, const QString& mask)
{
    // The mask's trailing ";" would leave an empty pattern; SkipEmptyParts drops it.
    QStringList names = plainFileNames(folder, mask.split(QLatin1Char(';'), Qt::SkipEmptyParts));
    sortNatural(names);
    return names;
}

QStringList folderOtherNames(const QString& folder, const QString& mask)
{
    const QStringList patterns = mask.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    QStringList names;
    // An empty filter list makes the scan return every plain, non-hidden file; the mask is applied
    // here instead, with QDir::match ignoring case like the scan's own filters.
    for (const QString& name : plainFileNames(folder, {})) {
        if (!QDir::match(patterns, name))
            names << name;
    }
    sortNatural(names);
    return names;
}

QStringList openDialogAddOrder(const QStringList& chosen)
{
    // By file name; files of one name in several folders by their whole paths.
    QStringList order = chosen;
    std::stable_sort(order.begin(), order.end(), [](const QString& a, const QString& b) {
        const int byName = naturalCompare(ExtractFileName(a), ExtractFileName(b));
        // Natural order of the bare names decides first; only equal names fall back to the whole
        // paths, so "b/clip.avi" follows "a/clip.avi".
        return byName != 0 ? byName < 0 : naturalCompare(a, b) < 0;
    });
    return order;
}

bool isListFileArgument(const QString& argument)
{
    return LowerAscii(ExtractFileExt(argument)) == QLatin1String(".tmp");
}

QStringList listFileLines(const QByteArray& content)
{
    QStringList lines = QString::fromUtf8(content).split(QLatin1Char('\n'));
    // A final line break leaves an empty last part: "a\nb\n" splits into "a", "b", "" and the last
    // is dropped; empty content gives no lines at all.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return lines;
}

QStringList commandLinePaths(const QStringList& args)
{
    if (args.isEmpty())
        return {};
    if (isListFileArgument(args.first())) {
        // Only a regular file is read, and only up to the size bound: a pipe or a device named
        // as a list would hold the start-up or fill the memory. Of a larger file the whole
        // lines of its leading part are taken (the start-up names the file in a notice).
        const RegularFileRead list = readRegularFile(args.first());
        // A too-large file is still used, through the whole lines of what was read; every other
        // problem yields no paths.
        if (list.problem != FileProblem::None && list.problem != FileProblem::TooLarge)
            return {};
        return listFileLines(wholeLines(list));
    }
    return args;
}

ProbeTexts probeTextsOf(const QString& durationMs, const QString& width, const QString& height)
{
    // Anything past a million years is no media duration (and would overflow the time text).
    constexpr double longestMs = 1000.0 * 3600 * 24 * 366 * 1e6;
    ProbeTexts texts;
    bool ok = false;
    const double ms = durationMs.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(ms) || ms < 0 || ms > longestMs)
        return texts;
    texts.readable = true;
    texts.lengthText = SecondsToTimeText(ms / 1000.0);
    // Width and height are joined unchecked: a file with a duration but no video stream gets the
    // size text "x".
    texts.sizeText = width + QLatin1Char('x') + height;
    return texts;
}

QString unsupportedFilesNotice(const QString& firstSkipped, int count)
{
    if (count <= 1)
        return QStringLiteral("\"%1\" could not be read as a video file and was not added.")
            .arg(firstSkipped);
    return QStringLiteral("%1 files could not be read as video files and were not added, "
                          "the first being \"%2\".")
        .arg(QString::number(count), firstSkipped);
}

namespace {

// The length of the valid UTF-8 sequence at the start of bytes, or 0 when there is none.
int utf8SequenceLength(const unsigned char* bytes, qsizetype available)
{
    const unsigned char lead = bytes[0];
    int length = 0;
    char32_t code = 0;
    if (lead < 0x80)
        return 1;
    // 0xC0 and 0xC1 can only start overlong two-byte forms and 0xF5 upward would exceed U+10FFFF,
    // so these, like stray continuation bytes, reach the else branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (available < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        // Each following byte must have the form 10xxxxxx and adds its six low bits to the code
        // point.
        if ((bytes[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (bytes[i] & 0x3F);
    }
    // E0 80 80 decodes to 0, below 0x800, so it is overlong; surrogates such as ED A0 80 (U+D800)
    // and F4 90 80 80 (U+110000) fail too.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (overlong || surrogate || code > 0x10FFFF)
        return 0;
    return length;
}

bool isValidUtf8(const QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (qsizetype i = 0; i < bytes.size();) {
        const int length = utf8SequenceLength(data + i, bytes.size() - i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

} // namespace

QString shownFileName(const QByteArray& name)
{
    const auto* data = reinterpret_cast<const unsigned char*>(name.constData());
    QString shown;
    for (qsizetype i = 0; i < name.size();) {
        const int length = utf8SequenceLength(data + i, name.size() - i);
        if (length == 0) {
            // A rejected byte is escaped alone and scanning restarts at the next byte, so "\xE9ab"
            // shows as "%E9ab"; such bytes are at least 0x80, so always two digits.
            shown +=
                QLatin1Char('%') +
                QString::number(uint(data[i]), 16).rightJustified(2, QLatin1Char('0')).toUpper();
            ++i;
        } else {
            shown += QString::fromUtf8(name.constData() + i, length);
            i += length;
        }
    }
    return shown;
}

QStringList undecodableInputNames(const QString& folder, const QString& mask)
{
    QStringList names;
    const QByteArray native = QFile::encodeName(folder);
    DIR* dir = ::opendir(native.constData());
    if (!dir)
        return names;
    const QStringList patterns = mask.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        // Dot names are hidden and valid UTF-8 names are already listed by folderInputNames(), so
        // only the undecodable rest is examined.
        if (name.startsWith('.') || isValidUtf8(name))
            continue;
        const QString shown = shownFileName(name);
        // Patterns are matched against the escaped name, so an ASCII extension such as ".avi"
        // still matches.
        if (!QDir::match(patterns, shown))
            continue;
        struct stat info = {};
        // fstatat relative to the open directory's descriptor, with flag 0, follows symbolic
        // links, so a link to a regular file is listed; a failed stat leaves the entry out.
        if (::fstatat(::dirfd(dir), name.constData(), &info, 0) == 0 && S_ISREG(info.st_mode))
            names << shown;
    }
    ::closedir(dir);
    sortNatural(names);
    return names;
}

bool isUndecodablePath(const QString& path)
{
    // A path holding U+FFFD that does exist is an ordinary name containing that character, so it
    // counts as decodable.
    return path.contains(QChar::ReplacementCharacter) && !QFileInfo::exists(path);
}
