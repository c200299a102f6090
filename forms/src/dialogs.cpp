#include "forms/dialogs.h"

#include "forms/application.h"
#include "internal.h"

#include <QApplication>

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
    // No parent: the box is application-modal and centred on the screen
    // rather than over a window. QMessageBox wraps a long text at no more
    // than half the screen's width.
    QMessageBox box(icon, Application->Title(), text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    PresentDialog(box);
}

}  // namespace forms
