#include "forms/dialogs.h"

#include "forms/application.h"
#include "internal.h"

#include <QApplication>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>

#include <utility>

namespace forms {

namespace {

TDialogPresenter& Presenter()
{
    static TDialogPresenter presenter;
    return presenter;
}

TBeepHook& BeepHook()
{
    static TBeepHook hook;
    return hook;
}

// A message box centred on the screen. Qt centres a dialog without a parent
// on the screen as well, but guesses a frame of 10 by 40 pixels where no
// window manager draws one, which puts it well above the centre.
class TCentredBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);  // gives the box its final size
        if (event->spontaneous())
            return;
        const QWidget* active = QApplication::activeWindow();
        const QScreen* shownOn = active != nullptr ? active->screen() : screen();
        if (shownOn == nullptr)
            return;
        const QMargins frame = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
        const QSize outer = size().grownBy(frame);
        const QRect area = shownOn->availableGeometry();
        move(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2);
    }
};

}  // namespace

TDialogPresenter SetDialogPresenter(TDialogPresenter presenter)
{
    return std::exchange(Presenter(), std::move(presenter));
}

void PresentDialog(QMessageBox& dialog)
{
    if (Presenter())
        Presenter()(dialog);
    else
        dialog.exec();
}

TBeepHook SetBeepHook(TBeepHook hook)
{
    return std::exchange(BeepHook(), std::move(hook));
}

void Beep()
{
    if (BeepHook())
        BeepHook()();
    else
        QApplication::beep();
}

void ShowMessage(const QString& text)
{
    detail::ShowBox(QMessageBox::NoIcon, text);
}

void detail::ShowBox(QMessageBox::Icon icon, const QString& text)
{
    // No parent: the box is application-modal and belongs to the screen
    // rather than to a window. QMessageBox wraps a long text at no more
    // than half the screen's width.
    TCentredBox box(icon, Application->Title(), text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    PresentDialog(box);
}

}  // namespace forms
