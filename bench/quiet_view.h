#pragma once

#include "schedule/views.h"

#include <cstdint>
#include <string_view>

// The window's part of a load, doing nothing a window would spend time on.
// The counter and the message are kept so that the outcome can be checked
// after the timing.
class TQuietView final : public schedule::TLoadView {
public:
    void SetCounter(std::int32_t value) override { counter_ = value; }
    std::int32_t ReadCounter() override { return counter_; }
    void ShowMessage(std::string_view text) override { message_ = text; }

    std::int32_t Counter() const noexcept { return counter_; }
    std::string_view Message() const noexcept { return message_; }

private:
    std::int32_t counter_ = 0;
    std::string_view message_;
};
