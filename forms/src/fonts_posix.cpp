#include "internal.h"

namespace forms {

// Liberation Sans and Arimo share Arial's widths, close to those of the
// designed font at its 8 points.
QStringList detail::MsSansSerifStandIns()
{
    return {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
            QStringLiteral("Arial")};
}

}  // namespace forms
