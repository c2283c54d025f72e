#include "job/CommandLines.h"

#include "common/Paths.h"
#include "platform/CommandLine.h"

QString temporaryFile(const QString& tempFolder, int index)
{
    return tempFolder + QString::number(index) + QStringLiteral(".avi");
}

QString conversionCommandLine(const QString& inputFile, const QString& outputFile,
                              const QString& videoFilters)
{
    return QLatin1Char(' ') + quoteArgument(inputFile) + QStringLiteral(" -o ") +
           quoteArgument(outputFile) + QStringLiteral(" -oac mp3lame -ovc lavc -ofps 30 -vf ") +
           videoFilters;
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
                             const QString& joinOptions, const QString& videoFilters)
{
    QString inputList;
    for (const QString& input : inputFiles)
        inputList += QLatin1Char(' ') + quoteArgument(input);
    return joinCommandLine(inputList, outputFile, joinOptions) + QStringLiteral(" -checkjoin ") +
           videoFilters;
}

QString renamedOutputFile(const QString& outputFile, const QString& outputExt)
{
    const QString folder = AddTrailingBackslash(ExtractFilePath(outputFile));
    return folder + RemoveFileExt(ExtractFileName(outputFile)) + QStringLiteral("_1") + outputExt;
}
