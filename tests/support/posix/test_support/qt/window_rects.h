#pragma once

#include <QRect>
#include <QWidget>

namespace test_support {

// A shown window as the window system has it, in Qt's pixels: its outer
// rectangle, frame included, and its inside. Here that is what Qt reads
// from the window manager.
struct TWindowRects {
    QRect Outer;
    QRect Inside;
};

inline TWindowRects WindowRects(const QWidget& window)
{
    return {window.frameGeometry(), window.geometry()};
}

}  // namespace test_support
