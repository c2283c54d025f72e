#include "app/StartUp.h"
#include "desktop/DesktopBuses.h"
#include "platform/QtPlatform.h"
#include "tasklist/MediaInfoDll.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Before QApplication: paths with letters outside ASCII need a UTF-8 character type.
    useUtf8CharacterType();
    QApplication app(argc, argv);
    // Before the first widget: Qt's accessibility must not wait for a session bus that has
    // stopped answering.
    steerQtAwayFromSilentSessionBus();
    QStringList args = QCoreApplication::arguments();
    args.removeFirst(); // the program's own path
    QtPlatform platform;
    Program program(QCoreApplication::applicationDirPath(), args, platform);
    return program.exec();
}
