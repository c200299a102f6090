#pragma once

#include <functional>

namespace forms {

// The refusal sound; tests replace it to hear it.
using TBeepHook = std::function<void()>;
TBeepHook SetBeepHook(TBeepHook hook);
void Beep();

}  // namespace forms
