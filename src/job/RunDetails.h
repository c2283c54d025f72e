#pragma once

#include "platform/Process.h"

#include <QString>
#include <QStringList>

// The "Details" part of a failed encoder run's notice: the run's whole command line (the
// encoder's path and its arguments as the program built them), how the run ended, and the
// last lines the encoder wrote, so that the user can copy them into a report.
QString encoderRunDetails(const QString& encoderPath, const QString& commandLine,
                          const ProcessExit& exit, const QStringList& lastLines);
