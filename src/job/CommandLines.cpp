#include "job/CommandLines.h"

#include "common/ConversionOptions.h"
#include "common/Paths.h"
#include "platform/CommandLine.h"

QString temporaryFile(const QString& tempFolder, int index)
{
    return tempFolder + QString::number(index) + QStringLiteral(".avi");
}

QString conversionCommandLine(const QString& inputFile, const QString& outputFile,
                              const QString& scale)
{
    QString line = QLatin1Char(' ') + quoteArgument(inputFile) + QStringLiteral(" -o ") +
                   quoteArgument(outputFile);
    for (std::string_view word : kConversionOptions)
        line += QLatin1Char(' ') + QLatin1String(word.data(), qsizetype(word.size()));
    return line + QLatin1Char(' ') +
           QLatin1String(kConversionScaleOption.data(), qsizetype(kConversionScaleOption.size())) +
           QStringLiteral(" scale=") + scale;
}

QString joinInputList(const QString& tempFolder, int rows)
{
    QString list;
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
                             const QString& joinOptions, const QString& scale)
{
    QString inputList;
    for (const QString& input : inputFiles)
        inputList += QLatin1Char(' ') + quoteArgument(input);
    return joinCommandLine(inputList, outputFile, joinOptions) +
           QStringLiteral(" -checkjoin scale=") + scale;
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
    for (const QString& input : inputFiles)
        titles += QLatin1Char('/') + RemoveFileExt(ExtractFileName(input));
    return QStringLiteral(" -chapters ") + quoteArgument(titles);
}

QString renamedOutputFile(const QString& outputFile, const QString& outputExt)
{
    const QString folder = AddTrailingBackslash(ExtractFilePath(outputFile));
    return folder + RemoveFileExt(ExtractFileName(outputFile)) + QStringLiteral("_1") + outputExt;
}
