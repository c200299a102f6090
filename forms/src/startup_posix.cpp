#include "internal.h"

namespace forms {

// Desktops here hand a program no show command: its window opens normal.
Qt::WindowStates detail::StartupWindowState()
{
    return Qt::WindowNoState;
}

}  // namespace forms
