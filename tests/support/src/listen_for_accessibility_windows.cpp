#include "listen_for_accessibility.h"

#include <QAccessible>
#include <QWindow>

#include <windows.h>

namespace {

// The object id by which UI Automation asks for a window's root object
// (UiaRootObjectId, from uiautomationcoreapi.h, which mingw-w64 ships in a
// form only C compiles).
constexpr LPARAM UiaRootObjectId = -25;

}  // namespace

// Qt on Windows hands events to UI Automation alone, and only once a client
// has asked a window for its accessible object: until then it drops them.
// The test asks as a screen reader does (WM_GETOBJECT), which turns
// accessibility on for the process, and takes the events where Qt's own
// accessibility tests do, in the update handler, ahead of UI Automation.
void test_support::detail::ListenForAccessibility()
{
    static const bool listening = [] {
        QAccessible::installUpdateHandler(Heard);
        QWindow asked;
        ::SendMessageW(reinterpret_cast<HWND>(asked.winId()), WM_GETOBJECT, 0, UiaRootObjectId);
        return QAccessible::isActive();
    }();
    if (!listening) {
        qFatal("accessibility stayed off after WM_GETOBJECT");
    }
}
