#include "shell/desktop.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <windows.h>

void shell::PrepareForDesktop()
{
    // Windows frames and places every window itself, as designed; Qt's
    // platform there is the only one.
}

void shell::UseDesktopIdentity()
{
    // Windows has no desktop entries: the identity is the executable's
    // own, its icon resource, which Explorer and the taskbar show. Windows
    // without an icon of their own, boxes included, take the application's:
    // the same pictures, as the executable carries them.
    const HINSTANCE executable = ::GetModuleHandleW(nullptr);
    QIcon icon;
    for (const int size : {16, 32, 48, 256}) {
        const auto picture =
            static_cast<HICON>(::LoadImageW(executable, L"IDI_ICON1", IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
        if (picture == nullptr) {
            continue;
        }
        icon.addPixmap(QPixmap::fromImage(QImage::fromHICON(picture)));
        ::DestroyIcon(picture);
    }
    QApplication::setWindowIcon(icon);
}
