#pragma once

#include "platform/Errors.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <exception>
#include <utility>

class QWidget;

// Runs one event handler. An exception leaving it is shown in a message box with its text and
// the program goes on: no exception ever crosses the Qt event loop.
void showHandlerError(Platform& platform, QWidget* owner, const QString& text);

template <class Handler> void guarded(Platform& platform, QWidget* owner, Handler&& handler)
{
    try {
        std::forward<Handler>(handler)();
    } catch (const PlaitError& e) {
        showHandlerError(platform, owner, e.text());
    } catch (const std::exception& e) {
        showHandlerError(platform, owner, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        showHandlerError(platform, owner, QStringLiteral("Unknown error."));
    }
}

// The message pump: serve every pending event (clicks, timer ticks, painting), then return.
inline void processMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}
