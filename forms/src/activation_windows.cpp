#include "internal.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QTimer>

#include <iterator>
#include <string_view>

#include <windows.h>

namespace forms {

namespace {

// Wine's ntdll tells its version; Windows' has no such export.
bool UnderWine()
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The hidden window Qt's Windows style opens its item view theme on, in
// this process. Qt names its window classes after its version (and build
// and namespace), then the class, and adds a UUID where another Qt in the
// process has the name already: "Qt682QTreeViewThemeHelperWindowClass".
bool IsThemeHelper(HWND window)
{
    DWORD process = 0;
    if (window == nullptr || ::GetWindowThreadProcessId(window, &process) == 0 || process != ::GetCurrentProcessId() ||
        ::IsWindowVisible(window) != FALSE) {
        return false;
    }
    wchar_t type[256] = {};
    const int length = ::GetClassNameW(window, type, static_cast<int>(std::size(type)));
    const std::wstring_view name(type, static_cast<std::size_t>(length > 0 ? length : 0));
    return name.starts_with(L"Qt") && name.find(L"QTreeViewThemeHelperWindowClass") != std::wstring_view::npos;
}

// A window that can take the keys: on the screen, not minimised and
// enabled (a form behind a modal box is not).
bool TakesKeys(HWND window)
{
    return window != nullptr && ::IsWindowVisible(window) != FALSE && ::IsIconic(window) == FALSE &&
        ::IsWindowEnabled(window) != FALSE;
}

// Wine activates a hidden window when it is made a top-level window
// (SetParent places it on top without SWP_NOACTIVATE); Windows does not.
// Qt 6.8's Windows style makes its hidden theme window that way the first
// time a list draws its current line, so under Wine the keyboard left the
// form the user had just clicked, and the keys typed next went nowhere.
// Where the theme window takes the activation from a window of ours, it is
// given back, once that move is over, to the box in front of that window
// or to the window itself, whichever takes keys: the last popup that was
// active may since have been hidden or disabled. Every other activation,
// of a hidden window of ours too, is left as it came.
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
        if (!IsThemeHelper(taker)) {
            return false;
        }
        QTimer::singleShot(0, QCoreApplication::instance(), [lost, taker] {
            if (::GetForegroundWindow() != taker || !IsThemeHelper(taker)) {
                return;
            }
            for (const HWND receiver : {::GetLastActivePopup(lost), lost}) {
                if (TakesKeys(receiver)) {
                    ::SetForegroundWindow(receiver);
                    return;
                }
            }
        });
        return false;
    }
};

}  // namespace

void detail::KeepActivationOnScreen()
{
    // Windows gives the activation as the program asks: only Wine's fault
    // is mended.
    static const bool installed = [] {
        if (!UnderWine()) {
            return false;
        }
        static TActivationKeeper keeper;
        QCoreApplication::instance()->installNativeEventFilter(&keeper);
        return true;
    }();
    static_cast<void>(installed);
}

}  // namespace forms
