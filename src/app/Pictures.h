#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

// The program's pictures: toolbar icons, the welcome panel's background, the logo and the
// application icon, drawn from the SVG files built into the program (":/pictures/").

// The resource path of a picture by its file name without ".svg" ("start", "logo", ...).
QString picturePath(const QString& name);

// The picture drawn at a logical size for a screen of the given pixel ratio; a null pixmap
// when the picture does not exist.
QPixmap renderPicture(const QString& name, const QSize& size, qreal devicePixelRatio = 1.0);

// The greyed, faded look of a picture on a disabled button: the same shapes in grey, lighter
// and half transparent, so that a disabled button reads as such whatever the style.
QImage disabledLook(const QImage& image);

// A toolbar icon: the picture at 48 by 48 pixels (and twice that for high-density screens),
// with its disabled look as the icon's disabled mode.
QIcon toolbarPicture(const QString& name);

// The application's own icon ("plaitwell"), for the windows and the desktop.
QIcon applicationIcon();
