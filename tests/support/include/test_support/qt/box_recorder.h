/*
 * Answers modal boxes in place of a user: the presenter a recorder installs copies each box
 * through Look into Seen and returns without running it. The destructor puts the previous
 * presenter back, so nested recorders must end in reverse order.
 */
#pragma once

#include "forms/dialogs.h"

#include <QAbstractButton>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>

namespace test_support {

// What the layer put into a modal box.
struct TSeenBox {
    QString Title;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    Qt::TextFormat Format = Qt::AutoText;
    QStringList Buttons;
    bool OkIsDefault = false;
    bool OkIsEscape = false;
};

inline TSeenBox Look(const QMessageBox& box)
{
    TSeenBox seen;
    seen.Title = box.windowTitle();
    seen.Text = box.text();
    seen.Icon = box.icon();
    seen.Format = box.textFormat();
    for (const QAbstractButton* button : box.buttons()) {
        seen.Buttons << button->text().remove(u'&');
    }
    // Null when the box has no Ok button; unchecked, it would equal a missing default or escape
    // button and give true.
    const QAbstractButton* ok = box.button(QMessageBox::Ok);
    seen.OkIsDefault = ok != nullptr && box.defaultButton() == ok;
    seen.OkIsEscape = ok != nullptr && box.escapeButton() == ok;
    return seen;
}

// Records the boxes instead of waiting for a click, for as long as it lives.
class TBoxRecorder {
public:
    TBoxRecorder() : previous_(forms::SetDialogPresenter([this](QMessageBox& box) { Seen << Look(box); })) {}
    ~TBoxRecorder() { forms::SetDialogPresenter(previous_); }
    TBoxRecorder(const TBoxRecorder&) = delete;
    TBoxRecorder& operator=(const TBoxRecorder&) = delete;

    QList<TSeenBox> Seen;

private:
    // Declared after Seen, so that the list exists before the presenter that appends to it is
    // installed.
    forms::TDialogPresenter previous_;
};

}  // namespace test_support
