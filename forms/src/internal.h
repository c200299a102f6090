#pragma once

#include <QMessageBox>
#include <QString>

namespace forms::detail {

// Lets the designed "MS Sans Serif" fall back on a sans serif of close
// metrics where it is missing. Safe to call more than once.
void InstallFontSubstitutes();

// Makes forms known to assistive technology as windows.
void InstallFormAccessibility();

// The modal box behind ShowMessage and ShowException: one default "OK"
// button that Enter and Escape both press, captioned with the title.
void ShowBox(QMessageBox::Icon icon, const QString& text);

}  // namespace forms::detail
