#include "internal.h"

#include <windows.h>

namespace forms {

// The show command the program was started with, as Windows hands it on
// (start /max gives 3, start /min 7): maximised, minimised without taking
// the focus, or else normal.
Qt::WindowStates detail::StartupWindowState()
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    ::GetStartupInfoW(&startup);
    if ((startup.dwFlags & STARTF_USESHOWWINDOW) == 0) {
        return Qt::WindowNoState;
    }
    switch (startup.wShowWindow) {
    case SW_SHOWMAXIMIZED:
        return Qt::WindowMaximized;
    case SW_SHOWMINNOACTIVE:
        // Qt shows a window that is not yet on the screen minimised without
        // activating it.
        return Qt::WindowMinimized;
    default:
        return Qt::WindowNoState;
    }
}

}  // namespace forms
