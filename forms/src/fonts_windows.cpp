#include "internal.h"

namespace forms {

// Windows' own successors of the designed font: its outline version, and
// Tahoma, which took its place as the dialog font with the same widths.
// Where Windows has "MS Sans Serif" itself (a bitmap font, which only Qt's
// GDI font database lists) it is used as it is.
QStringList detail::MsSansSerifStandIns()
{
    return {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Tahoma"), QStringLiteral("Arial")};
}

}  // namespace forms
