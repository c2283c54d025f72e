/*
 * Stores and restores the main window's place and the last folder of each file dialog, in the
 * "Main Window" and "Folders" sections of an IniFile. restoreWindowPlace reads the stored
 * rectangle and passes it through placeOnScreens, which only computes. saveWindowPlace writes the
 * unmaximized rectangle and a separate maximized flag, so a restore can set the geometry first and
 * maximize afterwards.
 */
#include "app/Remembered.h"

#include "platform/Errors.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <climits>

namespace {

const QString kWindow = QStringLiteral("Main Window");
const QString kFolders = QStringLiteral("Folders");

} // namespace

std::optional<QRect> placeOnScreens(const QRect& stored, const QList<QRect>& screens,
                                    const QSize& minimum)
{
    // A rectangle that is invalid or smaller than the window's minimum size is rejected outright.
    if (!stored.isValid() || stored.width() < minimum.width() || stored.height() < minimum.height())
        return std::nullopt;
    for (const QRect& screen : screens) {
        if (screen.contains(stored))
            return stored;
    }
    // The screen it was on is gone or smaller: the screen it overlaps most, if it fits there.
    const QRect* best = nullptr;
    qint64 bestArea = 0;
    // The largest intersection wins. On a tie, the first screen found is kept.
    for (const QRect& screen : screens) {
        const QRect common = screen.intersected(stored);
        // The product is taken in qint64, so a very large stored width and height cannot overflow
        // int.
        const qint64 area = qint64(common.width()) * common.height();
        if (!common.isEmpty() && area > bestArea) {
            best = &screen;
            bestArea = area;
        }
    }
    // Past this check the rectangle fits the chosen screen, so each clamp below has a lower bound
    // no higher than its upper bound.
    if (!best || stored.width() > best->width() || stored.height() > best->height())
        return std::nullopt;
    QRect moved = stored;
    // For example, on a screen spanning 0..1919, left 1800 with width 400 is clamped to at most
    // 1919 - 400 + 1 = 1520.
    moved.moveLeft(std::clamp(stored.left(), best->left(), best->right() - stored.width() + 1));
    moved.moveTop(std::clamp(stored.top(), best->top(), best->bottom() - stored.height() + 1));
    return moved;
}

void restoreWindowPlace(QWidget& window, const IniFile& ini)
{
    // INT_MIN marks a missing key, because 0 and negative coordinates are real positions on
    // multi-screen layouts.
    const int left = ini.readInteger(kWindow, QStringLiteral("Left"), INT_MIN);
    const int top = ini.readInteger(kWindow, QStringLiteral("Top"), INT_MIN);
    const int width = ini.readInteger(kWindow, QStringLiteral("Width"), 0);
    const int height = ini.readInteger(kWindow, QStringLiteral("Height"), 0);
    if (left == INT_MIN || top == INT_MIN || width <= 0 || height <= 0)
        return;
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens << screen->availableGeometry();
    const std::optional<QRect> place =
        placeOnScreens(QRect(left, top, width, height), screens, window.minimumSize());
    if (!place)
        return;
    window.setGeometry(*place);
    // Maximizing after setGeometry keeps the stored rectangle as the window's normal geometry.
    if (ini.readBool(kWindow, QStringLiteral("Maximized"), false))
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

void saveWindowPlace(const QWidget& window, IniFile& ini)
{
    const bool maximized = window.isMaximized();
    // When the window is maximized, its normal geometry is stored, so the next run restores the
    // unmaximized size and place.
    const QRect place = maximized ? window.normalGeometry() : window.geometry();
    ini.writeInteger(kWindow, QStringLiteral("Left"), place.left());
    ini.writeInteger(kWindow, QStringLiteral("Top"), place.top());
    ini.writeInteger(kWindow, QStringLiteral("Width"), place.width());
    ini.writeInteger(kWindow, QStringLiteral("Height"), place.height());
    ini.writeBool(kWindow, QStringLiteral("Maximized"), maximized);
}

QString lastDialogFolder(const IniFile& ini, const QString& dialog)
{
    const QString folder = ini.readString(kFolders, dialog, QString());
    // A stored folder that no longer exists gives an empty string, so the dialog falls back to its
    // own default.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void rememberDialogFolder(IniFile ini, const QString& dialog, const QString& folder)
{
    if (folder.isEmpty())
        return;
    try {
        ini.writeString(kFolders, dialog, QDir::cleanPath(folder));
    } catch (const PlaitError&) {
    }
}
