#pragma once

#include <QList>
#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>

class QEvent;
class QWidget;

namespace forms::detail {

// Keeps a shown window where a rule puts it, by the frame the window
// manager draws around it. That frame is told only once the window is
// framed, on some desktops well after the window first shows, and may be
// told again: each time the window is reported exposed, moved or resized
// with frame margins other than those the rule last went by, the rule is
// applied again. Once the window is moved or resized to a place or size the
// rule never gave it, by the user or by the window manager's own choice,
// it is let go and stays there.
//
// Where nothing frames the window, or a compositor frames it without
// telling the client (a Wayland server-side decoration), the margins are
// nil: the rule's outer rectangle is then the window's inside.
class TFrameRule : public QObject {
public:
    // The window's inside, on the screen, for a frame of these margins.
    using TPlace = std::function<QRect(const QMargins& frame)>;

    // Owned by the window, which must have its native window. placedAt
    // holds places the window was given before the rule: a late report of
    // the window system may still tell them, and they count as the rule's.
    TFrameRule(QWidget& window, TPlace place, const QList<QPoint>& placedAt = {});

    // Applies the rule with the frame known now.
    void Apply();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Follow();
    void LetGo();

    QWidget& window_;
    TPlace place_;
    QMargins appliedWith_;
    QList<QPoint> positions_;  // every place the window's inside was given
    QList<QSize> sizes_;       // every size it was given
    bool exposed_ = false;
};

}  // namespace forms::detail
