#include "internal.h"

#include <QMargins>

#include <windows.h>

namespace forms {

// Windows frames a window as it makes it, and its rectangle (GetWindowRect)
// takes in the whole frame, with the resize borders that Windows 10 and 11
// draw invisible. Qt's frame margins leave those out, so the frame is read
// from Windows itself, and the form is placed by its inside: the whole
// rectangle then stands where it was designed, as the original class
// library puts its windows.
bool detail::FrameKnownAtCreation()
{
    return true;
}

void detail::FitOuterRect(QWidget& form, const QRect& outer)
{
    const auto window = reinterpret_cast<HWND>(form.winId());
    RECT whole{};
    RECT inside{};
    POINT origin{0, 0};
    if (!::GetWindowRect(window, &whole) || !::GetClientRect(window, &inside) ||
        !::ClientToScreen(window, &origin))
        return;
    // Windows counts device pixels, the form Qt's.
    const qreal scale = form.devicePixelRatioF();
    const auto logical = [scale](LONG pixels) { return qRound(pixels / scale); };
    const QMargins frame(logical(origin.x - whole.left), logical(origin.y - whole.top),
                         logical(whole.right - origin.x - inside.right),
                         logical(whole.bottom - origin.y - inside.bottom));
    if (form.testAttribute(Qt::WA_Moved))
        form.setGeometry(outer.marginsRemoved(frame));
    else
        form.resize(outer.size().shrunkBy(frame));
}

}  // namespace forms
