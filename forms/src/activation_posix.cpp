#include "internal.h"

namespace forms {

// X11 window managers and Wayland compositors give the activation only to
// windows on the screen.
void detail::KeepActivationOnScreen() {}

}  // namespace forms
