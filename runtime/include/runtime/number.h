#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace runtime {

// Reads a whole token as a signed 32-bit integer:
//  - decimal: optional "+" or "-", then one or more digits, within
//    INT32_MIN..INT32_MAX (leading zeros allowed);
//  - hexadecimal: "$", "x", "X", "0x" or "0X", then one or more hex digits,
//    no sign, at most 32 significant bits, taken as the bit pattern
//    ("$FFFFFFFF" is -1).
// Anything else, including an empty token, gives nullopt.
std::optional<std::int32_t> ParseInteger(std::string_view token) noexcept;

// The decimal form alone: optional "+" or "-", then one or more digits,
// within INT32_MIN..INT32_MAX.
std::optional<std::int32_t> ParseDecimal(std::string_view token) noexcept;

}  // namespace runtime
