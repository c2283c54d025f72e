/*
 * Keeps the encoder's last non-blank lines in a rolling window: append reads characters one by one
 * and closes a line at each line feed or carriage return, and lines adds any unfinished text
 * without storing it.
 */
#include "job/OutputTail.h"

#include <algorithm>

OutputTail::OutputTail(int maxLines, int maxLineLength)
    : m_maxLines(std::max(1, maxLines)), m_maxLineLength(std::max(1, maxLineLength))
{
}

void OutputTail::append(const QString& chunk)
{
    for (const QChar c : chunk) {
        if (c == u'\n' || c == u'\r')
            finishLine();
        else if (m_partial.size() < m_maxLineLength)
            m_partial.append(c);
    }
}

QStringList OutputTail::lines() const
{
    QStringList result = m_lines;
    const QString last = m_partial.trimmed();
    if (!last.isEmpty()) {
        result.append(last);
        // The unfinished line counts toward maxLines, so with a full window the oldest kept line
        // gives way to it.
        if (result.size() > m_maxLines)
            result.removeFirst();
    }
    return result;
}

void OutputTail::clear()
{
    m_lines.clear();
    m_partial.clear();
}

void OutputTail::finishLine()
{
    const QString line = m_partial.trimmed();
    m_partial.clear();
    if (line.isEmpty())
        return;
    m_lines.append(line);
    if (m_lines.size() > m_maxLines)
        m_lines.removeFirst();
}
