#pragma once

#include <QString>
#include <QStringList>

// The last lines the encoder wrote, so that a failed run can say why. Chunks are added as they
// are read; a line may span chunks. Line feeds and carriage returns both end a line (progress
// text is rewritten in place with carriage returns); blank lines are skipped. A line longer
// than maxLineLength keeps only its start.
class OutputTail
{
public:
    explicit OutputTail(int maxLines = 10, int maxLineLength = 1000);

    void append(const QString& chunk);
    // The last lines, oldest first; an unfinished last line counts as a line.
    QStringList lines() const;
    void clear();

private:
    void finishLine();

    int m_maxLines;
    int m_maxLineLength;
    QStringList m_lines;
    QString m_partial;
};
