#pragma once

#include <QRect>
#include <QWidget>

namespace forms {

// The base of the program's windows. A form class builds its controls from
// its stored layout (a Qt Designer .ui file compiled by uic) in its
// constructor; what the layout gives as designed, the form keeps as the
// original platform has it:
// - the place and size the form has when it is first shown are those of its
//   outer rectangle, frame included; the window is shrunk by the frame the
//   window system puts around it;
// - a font given in points is set in whole pixels at 96 dpi (8 points are
//   11 pixels), and Qt's scaling takes it from there.
class TForm : public QWidget {
    Q_OBJECT

public:
    explicit TForm(QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void KeepFontInPixels();
    void FitFrame();

    QRect designed_;  // the outer rectangle, frame included
    bool shownOnce_ = false;
    bool fitted_ = false;
};

}  // namespace forms
