#include "internal.h"

#include <QMargins>
#include <QWindow>

namespace forms {

// X11's and Wayland's window managers frame a window once it is on the
// screen, where the form was placed: the frame is known by the first expose.
// Without a window manager the margins are nil and the size stays.
bool detail::FrameKnownAtCreation()
{
    return false;
}

void detail::FitOuterRect(QWidget& form, const QRect& outer)
{
    const QMargins frame = form.windowHandle()->frameMargins();
    if (!frame.isNull())
        form.resize(outer.size().shrunkBy(frame));
}

}  // namespace forms
