#include "runtime/number.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace runtime {

namespace {

// By hand on purpose: the library conversions skip leading white space,
// follow the locale and accept forms ("0b", exponents, a sign before a hex
// prefix) that the file format does not.
constexpr int DigitValue(char c, int base) noexcept
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (base == 16) {
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
    }
    return -1;
}

// The digits alone, with the largest value they may reach; nullopt when
// there are none, when a byte is no digit of the base, or past the limit.
// Every digit is checked against the limit as it comes, so a long run of
// digits cannot overflow the accumulator.
std::optional<std::uint64_t> ParseDigits(std::string_view digits, int base, std::uint64_t limit) noexcept
{
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : digits) {
        const int digit = DigitValue(c, base);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        if (value > limit) {
            return std::nullopt;
        }
    }
    return value;
}

std::optional<std::int32_t> ParseHex(std::string_view digits) noexcept
{
    const std::optional<std::uint64_t> bits = ParseDigits(digits, 16, UINT32_MAX);
    if (!bits) {
        return std::nullopt;
    }
    // The bit pattern, so eight F digits are -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(*bits));
}

}  // namespace

std::optional<std::int32_t> ParseInteger(std::string_view token) noexcept
{
    if (token.empty()) {
        return std::nullopt;
    }
    if (token[0] == '$' || token[0] == 'x' || token[0] == 'X') {
        return ParseHex(token.substr(1));
    }
    if (token.size() >= 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
        return ParseHex(token.substr(2));
    }

    // A sign followed by a hex prefix fails as a decimal, on its first
    // non-digit.
    return ParseDecimal(token);
}

std::optional<std::int32_t> ParseDecimal(std::string_view token) noexcept
{
    bool negative = false;
    if (!token.empty() && (token[0] == '+' || token[0] == '-')) {
        negative = token[0] == '-';
        token.remove_prefix(1);
    }
    const std::uint64_t limit = negative ? std::uint64_t{INT32_MAX} + 1 : std::uint64_t{INT32_MAX};
    const std::optional<std::uint64_t> magnitude = ParseDigits(token, 10, limit);
    if (!magnitude) {
        return std::nullopt;
    }
    const auto value = static_cast<std::int64_t>(*magnitude);
    return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace runtime
