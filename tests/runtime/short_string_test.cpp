/*
 * Checks that assigning to a string of fixed capacity keeps the leading bytes that fit and drops
 * the rest without an error. Each row is assigned over a string that is already full, then both
 * the visible bytes and the reported length are compared.
 */
#include "runtime/short_string.h"

#include "test_support/printable.h"
#include "test_support/tag_name.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;
using test_support::Printable;

struct TAssignRow {
    std::string_view Tag;
    // The raw_bytes row needs the sv suffix: its first byte is NUL, so a view made from the plain
    // literal would be empty.
    std::string_view Input;
    std::string_view Expected;
    std::string_view Reason;
};

void PrintTo(const TAssignRow& row, std::ostream* out)
{
    *out << row.Tag;
}

// Capacity 5 keeps the rows short; the cut does not depend on it.
const TAssignRow AssignRows[] = {
    {"empty", "", "", "nothing stays nothing"},
    {"shorter", "abc", "abc", "a short value is kept whole"},
    {"exact", "abcde", "abcde", "a value of the capacity is kept whole"},
    {"one_longer", "abcdef", "abcde", "one byte over: the last byte goes"},
    {"much_longer", "abcdefghijklmnop", "abcde", "only the first bytes stay"},
    {"raw_bytes", "\x00\xE9\x1A\r\n"sv, "\x00\xE9\x1A\r\n"sv, "bytes are kept as they are, NUL included"},
};

class ShortStringAssignTest : public testing::TestWithParam<TAssignRow> {};

TEST_P(ShortStringAssignTest, KeepsTheFirstBytes)
{
    const TAssignRow& row = GetParam();
    // Starting full exposes leftovers: after Assign("abc") the view must be "abc" with length 3,
    // not "abczz".
    runtime::TShortString<5> text("zzzzz");
    text.Assign(row.Input);
    EXPECT_EQ(text.View(), row.Expected) << "Assign(" << Printable(row.Input) << "); " << row.Reason;
    EXPECT_EQ(text.Length(), row.Expected.size()) << "Assign(" << Printable(row.Input) << ")";
}

INSTANTIATE_TEST_SUITE_P(Capacity5, ShortStringAssignTest, testing::ValuesIn(AssignRows), test_support::TTagName());

}  // namespace
