/*
 * Pins down which tokens ParseInteger takes as a 32-bit integer and which it refuses. Two tables
 * drive two parameterized tests: accepted tokens must give an exact value, rejected ones an empty
 * optional. Decimal tokens may have one sign and are held to the int32 range, while hex tokens
 * take no sign and are read as a bit pattern of up to 32 significant bits. The whole token must
 * match, so blanks, trailing bytes and digits outside ASCII lead to refusal.
 */
#include "runtime/number.h"

#include "test_support/printable.h"
#include "test_support/tag_name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using test_support::Printable;

// The two limits are not symmetric: the magnitude of Min is 2147483648, one more than Max, so a
// parser that builds the positive value first and negates it afterwards needs more room than an
// int32 has.
constexpr std::int32_t Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();

struct TAcceptedRow {
    std::string_view Tag;
    std::string_view Input;
    std::int32_t Expected;
    std::string_view Reason;
};

// Keeps the parameter's printed form down to its tag; the failure messages in the test already add
// the token and the reason.
void PrintTo(const TAcceptedRow& row, std::ostream* out)
{
    *out << row.Tag;
}

// The same magnitude can be valid in one base and not in the other. "$80000000" sets only the sign
// bit and gives -2147483648, whereas decimal "2147483648" is in the rejected table as one past
// Max. Length is no measure of size either: "$00000000FFFFFFFF" has sixteen digits but only 32
// significant bits, and gives -1.
const TAcceptedRow AcceptedRows[] = {
    {"zero", "0", 0, "the smallest token"},
    {"plus_zero", "+0", 0, "a plus sign is allowed on decimal"},
    {"minus_zero", "-0", 0, "minus zero is zero"},
    {"plain", "58", 58, "digits alone"},
    {"plus_sign", "+7", 7, "explicit plus"},
    {"minus_sign", "-7", -7, "explicit minus"},
    {"leading_zeros", "007", 7, "leading zeros do not make octal"},
    {"many_leading_zeros", "0000000000000000000000000000042", 42, "leading zeros do not count against the range"},
    {"int32_max", "2147483647", Max, "the largest decimal"},
    {"int32_max_plus_sign", "+2147483647", Max, "the largest decimal with its sign"},
    {"int32_min", "-2147483648", Min, "the smallest decimal, whose magnitude is above INT32_MAX"},
    {"int32_min_leading_zeros", "-0002147483648", Min, "zeros between sign and digits"},
    {"dollar_hex", "$1F", 31, "the dollar prefix"},
    {"dollar_lower_digits", "$ff", 255, "lower-case hex digits"},
    {"x_prefix", "x10", 16, "a bare lower-case x is a hex prefix"},
    {"upper_x_prefix", "X10", 16, "a bare upper-case X is a hex prefix"},
    {"zero_x_prefix", "0x10", 16, "the C prefix"},
    {"zero_upper_x_prefix", "0X10", 16, "the C prefix in upper case"},
    {"mixed_case_digits", "0xAbC", 0xABC, "digit case may be mixed"},
    {"hex_zero", "$0", 0, "one hex digit"},
    {"x_zero", "x0", 0, "x with one digit"},
    {"hex_max_positive", "$7FFFFFFF", Max, "the largest positive bit pattern"},
    {"hex_sign_bit", "$80000000", Min, "the sign bit alone is INT32_MIN"},
    {"hex_all_ones", "$FFFFFFFF", -1, "eight F digits are the bit pattern of -1"},
    {"hex_leading_zeros", "0x0000000001", 1, "leading zeros beyond eight digits are no bits"},
    {"hex_leading_zeros_all_ones", "$00000000FFFFFFFF", -1, "zeros before a full 32-bit value"},
};

struct TRejectedRow {
    std::string_view Tag;
    // A view carries its own length, which the embedded_nul row needs: "12\0"sv is three bytes
    // long. Built from a plain literal, the view would end at the NUL and hold "12", which is a
    // valid number.
    std::string_view Input;
    std::string_view Reason;
};

void PrintTo(const TRejectedRow& row, std::ostream* out)
{
    *out << row.Tag;
}

