#pragma once

// Included by test_support/qt/window_rects.h.

namespace test_support {

// What Qt reads from the window manager.
inline TWindowRects WindowRects(const QWidget& window)
{
    return {window.frameGeometry(), window.geometry()};
}

}  // namespace test_support
