#include "frame_rule.h"
#include "internal.h"

#include <QEvent>
#include <QMargins>
#include <QPoint>

namespace forms {

// X11's and Wayland's window managers frame a window once it is on the
// screen, some well after it first shows, and may frame it again: from the
// first show on, the frame rule follows each frame they report. Without a
// window manager the margins are nil and the designed size stays.
bool detail::IsFrameMoment(const QWidget& form, const QEvent& event)
{
    return event.type() == QEvent::Show && form.windowHandle() != nullptr;
}

// Nothing is known of a frame before the window manager puts it on.
void detail::PlaceForFrame(QWidget& /*form*/, const QRect& /*outer*/, const QSize& /*room*/) {}

void detail::KeepOuterRect(QWidget& form, const QRect& outer, const QSize& room)
{
    new TFrameRule(form, [outer, room](const QMargins& frame) {
        return QRect(outer.topLeft() + QPoint(frame.left(), frame.top()),
                     outer.size().shrunkBy(frame).expandedTo(room));
    });
}

}  // namespace forms
