#pragma once

#include <QString>
#include <QStringList>

// The order people give names: runs of digits compare by their value ("clip2" before
// "clip10"), the text between them without regard to letter case or accents ("Clip20" after
// "clip3", "é" beside "e"). Names that still tie compare by the number of leading zeros, then
// by their exact text, so the order is total and the same on every machine.

// Negative, zero or positive as a comes before, ties with, or comes after b.
int naturalCompare(const QString& a, const QString& b);

// Sorts names in natural order.
void sortNatural(QStringList& names);

// The sort key of one name: comparing two keys as plain text (code point by code point) gives
// the natural order of their names up to the final tie-breaks. Used to sort many names at
// once without folding each name again at every comparison.
QString naturalSortKey(const QString& name);
