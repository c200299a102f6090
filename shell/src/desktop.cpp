#include "shell/desktop.h"

#include <QApplication>
#include <QIcon>

void shell::UseDesktopIdentity()
{
    // One name for the entry, its icon and the app id. On X11 the window
    // class stays the executable's name, which the entry gives as its
    // StartupWMClass.
    const QString entry = QStringLiteral("org.example.Musor");
    QGuiApplication::setDesktopFileName(entry);
    // The installed icon, or the same picture built in for a run from the
    // build tree. Windows without an icon of their own, boxes included,
    // take the application's.
    QApplication::setWindowIcon(QIcon::fromTheme(entry, QIcon(QStringLiteral(":/icons/%1.svg").arg(entry))));
}
