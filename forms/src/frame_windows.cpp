#include "internal.h"

#include <QEvent>
#include <QMargins>
#include <QPoint>
#include <QRectF>

#include <windows.h>

namespace forms {

// Windows frames a window as it makes it, for good, and its rectangle
// (GetWindowRect) takes in the whole frame, with the resize borders that
// Windows 10 and 11 draw invisible. Qt's frame margins leave those out, so
// the frame is read from Windows itself, and the form is placed by its
// inside: the whole rectangle then stands where it was designed, as the
// original class library puts its windows. The frame is kept from the
// moment the native window exists, before the form is first shown and
// whatever state it is shown in, and at the latest from its first show.
bool detail::IsFrameMoment(const QWidget& form, const QEvent& event)
{
    switch (event.type()) {
    case QEvent::WinIdChange:
        return form.isWindow();
    case QEvent::Show:
        return form.windowHandle() != nullptr;
    default:
        return false;
    }
}

namespace {

// Sizes and places the form so that a frame of the given device pixels on
// each side has the outer rectangle. Windows counts device pixels, the form
// Qt's. At a scale above 1 the inside can stand only on whole pixels of
// Qt's, so the frame's rectangle comes within a device pixel of the design
// where the frame is an odd number of device pixels wide.
void Fit(QWidget& form, const QRect& outer, const QSize& room, const QMargins& border)
{
    const qreal scale = form.devicePixelRatioF();
    const QRectF device(outer.x() * scale + border.left(), outer.y() * scale + border.top(),
                        outer.width() * scale - border.left() - border.right(),
                        outer.height() * scale - border.top() - border.bottom());
    const QRect fitted(QPoint(qRound(device.x() / scale), qRound(device.y() / scale)),
                       QSize(qRound(device.width() / scale), qRound(device.height() / scale)).expandedTo(room));
    if (form.testAttribute(Qt::WA_Moved)) {
        form.setGeometry(fitted);
    } else {
        form.resize(fitted.size());
    }
}

}  // namespace

void detail::PlaceForFrame(QWidget& form, const QRect& outer, const QSize& room)
{
    // The frame of a window with a title bar and a sizing border, as Qt
    // reckons it to make one: placed by it, the window is made where it is
    // kept, and is not moved again as it is first shown, which under Wine
    // is a good part of a start. A form framed otherwise is placed again
    // once its frame is read.
    RECT frame{};
    const auto dpi = static_cast<UINT>(qRound(form.devicePixelRatioF() * 96));
    if (::AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi)) {
        Fit(form, outer, room, QMargins(-frame.left, -frame.top, frame.right, frame.bottom));
    }
}

void detail::KeepOuterRect(QWidget& form, const QRect& outer, const QSize& room)
{
    const auto window = reinterpret_cast<HWND>(form.winId());
    RECT whole{};
    RECT inside{};
    POINT origin{0, 0};
    if (!::GetWindowRect(window, &whole) || !::GetClientRect(window, &inside) || !::ClientToScreen(window, &origin)) {
        return;
    }
    Fit(form, outer, room,
        QMargins(origin.x - whole.left, origin.y - whole.top, whole.right - origin.x - inside.right,
                 whole.bottom - origin.y - inside.bottom));
}

}  // namespace forms
