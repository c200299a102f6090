#pragma once

#include <QRect>
#include <QWidget>

namespace forms {

// The base of the program's windows. A form class builds its controls from
// its stored layout (a Qt Designer .ui file compiled by uic) in its
// constructor; what the layout gives as designed, the form keeps as the
// original platform has it:
// - The designed place and size are those of the outer rectangle, frame
//   included. The inside is shrunk by the frame the window system puts
//   around the form, whenever that frame becomes known, until the user
//   moves or resizes the window, but never so far that a control is cut.
//   Where a compositor draws a frame it does not tell of (Wayland's
//   server-side decorations), the inside has the designed size.
// - A font given in points is set in whole pixels at 96 dpi (8 points are
//   11 pixels), and Qt's scaling takes it from there.
class TForm : public QWidget {
    Q_OBJECT

public:
    explicit TForm(QWidget* parent = nullptr);

    void setVisible(bool visible) override;

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void KeepFontInPixels();
    QSize Room() const;
    void KeepDesignedFrame();

    bool framed_ = false;  // the frame is kept from the first show, or earlier
    QRect designed_;       // the outer rectangle, once the form is placed for its frame (null before)
};

}  // namespace forms
