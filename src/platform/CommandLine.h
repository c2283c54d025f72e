#pragma once

#include <QString>
#include <QStringList>

// The encoder is started with one command-line string, built as for a Windows program. These
// functions turn such a string into the argument list a Windows program would see, and turn a
// path into one argument of such a string.

// Splits a command line into arguments by the rules of the Windows C runtime. The whole string
// is arguments: it holds no program name.
//  - Blanks (space, tab) outside double quotes separate arguments; runs of blanks count once.
//  - A double quote starts or ends a quoted part and is not copied; inside a quoted part,
//    blanks are part of the argument, and two double quotes in a row give one literal quote.
//  - 2n backslashes followed by a double quote give n backslashes, and the quote acts as above;
//    2n+1 backslashes followed by a double quote give n backslashes and a literal quote.
//  - Backslashes not followed by a double quote are copied as they stand.
//  - A quoted part may make an empty argument ("" alone); an unclosed quote runs to the end.
QStringList splitCommandLine(const QString& commandLine);

// One argument, double-quoted, that splitCommandLine gives back unchanged: a double quote in
// it is escaped, and so are backslashes that come before a double quote or before the closing
// quote. Other backslashes stay as they are, so an ordinary path reads as it stands.
QString quoteArgument(const QString& argument);
