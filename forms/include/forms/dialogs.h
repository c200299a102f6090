#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

namespace forms {

// A modal message: no icon, one default "OK" button, captioned with the
// application title, centred on the screen, its text wrapped to at most
// half the screen's width. Returns when it is closed. While it is open,
// the program's windows are disabled.
void ShowMessage(const QString& text);

// Runs a modal dialog that the layer has built. The default executes it;
// tests put in their own to look at it and close it.
using TDialogPresenter = std::function<void(QMessageBox& dialog)>;
// Returns the presenter that was in place; an empty one restores the
// default.
TDialogPresenter SetDialogPresenter(TDialogPresenter presenter);
void PresentDialog(QMessageBox& dialog);

}  // namespace forms
