#pragma once

#include <QString>
#include <stdexcept>

// An error that a handler does not handle itself. The guard around every event handler
// shows its text in a message box; the rest of that handler is skipped.
class PlaitError : public std::runtime_error
{
public:
    explicit PlaitError(const QString& text) : std::runtime_error(text.toStdString()), m_text(text)
    {
    }
    const QString& text() const { return m_text; }

private:
    QString m_text;
};
