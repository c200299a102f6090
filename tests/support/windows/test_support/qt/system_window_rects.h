#pragma once

// Included by test_support/qt/window_rects.h.

#include <windows.h>

namespace test_support {

// What Windows reports (GetWindowRect, GetClientRect), which Qt's own frame
// geometry is not: it leaves out the resize borders.
inline TWindowRects WindowRects(const QWidget& window)
{
    const auto handle = reinterpret_cast<HWND>(window.winId());
    RECT outer{};
    RECT inside{};
    POINT origin{0, 0};
    ::GetWindowRect(handle, &outer);
    ::GetClientRect(handle, &inside);
    ::ClientToScreen(handle, &origin);
    const qreal scale = window.devicePixelRatioF();
    const auto rect = [scale](LONG left, LONG top, LONG right, LONG bottom) {
        return QRect(QPoint(qRound(left / scale), qRound(top / scale)),
                     QPoint(qRound(right / scale) - 1, qRound(bottom / scale) - 1));
    };
    return {rect(outer.left, outer.top, outer.right, outer.bottom),
            rect(origin.x, origin.y, origin.x + inside.right, origin.y + inside.bottom)};
}

}  // namespace test_support
