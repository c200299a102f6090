/*
 * Sounds the application beep, or runs the replacement hook when one is set.
 */
#include "forms/beep.h"

#include <QApplication>

#include <utility>

namespace forms {

namespace {

TBeepHook& BeepHook()
{
    static TBeepHook hook;
    return hook;
}

}  // namespace

TBeepHook SetBeepHook(TBeepHook hook)
{
    // An empty hook brings the default beep back.
    return std::exchange(BeepHook(), std::move(hook));
}

void Beep()
{
    if (BeepHook()) {
        BeepHook()();
    } else {
        QApplication::beep();
    }
}

}  // namespace forms
