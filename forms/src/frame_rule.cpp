#include "frame_rule.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace forms::detail {

TFrameRule::TFrameRule(QWidget& window, TPlace place, const QList<QPoint>& placedAt)
    : QObject(&window), window_(window), place_(std::move(place)), positions_(placedAt)
{
    positions_.append(window.geometry().topLeft());
    sizes_.append(window.size());
    window.windowHandle()->installEventFilter(this);
}

void TFrameRule::Apply()
{
    appliedWith_ = window_.windowHandle()->frameMargins();
    const QRect inside = place_(appliedWith_);
    positions_.append(inside.topLeft());
    sizes_.append(inside.size());
    window_.setGeometry(inside);
}

void TFrameRule::Follow()
{
    // Before the window is on the screen the window manager may still be
    // framing it, and the margins Qt reads are not yet the frame's.
    if (exposed_ && window_.windowHandle()->frameMargins() != appliedWith_) {
        Apply();
    }
}

void TFrameRule::LetGo()
{
    window_.windowHandle()->removeEventFilter(this);
    deleteLater();
}

bool TFrameRule::eventFilter(QObject* watched, QEvent* event)
{
    QWindow* const handle = window_.windowHandle();
    if (watched != handle) {
        return QObject::eventFilter(watched, event);
    }
    // A move or resize with a new frame is the window manager framing the
    // window, and the rule follows it. With the same frame, the window
    // system reports the places and sizes the window was given, some late;
    // any other is the user's or the window manager's, and the rule lets
    // the window go.
    const bool sameFrame = handle->frameMargins() == appliedWith_;
    switch (event->type()) {
    case QEvent::Expose:
        exposed_ = exposed_ || handle->isExposed();
        Follow();
        break;
    case QEvent::Move:
    case QEvent::Resize: {
        const bool given =
            event->type() == QEvent::Move ? positions_.contains(handle->position()) : sizes_.contains(handle->size());
        if (exposed_ && sameFrame && !given) {
            LetGo();
        } else {
            Follow();
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace forms::detail
