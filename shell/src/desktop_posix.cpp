#include "shell/desktop.h"

#include <QApplication>
#include <QByteArray>
#include <QIcon>
#include <QList>
#include <QStandardPaths>

void shell::PrepareForDesktop()
{
    // GNOME's compositor frames and places X11 windows, but not Wayland
    // ones: there Qt draws its own title bar, which on a box offers
    // minimise and maximise and may cut the caption, counts an unseen
    // shadow in the frame and so shrinks the window's inside, and neither
    // the window's designed place nor a box's centre holds. Through
    // Xwayland, which GNOME runs for such programs, all of them hold. A
    // platform the user chose (QT_QPA_PLATFORM, -platform) stays.
    const QList<QByteArray> desktops = qgetenv("XDG_CURRENT_DESKTOP").toLower().split(':');
    if (desktops.contains("gnome") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        !qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    // GNOME's platform theme brings up GTK, which would register the
    // process on the accessibility bus a second time, holding no window: a
    // screen reader would find two programs of that name, one of them
    // empty. The window is known through Qt's own registration alone.
    qputenv("NO_AT_BRIDGE", "1");
}

void shell::UseDesktopIdentity()
{
    // One name for the entry, its icon and the app id. On X11 the window
    // class stays the executable's name, which the entry gives as its
    // StartupWMClass.
    const QString entry = QStringLiteral("org.example.Musor");
    QGuiApplication::setDesktopFileName(entry);
    // The installed icon, found where the package puts it rather than
    // through the icon theme, whose index would be read at every start;
    // else the same picture built in, for a run from the build tree.
    // Windows without an icon of their own, boxes included, take the
    // application's.
    const QString installed = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                     QStringLiteral("icons/hicolor/scalable/apps/%1.svg").arg(entry));
    const QIcon drawing(installed.isEmpty() ? QStringLiteral(":/icons/%1.svg").arg(entry) : installed);
    // Drawn once, at the sizes taskbars and title bars show: a window made
    // later, each box among them, then carries the pictures without the SVG
    // drawn again at every size for every new window.
    QIcon icon;
    for (const int size : {32, 64}) {
        icon.addPixmap(drawing.pixmap(QSize(size, size), 1.0));
    }
    QApplication::setWindowIcon(icon);
}
