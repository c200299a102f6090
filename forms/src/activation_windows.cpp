#include "internal.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QTimer>

#include <windows.h>

namespace forms {

namespace {

bool IsHiddenWindowOfOurs(HWND window)
{
    DWORD process = 0;
    return window != nullptr && ::GetWindowThreadProcessId(window, &process) != 0 &&
        process == ::GetCurrentProcessId() && ::IsWindowVisible(window) == FALSE;
}

// Wine activates a hidden window when it is made a top-level window
// (SetParent places it on top without SWP_NOACTIVATE); Windows does not.
// Qt's Windows style makes its hidden theme window that way the first time
// a list draws its current line, so under Wine the keyboard left the form
// the user had just clicked, and the keys typed next went nowhere. Where
// the activation goes from a window of ours to a hidden one of ours, it is
// given back, once that move is over, to the window it came from or to
// the box in front of that window.
class TActivationKeeper : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* /*result*/) override
    {
        const MSG& msg = *static_cast<const MSG*>(message);
        if (type != "windows_generic_MSG" || msg.message != WM_ACTIVATE || LOWORD(msg.wParam) != WA_INACTIVE) {
            return false;
        }
        const HWND lost = msg.hwnd;
        const auto taker = reinterpret_cast<HWND>(msg.lParam);
        if (!IsHiddenWindowOfOurs(taker)) {
            return false;
        }
        QTimer::singleShot(0, QCoreApplication::instance(), [lost, taker] {
            if (::GetForegroundWindow() == taker && IsHiddenWindowOfOurs(taker) && ::IsWindowVisible(lost) != FALSE &&
                ::IsIconic(lost) == FALSE) {
                ::SetForegroundWindow(::GetLastActivePopup(lost));
            }
        });
        return false;
    }
};

}  // namespace

void detail::KeepActivationOnScreen()
{
    static TActivationKeeper keeper;
    static const bool installed = [] {
        QCoreApplication::instance()->installNativeEventFilter(&keeper);
        return true;
    }();
    static_cast<void>(installed);
}

}  // namespace forms
