#include "app/StartUp.h"
#include "platform/QtPlatform.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst(); // the program's own path
    QtPlatform platform;
    Program program(QCoreApplication::applicationDirPath(), args, platform);
    program.show();
    return QApplication::exec();
}
