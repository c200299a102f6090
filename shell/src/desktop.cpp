#include "shell/desktop.h"

#include <QApplication>
#include <QIcon>
#include <QStandardPaths>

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
    const QString installed = QStandardPaths::locate(
        QStandardPaths::GenericDataLocation, QStringLiteral("icons/hicolor/scalable/apps/%1.svg").arg(entry));
    const QIcon drawing(installed.isEmpty() ? QStringLiteral(":/icons/%1.svg").arg(entry) : installed);
    // Drawn once, at the sizes taskbars and title bars show: a window made
    // later, each box among them, then carries the pictures without the SVG
    // drawn again at every size for every new window.
    QIcon icon;
    for (const int size : {32, 64})
        icon.addPixmap(drawing.pixmap(QSize(size, size), 1.0));
    QApplication::setWindowIcon(icon);
}
