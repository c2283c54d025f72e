/*
 * Builds MEncoder-style command-line text for each step of a job: converting every input into a
 * numbered temporary .avi, joining those parts, checking a join, copying a join, and adding
 * chapter titles. It also picks unused numbered output names and checks output names for control
 * characters. File arguments pass through quoteArgument. Each piece begins with a space, so pieces
 * can be concatenated directly.
 */
#include "job/CommandLines.h"

#include "common/ConversionOptions.h"
#include "common/Paths.h"
#include "platform/CommandLine.h"

#include <QFile>

#include <limits>
#include <sys/stat.h>

QString temporaryFile(const QString& tempFolder, int index)
{
    // The folder is concatenated without a separator, so it must already end with one: index 2
    // gives "<folder>2.avi".
    return tempFolder + QString::number(index) + QStringLiteral(".avi");
}

QString conversionCommandLine(const QString& inputFile, const QString& outputFile,
                              const QString& videoFilters)
{
    // The order is: input, "-o" output, the fixed conversion options, the scale option, and then
    // videoFilters, appended as given without quoting.
    QString line = QLatin1Char(' ') + quoteArgument(inputFile) + QStringLiteral(" -o ") +
                   quoteArgument(outputFile);
    for (std::string_view word : kConversionOptions)
        line += QLatin1Char(' ') + QLatin1String(word.data(), qsizetype(word.size()));
    return line + QLatin1Char(' ') +
           QLatin1String(kConversionScaleOption.data(), qsizetype(kConversionScaleOption.size())) +
           QLatin1Char(' ') + videoFilters;
}

QString joinInputList(const QString& tempFolder, int rows)
{
    QString list;
    // Indices 0 to rows-1 match the names temporaryFile gave the converted parts, so the join
    // reads them in conversion order.
    for (int i = 0; i < rows; ++i)
        list += QLatin1Char(' ') + quoteArgument(temporaryFile(tempFolder, i));
    return list;
}

QString joinCommandLine(const QString& inputList, const QString& outputFile,
                        const QString& joinOptions)
{
    return inputList + QStringLiteral(" -o ") + quoteArgument(outputFile) + QLatin1Char(' ') +
           joinOptions;
}

QString checkJoinCommandLine(const QStringList& inputFiles, const QString& outputFile,
                             const QString& joinOptions, const QString& videoFilters)
{
    QString inputList;
    for (const QString& input : inputFiles)
        inputList += QLatin1Char(' ') + quoteArgument(input);
    // The check runs the same join line plus "-checkjoin" and the filters, appended unquoted.
    return joinCommandLine(inputList, outputFile, joinOptions) + QStringLiteral(" -checkjoin ") +
           videoFilters;
}

QString copyJoinOptions()
{
    return QStringLiteral(" -ovc copy -oac copy");
}

QString copyJoinCommandLine(const QStringList& inputFiles, const QString& outputFile,
                            const QString& options)
{
    QString inputList;
    for (const QString& input : inputFiles)
        inputList += QLatin1Char(' ') + quoteArgument(input);
    return joinCommandLine(inputList, outputFile, options);
}

QString chaptersOption(const QStringList& inputFiles)
{
    if (inputFiles.isEmpty())
        return QString();
    QString titles;
    // Every title is preceded by '/'; "a/b.avi" and "c.mp4" give "/b/c", quoted as one argument.
    for (const QString& input : inputFiles)
        titles += QLatin1Char('/') + RemoveFileExt(ExtractFileName(input));
    return QStringLiteral(" -chapters ") + quoteArgument(titles);
}

QString numberedOutputFile(const QString& outputFile, const QString& outputExt, int number)
{
    const QString folder = AddTrailingBackslash(ExtractFilePath(outputFile));
    // For example, "/v/movie.avi" with ".mkv" and 3 gives "/v/movie_3.mkv".
    return folder + RemoveFileExt(ExtractFileName(outputFile)) + u'_' + QString::number(number) +
           outputExt;
}

QString renamedOutputFile(const QString& outputFile, const QString& outputExt,
                          const std::function<bool(const QString&)>& taken)
{
    int number = 1;
    QString candidate = numberedOutputFile(outputFile, outputExt, number);
    // The search starts at _1 and takes the first name `taken` rejects. The bound at int's maximum
    // guarantees that the loop ends.
    while (taken(candidate) && number < std::numeric_limits<int>::max())
        candidate = numberedOutputFile(outputFile, outputExt, ++number);
    return candidate;
}

QString renamedOutputFile(const QString& outputFile, const QString& outputExt)
{
    return renamedOutputFile(outputFile, outputExt, [](const QString& path) {
        struct stat info = {};
        // lstat does not follow links, so a dangling symbolic link still counts as a taken name.
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
    });
}

QString outputNameProblem(const QString& outputFile)
{
    QString shown;
    bool control = false;
    for (QChar c : outputFile) {
        // C0 controls are shown as their Control Pictures symbol: a newline (0x0A) becomes U+240A.
        if (c.unicode() < 0x20) {
            shown += QChar(0x2400 + c.unicode()); // the Control Pictures block
            control = true;
        } else if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
                   c == QChar::ParagraphSeparator) {
            // Other controls (DEL, C1) and the Unicode line and paragraph separators have no such
            // symbol and are shown as U+FFFD.
            shown += QChar(0xFFFD);
            control = true;
        } else {
            shown += c;
        }
    }
    // An empty string means the name holds no control character.
    if (!control)
        return QString();
    return QStringLiteral("The output file name \"%1\" holds a line break or another control "
                          "character; choose a name without one.")
        .arg(shown);
}
