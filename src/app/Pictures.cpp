/*
 * Draws the program's SVG resources into pixmaps and icons. renderPicture does the drawing.
 * toolbarPicture calls it at pixel ratios 1 and 2 and adds a grey copy made by disabledLook for
 * the disabled mode. applicationIcon calls it at seven square sizes.
 */
#include "app/Pictures.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

QString picturePath(const QString& name)
{
    return QStringLiteral(":/pictures/") + name + QStringLiteral(".svg");
}

QPixmap renderPicture(const QString& name, const QSize& size, qreal devicePixelRatio)
{
    // A missing resource or an empty size gives a null pixmap instead of drawing.
    if (!QFile::exists(picturePath(name)) || size.isEmpty())
        return {};
    QSvgRenderer renderer(picturePath(name));
    if (!renderer.isValid())
        return {};
    // The image is sized in device pixels, so 48 by 48 at ratio 2 is 96 by 96. The ratio set below
    // then lays it out at 48 logical pixels.
    QImage image(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    // The new image's memory is not cleared, so it is made transparent before drawing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    image.setDevicePixelRatio(devicePixelRatio);
    return QPixmap::fromImage(image);
}

QImage disabledLook(const QImage& image)
{
    // Straight (not premultiplied) ARGB, so the qRgba values written below are read as plain
    // colour plus alpha.
    QImage grey = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < grey.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            const QRgb pixel = line[x];
            // Luminance, then lifted towards white so the shapes stay legible but quiet.
            const int luma = qGray(pixel);
            // Maps luma 0..255 onto 110..235. Black becomes 110, and white becomes 235.
            const int light = 110 + luma * 125 / 255;
            // Rounded up, so that no faint edge of the shape vanishes.
            line[x] = qRgba(light, light, light, (qAlpha(pixel) * 55 + 99) / 100);
        }
    }
    grey.setDevicePixelRatio(image.devicePixelRatio());
    return grey;
}

QIcon toolbarPicture(const QString& name)
{
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        const QPixmap normal = renderPicture(name, QSize(48, 48), ratio);
        // If either ratio fails, the whole icon is empty instead of partly filled.
        if (normal.isNull())
            return {};
        icon.addPixmap(normal, QIcon::Normal);
        icon.addPixmap(QPixmap::fromImage(disabledLook(normal.toImage())), QIcon::Disabled);
    }
    return icon;
}

QIcon applicationIcon()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(renderPicture(QStringLiteral("plaitwell"), QSize(size, size)));
    return icon;
}
