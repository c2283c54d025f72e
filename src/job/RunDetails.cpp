/*
 * Builds a failed encoder run's details text: the command line with the encoder path in native
 * separators, how the run ended, then its last lines or "(none)".
 */
#include "job/RunDetails.h"

#include <QDir>

QString encoderRunDetails(const QString& encoderPath, const QString& commandLine,
                          const ProcessExit& exit, const QStringList& lastLines)
{
    QString details = QStringLiteral("Command line:\n") + QDir::toNativeSeparators(encoderPath) +
                      QLatin1Char(' ') + commandLine.trimmed() + QStringLiteral("\n\n");
    // A run that was not killed and has a negative code gets no ending sentence.
    if (exit.kind == ProcessExit::Kind::Killed)
        details += QStringLiteral("The encoder was ended by signal %1.\n\n").arg(exit.code);
    else if (exit.code >= 0)
        details += QStringLiteral("The encoder ended with exit status %1.\n\n").arg(exit.code);
    details += QStringLiteral("Its last lines:\n");
    details += lastLines.isEmpty() ? QStringLiteral("(none)") : lastLines.join(QLatin1Char('\n'));
    return details;
}
