#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace runtime {

// A length byte followed by at most Capacity bytes, stored in place. Values
// longer than the capacity are cut to their first Capacity bytes, silently:
// the file format relies on that cut, so it is not an error.
template <std::size_t Capacity>
class TShortString {
    static_assert(Capacity >= 1 && Capacity <= 255, "the length must fit its byte");

public:
    static constexpr std::size_t MaxLength = Capacity;

    constexpr TShortString() noexcept = default;
    constexpr explicit TShortString(std::string_view value) noexcept { Assign(value); }

    constexpr void Assign(std::string_view value) noexcept
    {
        const std::size_t kept = value.size() < Capacity ? value.size() : Capacity;
        std::copy_n(value.data(), kept, chars_.data());
        length_ = static_cast<std::uint8_t>(kept);
    }

    constexpr std::size_t Length() const noexcept { return length_; }
    constexpr std::string_view View() const noexcept { return {chars_.data(), length_}; }

    friend constexpr bool operator==(const TShortString& a, const TShortString& b) noexcept
    {
        return a.View() == b.View();
    }

private:
    std::uint8_t length_ = 0;
    std::array<char, Capacity> chars_{};
};

}  // namespace runtime
