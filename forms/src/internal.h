#pragma once

#include <QMessageBox>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

class QAccessibleInterface;
class QEvent;
class QObject;

namespace forms::detail {

// Lets the designed "MS Sans Serif" fall back on a sans serif of close
// metrics where it is missing. Safe to call more than once.
void InstallFontSubstitutes();
// Those sans serifs, in the order they are tried: the system's own
// (fonts_*.cpp).
QStringList MsSansSerifStandIns();

// How a form keeps its designed outer rectangle, frame included, where each
// system frames windows its own way (frame_*.cpp). The form asks at each of
// its events whether it is the moment to keep it from, and at the first
// that is, calls KeepOuterRect, which sizes and places the form so that its
// frame has that rectangle, its inside never smaller than room. Before the
// form's native window is first made, PlaceForFrame may size and place the
// form by the frame the system is expected to give, so that the window is
// made where KeepOuterRect then keeps it.
bool IsFrameMoment(const QWidget& form, const QEvent& event);
void KeepOuterRect(QWidget& form, const QRect& outer, const QSize& room);
void PlaceForFrame(QWidget& form, const QRect& outer, const QSize& room);

// Keeps the activation with the program's windows on the screen, where the
// window system may hand it to a hidden one (activation_*.cpp). Each form
// calls it as it is made; safe to call more than once.
void KeepActivationOnScreen();

// The state the main form is first shown in, as the program was started
// (startup_*.cpp).
Qt::WindowStates StartupWindowState();

// How the layer's windows and controls are told to assistive technology:
// forms as windows (form.cpp), the spin edit as an editable spin box
// (spin_edit.cpp), a box as an alert or a message (dialogs.cpp). Installed
// together by InstallAccessibility, before the first of them is made; safe
// to call more than once.
QAccessibleInterface* FormAccessible(const QString& className, QObject* object);
QAccessibleInterface* SpinEditAccessible(const QString& className, QObject* object);
QAccessibleInterface* BoxAccessible(const QString& className, QObject* object);
void InstallAccessibility();

// The modal box behind ShowMessage and ShowException: one default "OK"
// button that Enter and Escape both press, captioned with the title.
void ShowBox(QMessageBox::Icon icon, const QString& text);

}  // namespace forms::detail
