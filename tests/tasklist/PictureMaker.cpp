// A program start in small, for the tests of the row pictures: makes the picture of one video
// with the task list's picture loader and says what became of it, one line on its standard
// output: "picture <width>x<height> <file>" or "none". It then waits for its standard input to
// close before it ends (and its loader with it), so that a test may look at the files or kill
// it meanwhile.
//
//     plaitwell_picturemaker CACHE-FOLDER VIDEO TIME-LIMIT-MS
#include "tasklist/Thumbnails.h"

#include <QCoreApplication>
#include <QImageReader>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: plaitwell_picturemaker CACHE-FOLDER VIDEO TIME-LIMIT-MS\n");
        return 2;
    }
    const QString video = args.at(2);
    ThumbnailLoader loader(nullptr, args.at(1), 1);
    loader.setTimeLimit(args.at(3).toInt());
    QObject::connect(&loader, &ThumbnailLoader::idle, &app, [&] {
        const QString file = loader.pictureFile(video);
        if (file.isEmpty()) {
            std::printf("none\n");
        } else {
            const QSize size = QImageReader(file).size();
            std::printf("picture %dx%d %s\n", size.width(), size.height(), qPrintable(file));
        }
        std::fflush(stdout);
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            QCoreApplication::quit();
    });
    loader.request(video, 1.0);
    return app.exec();
}
