#pragma once

#include <QRect>
#include <QWidget>

namespace test_support {

// A shown window as the window system has it, in Qt's pixels: its outer
// rectangle, frame included, and its inside.
struct TWindowRects {
    QRect Outer;
    QRect Inside;
};

// As each system tells it (system_window_rects.h, one per system).
inline TWindowRects WindowRects(const QWidget& window);

}  // namespace test_support

#include "test_support/qt/system_window_rects.h"