// Many rows sit one step from an accepted token: "2147483648" is one past Max, and "$100000000"
// needs one bit more than "$FFFFFFFF". The very long rows catch an accumulator that overflows and
// lands back in range. The unicode_minus input is split into two literals because a hex escape
// takes in every hex digit after it, so a "1" written directly behind \x92 would become part of
// the escape.
const TRejectedRow RejectedRows[] = {
    {"empty", "", "no digit at all"},
    {"plus_alone", "+", "a sign with nothing after it"},
    {"minus_alone", "-", "a sign with nothing after it"},
    {"dollar_alone", "$", "a prefix with no digit"},
    {"x_alone", "x", "a prefix with no digit"},
    {"upper_x_alone", "X", "a prefix with no digit"},
    {"zero_x_alone", "0x", "a prefix with no digit, not a decimal 0 followed by junk that passes"},
    {"zero_upper_x_alone", "0X", "a prefix with no digit"},
    {"minus_dollar", "-$1", "a hex number takes no sign"},
    {"plus_dollar", "+$1", "a hex number takes no sign"},
    {"plus_zero_x", "+0x1", "a hex number takes no sign, not even via the C prefix"},
    {"minus_zero_x", "-0x1", "a hex number takes no sign"},
    {"minus_x", "-x1", "a hex number takes no sign"},
    {"dollar_minus", "$-1", "no sign after the prefix either"},
    {"double_sign", "--1", "one sign at most"},
    {"mixed_signs", "+-1", "one sign at most"},
    {"int32_max_plus_one", "2147483648", "one past the largest decimal"},
    {"int32_max_plus_one_signed", "+2147483648", "one past the largest decimal, with plus"},
    {"int32_min_minus_one", "-2147483649", "one past the smallest decimal"},
    {"far_too_large", "99999999999999999999999999999999", "32 digits must not wrap the accumulator"},
    {"hex_33_bits", "$100000000", "a hex value needing 33 bits"},
    {"hex_33_bits_c_prefix", "0x1FFFFFFFF", "a hex value needing 33 bits"},
    {"hex_far_too_large", "$FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "must not wrap the accumulator"},
    {"x_in_decimal", "4x5", "x is a prefix only at the start"},
    {"double_zero_x", "00x1", "only one zero may begin the C prefix"},
    {"double_x", "0xx1", "one prefix only"},
    {"double_dollar", "$$1", "one prefix only"},
    {"exponent", "1e3", "no exponent form"},
    {"trailing_letter", "12a", "a hex digit is no decimal digit"},
    {"hex_digit_out_of_range", "$1G", "G is no hex digit"},
    {"trailing_dollar", "1$", "a prefix only at the start"},
    {"decimal_point", "1.5", "no fraction"},
    {"thousands_separator", "1,000", "no grouping"},
    {"binary_prefix", "0b101", "no binary form"},
    {"octal_prefix", "0o17", "no octal form"},
    {"leading_blank", " 1", "the reader strips blanks, the parser does not"},
    {"trailing_blank", "1 ", "the reader strips blanks, the parser does not"},
    {"embedded_nul", "12\0"sv, "a NUL must not end the token early as in a C string"},
    {"fullwidth_zero", "\xEF\xBC\x90", "a fullwidth digit (UTF-8) is no digit"},
    {"fullwidth_one", "\xEF\xBC\x91", "a fullwidth digit (UTF-8) is no digit"},
    {"arabic_indic_three", "\xD9\xA3", "other scripts' digits are no digits"},
    {"superscript_two", "\xB2", "a code-page superscript is no digit"},
    {"unicode_minus",
     "\xE2\x88\x92"
     "1",
     "only the ASCII minus is a sign"},
};

class AcceptedTokenTest : public testing::TestWithParam<TAcceptedRow> {};

TEST_P(AcceptedTokenTest, GivesItsValue)
{
    const TAcceptedRow& row = GetParam();
    const std::optional<std::int32_t> value = runtime::ParseInteger(row.Input);
    // This has to be an ASSERT: it leaves the test when the token was refused, and dereferencing
    // an empty optional on the next line would be undefined behavior.
    ASSERT_TRUE(value.has_value()) << "ParseInteger(" << Printable(row.Input) << ") was refused; " << row.Reason;
    EXPECT_EQ(*value, row.Expected) << "ParseInteger(" << Printable(row.Input) << "); " << row.Reason;
}

INSTANTIATE_TEST_SUITE_P(Tokens, AcceptedTokenTest, testing::ValuesIn(AcceptedRows), test_support::TTagName());

class RejectedTokenTest : public testing::TestWithParam<TRejectedRow> {};

TEST_P(RejectedTokenTest, IsRefused)
{
    const TRejectedRow& row = GetParam();
    const std::optional<std::int32_t> value = runtime::ParseInteger(row.Input);
    // On failure the optional holds the number that was wrongly accepted, and value_or puts it in
    // the message without a dereference.
    EXPECT_FALSE(value.has_value()) << "ParseInteger(" << Printable(row.Input) << ") gave " << value.value_or(0) << "; "
                                    << row.Reason;
}

INSTANTIATE_TEST_SUITE_P(Tokens, RejectedTokenTest, testing::ValuesIn(RejectedRows), test_support::TTagName());

}  // namespace
