/*
 * Converts between one Windows-style command-line string and its argument list: splitCommandLine
 * walks the string once, splitting on unquoted blanks and resolving quotes and backslash runs, and
 * quoteArgument wraps one argument so that the splitter returns it unchanged.
 */
#include "platform/CommandLine.h"

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

} // namespace

QStringList splitCommandLine(const QString& commandLine)
{
    QStringList arguments;
    const qsizetype size = commandLine.size();
    qsizetype i = 0;
    while (true) {
        while (i < size && isBlank(commandLine.at(i)))
            ++i;
        if (i >= size)
            break;

        QString argument;
        bool quoted = false;
        while (i < size) {
            const QChar c = commandLine.at(i);
            if (c == u'\\') {
                // The whole run of backslashes is counted first, since its meaning depends on
                // whether a quote follows it.
                qsizetype slashes = 0;
                while (i < size && commandLine.at(i) == u'\\') {
                    ++slashes;
                    ++i;
                }
                if (i < size && commandLine.at(i) == u'"') {
                    argument.append(QString(slashes / 2, u'\\'));
                    // Three backslashes then a quote give one backslash and a literal quote; two
                    // give one backslash.
                    if (slashes % 2 == 1) {
                        argument.append(u'"');
                        ++i;
                    }
                    // With an even count the quote is handled below as a quote.
                } else {
                    argument.append(QString(slashes, u'\\'));
                }
                // Continuing without advancing looks again at the character after the run, so an
                // even count's quote reaches the quote branch.
                continue;
            }
            if (c == u'"') {
                if (quoted && i + 1 < size && commandLine.at(i + 1) == u'"') {
                    argument.append(u'"');
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
                continue;
            }
            if (!quoted && isBlank(c))
                break;
            argument.append(c);
            ++i;
        }
        arguments.append(argument);
    }
    return arguments;
}

QString quoteArgument(const QString& argument)
{
    QString quoted(u'"');
    qsizetype slashes = 0;
    for (const QChar c : argument) {
        if (c == u'\\') {
            ++slashes;
            continue;
        }
        if (c == u'"') {
            // Each backslash before the quote is doubled, and one more escapes the quote.
            quoted.append(QString(slashes * 2 + 1, u'\\'));
            quoted.append(u'"');
        } else {
            quoted.append(QString(slashes, u'\\'));
            quoted.append(c);
        }
        slashes = 0;
    }
    // Backslashes before the closing quote are doubled so that it still closes.
    quoted.append(QString(slashes * 2, u'\\'));
    quoted.append(u'"');
    return quoted;
}
