#include "shell/desktop.h"

#include <QApplication>
#include <QIcon>
#include <QString>

void shell::PrepareForDesktop()
{
    // Windows frames and places every window itself, as designed; Qt's
    // platform there is the only one.
}

void shell::UseDesktopIdentity()
{
    // Windows has no desktop entries: the identity is the executable's own.
    // Windows without an icon of their own, boxes included, take the
    // application's: the program's picture at the sizes title bars and the
    // taskbar show, built in.
    QIcon icon;
    for (const int size : {32, 64})
        icon.addFile(QStringLiteral(":/icons/musor-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
}
