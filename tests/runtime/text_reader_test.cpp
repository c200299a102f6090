/*
 * Runs runtime::TTextReader through scripted calls and checks what each one gives and which error
 * code stays pending. The tables hold an input and a list of steps; RunAtEverySize repeats a row
 * over many buffer and piece sizes, building a fresh source and reader each time, and RunSteps
 * makes the calls in order on that one reader, so a step starts where the one before it stopped.
 * Both ways of reading text go through the same rows and must agree. Separate tests put each byte
 * value at many places of a blank run and of a text line, and cover Restart, Stop and buffer sizes
 * outside the range.
 */
#include "runtime/text_reader.h"

#include "runtime/byte_source.h"
#include "runtime/io_error.h"
#include "test_support/failure_code.h"
#include "test_support/printable.h"
#include "test_support/tag_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

using namespace std::string_literals;
using test_support::Printable;

// Taken from the reader itself, so the sizes tried, the name "max" in messages and the over-long
// line of the clamp test follow a change of the limit.
constexpr std::size_t Max = runtime::TTextReader::MaxBufferSize;

// One call on the reader and what it must give.
struct TStep {
    // The kind decides which of the fields below RunSteps looks at; the others keep neutral
    // values.
    enum class TKind { Integer, Text, Skip, Record, Check };
    // The helper functions below fill this struct by position, so the order of the fields matters:
    // Capacity and Code are both plain numbers, and swapping them would still compile for a
    // literal 0.
    TKind Kind;
    std::optional<std::int32_t> Number;  // Integer: nullopt is end of data
    std::string Text;                    // Text: the bytes read
    std::size_t Capacity = 0;            // Text: the target's size
    int Code = 0;                        // Record: the code; Check: the one thrown, 0 none
};

// A value, even 0, is different from NoNumber: a bad token reads as 0 with an error pending, while
// the end of the data gives no value at all.
TStep Number(std::int32_t value)
{
    return {TStep::TKind::Integer, value, {}, 0, 0};
}
// Expects ReadInteger to return nullopt. This alone does not tell a clean end from a failed
// source; a Check step after it does.
TStep NoNumber()
{
    return {TStep::TKind::Integer, std::nullopt, {}, 0, 0};
}
// The capacity is the size of the target handed to the reader, so a text shorter than it must have
// been ended by the line, by 0x1A or by the data, and one of equal length may have been cut.
TStep Text(std::string text, std::size_t capacity = 50)
{
    return {TStep::TKind::Text, std::nullopt, std::move(text), capacity, 0};
}
// Has no expectation of its own; where the skip stopped shows only in the steps that follow.
TStep Skip()
{
    return {TStep::TKind::Skip, std::nullopt, {}, 0, 0};
}
// Stands for an error from outside the reader, put in between reads to see which code wins.
TStep Record(int code)
{
    return {TStep::TKind::Record, std::nullopt, {}, 0, code};
}
// A code of 0 expects CheckIo to return quietly; another code expects a TIoError carrying just
// that code.
TStep Check(int code)
{
    return {TStep::TKind::Check, std::nullopt, {}, 0, code};
}

// Names the reader's method rather than the step's kind, with the argument that matters, so a
// failure message reads like the call that went wrong.
std::string Describe(const TStep& step)
{
    switch (step.Kind) {
    case TStep::TKind::Integer:
        return "ReadInteger";
    case TStep::TKind::Text:
        return "ReadText(capacity " + std::to_string(step.Capacity) + ")";
    case TStep::TKind::Skip:
        return "SkipLine";
    case TStep::TKind::Record:
        return "RecordError(" + std::to_string(step.Code) + ")";
    case TStep::TKind::Check:
        return "CheckIo";
    }
    // Reached only by a value outside the enumerators, since each of the five returns above; it
    // gives the function a result on every path.
    return "?";
}

// Gives its bytes at most `piece` at a time, as a pipe or a slow disk may,
// then ends, or fails with `failure` when that is nonzero. It fills the rest
// of each span it is handed with blanks: bytes the reader was not given,
// which would mislead every rule were the reader to look at them (a blank
// ends a digit run, carries a blank run on, and stops no text). It asks
// nothing of the reader beyond the source contract.
class TPiecewiseSource final : public runtime::TByteSource {
public:
    // Keeps a view of the bytes and copies nothing, so the string behind it must outlive the
    // source. A piece of 0 would make Read return 0 at once, which means the end of the data, so
    // callers must pass at least 1.
    TPiecewiseSource(std::string_view bytes, std::size_t piece, int failure) noexcept
        : rest_(bytes), piece_(piece), failure_(failure)
    {}

    // Returns how many bytes are real, with 0 for the end. With a span of 8, pieces of 3 and
    // "12345" left, the first call gives "123" and five blanks and returns 3, the second gives
    // "45" and six blanks and returns 2, and the third returns 0.
    std::size_t Read(std::span<char> into, int& errorCode) override
    {
        // Done before the test for the end, so that even a call that returns 0 overwrites the
        // whole span; a reader that still looked there would find blanks and not its old bytes.
        std::fill(into.begin(), into.end(), ' ');
        if (rest_.empty()) {
            // The failure is reported once, and only after the last byte was handed out. Later
            // calls return 0 and leave errorCode alone, which is why a row can expect a second
            // check after the failure to find nothing pending.
            if (failure_ != 0 && !failed_) {
                failed_ = true;
                errorCode = failure_;
            }
            return 0;
        }
        // Three limits at once: the room given, the piece size and what is left. Leaving out the
        // first would write past the span, leaving out the last would read past the input.
        const std::size_t count = std::min({into.size(), piece_, rest_.size()});
        std::copy_n(rest_.begin(), count, into.begin());
        rest_.remove_prefix(count);
        return count;
    }

private:
    // Shrinks from the front with each read; empty means that the next call ends the data or
    // fails.
    std::string_view rest_;
    std::size_t piece_;
    int failure_;
    // Remembers that the failure was given, so it cannot be recorded again after a check has
    // cleared it.
    bool failed_ = false;
};

// One input with its script of calls. The strings are owned because many of them are put together
// at run time, while Reason is only a view and must point at a literal or something else that
// outlives the row.
struct TReadRow {
    std::string Tag;
    // Held with its length, as the input may contain NUL bytes. Such rows use the s suffix,
    // because a plain literal converted to a string would end at its first NUL.
    std::string Input;
    std::vector<TStep> Steps;
    std::string_view Reason;
    int SourceFailure = 0;  // nonzero: the source fails with it after Input
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TReadRow. It also serves the row inside the parameter tuple, which would otherwise be printed as
// raw bytes.
void PrintTo(const TReadRow& row, std::ostream* out)
{
    *out << row.Tag;
}

// The two ways of reading a text part, which must read alike: into the
// caller's bytes, or viewed where the reader holds them.
enum class TTextRead { Copy, View };

// Becomes part of the test names as well as of messages, so it may hold only letters, digits and
// underscores.
std::string TextReadName(TTextRead how)
{
    return how == TTextRead::Copy ? "copy" : "view";
}

// Brings both ways to one result type so that the same comparisons serve them. The viewed bytes
// are copied into a string at once, before a later call on the reader could change what the view
// points at.
std::string ReadTextBy(runtime::TTextReader& reader, TTextRead how, std::span<char> target)
{
    if (how == TTextRead::Copy) {
        // ReadText returns the number of bytes it wrote, so the string takes just those and not
        // the filler behind them.
        return {target.data(), reader.ReadText(target)};
    }
    return std::string(reader.ReadTextView(target));
}

// Stops at the first mismatch, because the steps after it would start from a wrong place and only
// repeat the same fault. The ASSERT macros return from this function alone, so the caller has to
// ask whether one failed.
void RunSteps(runtime::TTextReader& reader, const std::vector<TStep>& steps, TTextRead how)
{
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const TStep& step = steps[i];
        // A lambda, so that the text is built only when an assertion fails; the loops above this
        // function run the steps a great many times. Steps are counted from 1 in the message.
        const auto where = [&] { return "step " + std::to_string(i + 1) + " " + Describe(step); };
        switch (step.Kind) {
        case TStep::TKind::Integer: {
            const std::optional<std::int32_t> value = reader.ReadInteger();
            // Asks whether the expectation holds a value, not whether it is nonzero: Number(0)
            // takes this branch and NoNumber() the other.
            if (step.Number) {
                ASSERT_TRUE(value.has_value()) << "end of data found; " << where();
                ASSERT_EQ(*value, *step.Number) << where();
            } else {
                ASSERT_FALSE(value.has_value()) << "read " << value.value_or(0) << "; " << where();
            }
            break;
        }
        case TStep::TKind::Text: {
            // Filled with a byte that no row expects, so that a count larger than what the reader
            // really wrote shows as # in the message.
            std::vector<char> target(step.Capacity, '#');
            const std::string text = ReadTextBy(reader, how, std::span<char>(target));
            ASSERT_LE(text.size(), step.Capacity) << TextReadName(how) << ", " << where();
            // Compared in printable form, so that NUL, CR and bytes above 0x7F can be told apart
            // in the output.
            ASSERT_EQ(Printable(text), Printable(step.Text)) << TextReadName(how) << ", " << where();
            break;
        }
        case TStep::TKind::Skip:
            reader.SkipLine();
            break;
        case TStep::TKind::Record:
            reader.RecordError(step.Code);
            break;
        case TStep::TKind::Check:
            if (step.Code == 0) {
                ASSERT_NO_THROW(reader.CheckIo()) << where();
            } else {
                try {
                    // If nothing is thrown, FAIL on the next line records it and returns from the
                    // function. An exception of another type is not caught here and fails the test
                    // through GoogleTest.
                    reader.CheckIo();
                    FAIL() << "nothing thrown, expected " << step.Code << "; " << where();
                } catch (const runtime::TIoError& error) {
                    ASSERT_EQ(error.Code(), step.Code) << where();
                }
            }
            break;
        }
    }
}

// Only the maximum itself gets the name; a piece of one byte less is shown as its number.
std::string SizeName(std::size_t bufferSize)
{
    return bufferSize == Max ? std::string("max") : std::to_string(bufferSize);
}

// Every buffer size from 1 to 80 and the largest, so that each place of
// every input meets a refill, and the fast paths of each rule meet one at
// every distance they look ahead. At each size the source gives what the
// reader asks for, and then again a byte less, so that the bytes just past
// the ones read are blanks that a look too far would take for data.
const std::vector<std::size_t>& BufferSizes()
{
    // Built once, on the first call, and shared by all rows afterwards. Constant, so that no test
    // can change the sizes for the next one.
    static const std::vector<std::size_t> sizes = [] {
        std::vector<std::size_t> all;
        for (std::size_t size = 1; size <= 80; ++size) {
            all.push_back(size);
        }
        all.push_back(Max);
        return all;
    }();
    return sizes;
}

// Tries a row with 81 buffer sizes and two piece sizes for each, less the one empty piece: 161
// runs. The row must give the same results in all of them, since neither size is part of the
// reading rules.
void RunAtEverySize(const TReadRow& row, TTextRead how)
{
    for (const std::size_t bufferSize : BufferSizes()) {
        // For a buffer of 5 the pieces are 5 and then 4. In the second case a fill of the whole
        // buffer leaves one blank behind the real bytes.
        for (const std::size_t piece : {bufferSize, bufferSize - 1}) {
            // Happens for a buffer of 1 only: a piece of 0 would look like an empty input and fail
            // nearly every row.
            if (piece == 0) {
                continue;
            }
            // RunSteps knows just the step, so the input, both sizes and the reason are added to
            // its messages from here.
            SCOPED_TRACE("input " + Printable(row.Input) + ", buffer size " + SizeName(bufferSize) + ", pieces of " +
                         SizeName(piece) + "; " + std::string(row.Reason));
            // A fresh source and reader for each pair of sizes: the source is used up by a run,
            // and a code left pending would spoil the next one.
            TPiecewiseSource source(row.Input, piece, row.SourceFailure);
            runtime::TTextReader reader(source, bufferSize);
            RunSteps(reader, row.Steps, how);
            // Without this, one wrong row would report the same mismatch again for every remaining
            // size.
            if (testing::Test::HasFatalFailure()) {
                return;
            }
        }
    }
}

// The letter at a place depends on the place alone: place 25 is z and place 26 is a again. So a
// shorter line is a prefix of a longer one, which lets LongLine(50) be the expected start of
// LongLine(60), and a shifted or lost byte shows up in the comparison.
std::string LongLine(std::size_t length)
{
    std::string line;
    for (std::size_t i = 0; i < length; ++i) {
        line += static_cast<char>('a' + i % 26);
    }
    return line;
}

// Every row ends with a check that nothing is pending unless it says so,
// so a stray error from any rule is caught too.
const std::vector<TReadRow>& ReadRows()
{
    // Take token_over_cap: 30 zeros and 1234 make 34 bytes. The first read takes 32 of them,
    // ending in 12, the second takes the remaining 34 up to the blank, and the third reads 5.
    // Literals are split after an escape such as \x1A where a hexadecimal digit follows, as the
    // escape would otherwise swallow it.
    static const std::vector<TReadRow> rows = {
        // Blanks.
        {"empty_input",
         "",
         {NoNumber(), Text(""), Skip(), NoNumber(), Check(0)},
         "no data: every read finds end of data, none is an error"},
        {"blanks_only",
         " \t\r\n\v\f \n",
         {NoNumber(), NoNumber(), Check(0)},
         "blanks then the end: a number that reads as end of data"},
        {"all_control_bytes_are_blanks",
         "\x00\x01\x07\x08\x1B\x1F\x20"s
         "5",
         {Number(5), NoNumber(), Check(0)},
         "every byte 0x00..0x20 but 0x1A is passed over, NUL first"},
        {"byte_above_blank_is_token",
         "\x21 \x7F \xA0 5",
         {Number(0), Check(runtime::InvalidNumericInput), Number(0), Number(0), Number(5),
          Check(runtime::InvalidNumericInput)},
         "0x21, 0x7F and 0xA0 are no blanks: each is a token of its own that breaks the rules"},
        {"empty_lines_before_number",
         "\n\n\r\n  \r\n\t7",
         {Number(7), Check(0)},
         "numbers are sought across empty lines of both kinds"},
        {"numbers_across_lines",
         "1\n2\r\n 3",
         {Number(1), Number(2), Number(3), NoNumber(), Check(0)},
         "each number may stand on a line of its own"},
        {"token_ends_at_end_of_data",
         "42",
         {Number(42), NoNumber(), Text(""), Check(0)},
         "the last token ends with the data"},
        {"ending_blank_stays_unread",
         "12 ab\n",
         {Number(12), Text(" ab"), Check(0)},
         "the blank that ended the token is the first byte of the text"},
        {"ending_line_end_stays_unread",
         "12\nab",
         {Number(12), Text(""), Skip(), Text("ab"), Check(0)},
         "the LF that ended the token still ends the line for the text and the skip"},
        // Line ends.
        {"text_lf",
         "ab\n cd",
         {Text("ab"), Skip(), Text(" cd"), Check(0)},
         "ReadText stops in front of LF without consuming it, so the skip ends just that line"},
        {"text_crlf",
         "ab\r\ncd\r\n",
         {Text("ab"), Skip(), Text("cd"), Skip(), Text(""), Check(0)},
         "CR LF is one line end, and no part of the text"},
        {"text_again_at_line_end",
         "ab\r\ncd",
         {Text("ab"), Text(""), Text(""), Skip(), Text("cd"), Check(0)},
         "repeated reads at a line end give nothing and leave it there"},
        {"skip_lf", "1 x\n2", {Number(1), Skip(), Number(2), Check(0)}, "the skip consumes up to and including LF"},
        {"skip_crlf",
         "1 x\r\n2 y\r\n3",
         {Number(1), Skip(), Number(2), Skip(), Text("3"), Check(0)},
         "the skip consumes CR LF whole"},
        {"skip_at_end_of_data",
         "abc",
         {Skip(), NoNumber(), Skip(), Text(""), Check(0)},
         "a last line without line end is skipped to the end; further skips do nothing"},
        // Lone CR.
        {"lone_cr_dropped_in_text",
         "a\rb\nc",
         {Text("ab"), Skip(), Text("c"), Check(0)},
         "a CR not followed by LF is dropped and the text reads on"},
        {"lone_crs_dropped_in_text",
         "\ra\r\rb\r",
         {Text("ab"), NoNumber(), Check(0)},
         "several lone CRs, at the start, doubled and at the end of the data"},
        {"cr_cr_lf",
         "a\r\r\nb",
         {Text("a"), Skip(), Text("b"), Check(0)},
         "the first CR is lone, the second one begins the line end"},
        {"lone_cr_not_counted",
         "abc\rdefg\n",
         {Text("abcd", 4), Skip(), NoNumber(), Check(0)},
         "a dropped CR takes no room in the target"},
        {"lone_cr_passed_by_skip",
         "1\r2\n3",
         {Number(1), Skip(), Number(3), Check(0)},
         "the skip passes over a lone CR to the LF"},
        {"cr_only_lines",
         "3\r1 2 3 a\r1 2 3 b\r",
         {Number(3), Skip(), NoNumber(), Text(""), Check(0)},
         "lines ended by CR alone are one line: the first skip goes to the end"},
        {"lone_cr_is_blank_for_numbers",
         "1\r2",
         {Number(1), Number(2), Check(0)},
         "a CR is a blank where numbers are sought"},
        // Ctrl-Z.
        {"ctrl_z_stops_blank_skipping",
         " \n\x1A 5\n",
         {NoNumber(), NoNumber(), Skip(), NoNumber(), Check(0)},
         "blank skipping stops at 0x1A as at the end, and never passes it"},
        {"ctrl_z_ends_token",
         "42\x1A"
         "7",
         {Number(42), NoNumber(), Text(""), Skip(), NoNumber(), Check(0)},
         "a token stops in front of 0x1A, which then ends the data for every read"},
        {"ctrl_z_stops_skip",
         "ab\x1A"
         "cd\n5",
         {Skip(), NoNumber(), Skip(), NoNumber(), Text(""), Check(0)},
         "the skip stops at 0x1A before the LF, and later reads stay there"},
        {"ctrl_z_after_lf_not_reached",
         "1 ab\n\x1A",
         {Number(1), Skip(), NoNumber(), Check(0)},
         "a skip that finds LF first stops after it; the mark is next"},
        {"ctrl_z_stops_text",
         "ab\x1A"
         "cd\n",
         {Text("ab"), Text(""), Skip(), NoNumber(), Check(0)},
         "the text stops at 0x1A and leaves it next"},
        {"cr_before_ctrl_z",
         "a\r\x1A"
         "b",
         {Text("a"), Text(""), NoNumber(), Check(0)},
         "a CR before 0x1A is lone: dropped, and the mark is next"},
        {"ctrl_z_first",
         "\x1A"
         "12\n34",
         {NoNumber(), Text(""), Skip(), NoNumber(), Check(0)},
         "0x1A as the first byte: nothing is data"},
        // Token cap.
        {"nine_digits",
         "999999999 1",
         {Number(999999999), Number(1), Check(0)},
         "the most digits that cannot pass the 32-bit limit"},
        {"ten_digits_at_the_limits",
         "  2147483647\n-2147483648 0000000001",
         {Number(2147483647), Number(-2147483648), Number(1), Check(0)},
         "ten digits and a sign are read to the last bit"},
        {"ten_digits_after_two_blanks",
         "1  1000000000  2147483647 2",
         {Number(1), Number(1000000000), Number(2147483647), Number(2), Check(0)},
         "two blanks and nine digits are as far as the in-place number looks: a tenth digit is "
         "still part of the number, also where it comes with the next fill"},
        {"ten_digits_over_the_limit",
         "2147483648 5",
         {Number(0), Number(5), Check(runtime::InvalidNumericInput)},
         "one past the limit is no number"},
        {"digits_then_a_letter",
         "12x 3",
         {Number(0), Number(3), Check(runtime::InvalidNumericInput)},
         "digits followed by a letter are one bad token, not a number and a rest"},
        {"token_of_exactly_cap",
         "00000000000000000000000000000042 7",
         {Number(42), Number(7), Check(0)},
         "a token of 32 bytes is read whole"},
        {"token_over_cap",
         "0000000000000000000000000000001234 5",
         {Number(12), Number(34), Number(5), Check(0)},
         "a 34-byte run gives its first 32 bytes, then the rest begins the next read"},
        {"token_over_cap_rest_at_end",
         "00000000000000000000000000000000"
         "9",
         {Number(0), Number(9), NoNumber(), Check(0)},
         "the rest of a long run is read even at the end of the data"},
        {"token_rest_not_blank_skipped",
         "0000000000000000000000000000000"
         "1\n"
         "2",
         {Number(1), Skip(), Number(2), Check(0)},
         "after a token of exactly 32 bytes the line end is next"},
        {"token_over_cap_then_text",
         "00000000000000000000000000000000"
         "7 x",
         {Number(0), Number(7), Text(" x"), Check(0)},
         "the remainder is a token of its own, ended by its own blank"},
        // Text cap.
        {"text_cap_rest_left",
         "abcdef\n7",
         {Text("abc", 3), Text("def", 3), Text("", 3), Skip(), Number(7), Check(0)},
         "a full target ends the text read; the rest of the line is still there"},
        {"text_cap_rest_skipped",
         "abcdef\n7",
         {Text("abc", 3), Skip(), Number(7), Check(0)},
         "the skip passes over the rest of a capped text"},
        {"text_cap_exact_before_crlf",
         "abc\r\nd",
         {Text("abc", 3), Text("", 3), Skip(), Text("d"), Check(0)},
         "a text that just fills the target leaves CR LF for the skip"},
        {"text_cap_of_one_scan_group",
         "7 " + LongLine(40) + "\n8",
         {Number(7), Text(" " + LongLine(15), 16), Text(LongLine(31).substr(15), 16), Skip(), Number(8), Check(0)},
         "a target of sixteen bytes, the group the text scan looks at, after a number: filled from the "
         "bytes read, never from the buffer past them"},
        {"text_cap_50",
         LongLine(60) + "\n" + "9",
         {Text(LongLine(50)), Skip(), Number(9), Check(0)},
         "the entry text's capacity of 50"},
        {"text_zero_capacity", "ab\n", {Text("", 0), Text("ab"), Check(0)}, "an empty target reads nothing"},
        {"text_raw_bytes",
         "\xE9\xF6:\xE1\x00\x7F\x1B\n"s,
         {Text("\xE9\xF6:\xE1\x00\x7F\x1B"s), Check(0)},
         "bytes are never decoded: code-page letters, NUL and control bytes are text"},
        {"text_at_end_of_data",
         "7",
         {Number(7), Text(""), Skip(), Text(""), Check(0)},
         "text at the end of data is empty"},
        // Refills inside long runs.
        {"long_line_skipped", LongLine(1000) + "\n42", {Skip(), Number(42), Check(0)}, "the skip crosses many refills"},
        {"long_blank_run",
         std::string(1000, ' ') + "\n" + std::string(500, '\0') + "42",
         {Number(42), Check(0)},
         "blank skipping crosses many refills"},
        {"many_short_lines",
         "1 a\n2 b\n3 c\n4 d\n5 e\n6 f\n7 g\n",
         {Number(1),  Text(" a"), Skip(),     Number(2),  Text(" b"), Skip(),     Number(3), Text(" c"),
          Skip(),     Number(4),  Text(" d"), Skip(),     Number(5),  Text(" e"), Skip(),    Number(6),
          Text(" f"), Skip(),     Number(7),  Text(" g"), Skip(),     NoNumber(), Check(0)},
         "an entry-like sequence over and over, cutting the buffer at every place"},
    };
    return rows;
}

using TRulesParam = std::tuple<TReadRow, TTextRead>;

// Joins the tag and the way of reading, as in skip_lf_copy and skip_lf_view. GoogleTest wants
// names that are unique within an instantiation, so two rows of one table must not share a tag.
std::string RulesRowName(const testing::TestParamInfo<TRulesParam>& row)
{
    return std::get<0>(row.param).Tag + "_" + TextReadName(std::get<1>(row.param));
}

// Shared by both instantiations below, so that each row of either table runs once per way of
// reading.
const auto TextReads = testing::Values(TTextRead::Copy, TTextRead::View);

// Each row of the reading rules and of the error model, at every buffer size.
class ReadTableTest : public testing::TestWithParam<TRulesParam> {};

TEST_P(ReadTableTest, GivesTheExpectedReads)
{
    // Bound by reference, so the row with its strings and steps is not copied.
    const auto& [row, how] = GetParam();
    RunAtEverySize(row, how);
}

// The prefix keeps these cases apart from those of the error table, which run through the same
// test body.
INSTANTIATE_TEST_SUITE_P(ReadingRules, ReadTableTest, testing::Combine(testing::ValuesIn(ReadRows()), TextReads),
                         RulesRowName);

const std::vector<TReadRow>& ErrorRows()
{
    // In source_failure_recorded the 3 is still given, although the source fails right behind it;
    // the failure shows only in the check. That check clears the code, and as the source fails
    // just once, the next read finds a plain end and the last check is quiet. Rows that name no
    // SourceFailure get 0, a source that simply ends.
    static const std::vector<TReadRow> rows = {
        {"nothing_pending", "1", {Check(0), Number(1), Check(0)}, "a clean read leaves nothing to throw"},
        {"check_clears",
         "",
         {Record(runtime::FileNotFound), Check(runtime::FileNotFound), Check(0)},
         "a check throws the pending code once"},
        {"most_recent_wins",
         "",
         {Record(runtime::FileNotFound), Record(runtime::FileAccessDenied), Check(runtime::FileAccessDenied), Check(0)},
         "of two codes since the last check, the later one is thrown"},
        {"zero_records_nothing",
         "",
         {Record(runtime::FileNotFound), Record(0), Check(runtime::FileNotFound)},
         "recording 0 does not clear a pending code"},
        {"reads_go_on_after_error",
         "x 5 y 7",
         {Number(0), Number(5), Number(0), Number(7), NoNumber(), Check(runtime::InvalidNumericInput), Check(0)},
         "a bad token reads as 0 and the reads after it still run"},
        {"read_error_after_outside_error",
         "4x5",
         {Record(runtime::FileNotFound), Number(0), Check(runtime::InvalidNumericInput)},
         "an error found by a read replaces an earlier pending one"},
        {"outside_error_after_read_error",
         "4x5",
         {Number(0), Record(test_support::ReadFailureCode), Check(test_support::ReadFailureCode)},
         "and the other way round"},
        {"errors_after_a_check_are_new",
         "a b",
         {Number(0), Check(runtime::InvalidNumericInput), Number(0), Check(runtime::InvalidNumericInput), Check(0)},
         "each check sees only what came after the one before"},
        {"source_failure_recorded",
         "12 3",
         {Number(12), Number(3), NoNumber(), Check(test_support::ReadFailureCode), NoNumber(), Check(0)},
         "a failing source ends the data and records its code once",
         test_support::ReadFailureCode},
        {"source_failure_in_skip",
         "abc",
         {Skip(), Check(test_support::ReadFailureCode), Text(""), Check(0)},
         "the skip records a source failure too",
         test_support::ReadFailureCode},
        {"source_failure_in_text",
         "abc\r",
         {Text("abc"), Check(test_support::ReadFailureCode), Check(0)},
         "so does the text read, also when it looks behind a CR",
         test_support::ReadFailureCode},
    };
    return rows;
}

INSTANTIATE_TEST_SUITE_P(ErrorModel, ReadTableTest, testing::Combine(testing::ValuesIn(ErrorRows()), TextReads),
                         RulesRowName);

// Blank runs are scanned several bytes at a time; every byte value, at
// every place in such a group, must still end the run exactly when the
// rules say so.
TEST(BlankRunTest, EveryByteValueAtEveryPlace)
{
    // A buffer of 11 is shorter than the run of 24 blanks, so the run also crosses refills; the
    // largest size lets the scan go on without them.
    for (const std::size_t bufferSize : {std::size_t{11}, Max}) {
        // Counted in an int: a char could not hold 256 and the loop would not end, and the
        // comparison with 0x20 below needs the value without a sign.
        for (int value = 0; value < 256; ++value) {
            // Stops at 19 of 24, so at least four blanks stand between the byte and the 5. The
            // byte is therefore a token of its own and never joins the digit after it.
            for (std::size_t place = 0; place < 20; ++place) {
                const char byte = static_cast<char>(value);
                std::string input(24, ' ');
                input[place] = byte;
                input += "5";
                runtime::TStringSource source(input);
                runtime::TTextReader reader(source, bufferSize);
                const std::string where = "input " + Printable(input) + ", buffer size " + std::to_string(bufferSize);
                const std::optional<std::int32_t> first = reader.ReadInteger();
                // Tested before the ranges below, since 0x1A is also less than 0x20 and would
                // otherwise be expected to count as a blank. Nothing after the mark can be read,
                // so the other checks are passed over.
                if (byte == runtime::TTextReader::EndOfDataMark) {
                    ASSERT_EQ(first, std::nullopt) << "read past 0x1A; " << where;
                    continue;
                }
                if (value > 0x20) {
                    // A digit alone is a number, so '7' gives 7 with nothing pending. Every other
                    // byte above 0x20, a lone sign included, is a bad token: it gives 0 and leaves
                    // InvalidNumericInput pending.
                    const bool digit = byte >= '0' && byte <= '9';
                    ASSERT_EQ(first, std::optional<std::int32_t>(digit ? byte - '0' : 0)) << where;
                    ASSERT_EQ(reader.PendingError(), digit ? 0 : runtime::InvalidNumericInput) << where;
                    reader.RecordError(0);
                    // The 5 must still be there: a bad token uses up its own byte and no more.
                    ASSERT_EQ(reader.ReadInteger(), std::optional<std::int32_t>(5)) << where;
                } else {
                    // A blank byte merely lengthens the run, so the very first read gives the 5.
                    ASSERT_EQ(first, std::optional<std::int32_t>(5)) << "a blank ended the run; " << where;
                    ASSERT_EQ(reader.PendingError(), 0) << where;
                }
            }
        }
    }
}

// Text parts are scanned sixteen bytes at a time; every byte value, at
// every place in and across such groups, must stop the text, be dropped or
// be kept exactly as the rules say, whichever way the text is read. Two
// more lines follow, so that the place of the line end and of what comes
// after it show too.
TEST(TextStopTest, EveryByteValueAtEveryPlace)
{
    // More than the 44 bytes of the line, so here the text is ended by a stop byte and not by a
    // full target.
    constexpr std::size_t Capacity = 50;
    // Eleven is less than one group of sixteen, so a group never fits the buffer whole; with the
    // largest size the scan by groups can run.
    for (const std::size_t bufferSize : {std::size_t{11}, Max}) {
        for (const TTextRead how : {TTextRead::Copy, TTextRead::View}) {
            for (int value = 0; value < 256; ++value) {
                // Forty places cover two whole groups and half of a third. Ending before place 43
                // also means that a letter follows the tried byte, so a CR put there is a lone
                // one.
                for (std::size_t place = 0; place < 40; ++place) {
                    const char byte = static_cast<char>(value);
                    std::string line(44, 'a');
                    for (std::size_t i = 0; i < line.size(); ++i) {
                        line[i] = static_cast<char>('a' + i % 26);
                    }
                    line[place] = byte;
                    // The first line ends in CR LF, so each run also tests that pair. The second
                    // line begins with the 7 that shows whether the skip stopped at the right
                    // place.
                    const std::string input = line + "\r\n" + "7 z\n";
                    // What the rules give: the bytes up to LF, 0x1A or a CR
                    // with an LF after it, less any other CR.
                    std::string expected;
                    // A plain loop over single bytes, as a second and simpler statement of the
                    // rules to hold the reader against. For a CR at place 3 it drops that byte,
                    // goes on to the CR LF and expects 43 letters.
                    for (std::size_t i = 0; i < input.size() && expected.size() < Capacity; ++i) {
                        const char c = input[i];
                        // Looking one byte ahead stays inside the input, because its last byte is
                        // an LF and so no CR can stand at the end.
                        if (c == '\n' || c == runtime::TTextReader::EndOfDataMark ||
                            (c == '\r' && input[i + 1] == '\n')) {
                            break;
                        }
                        if (c != '\r') {
                            expected += c;
                        }
                    }
                    runtime::TStringSource source(input);
                    runtime::TTextReader reader(source, bufferSize);
                    const std::string where = "input " + Printable(input) + ", buffer size " +
                        std::to_string(bufferSize) + ", " + TextReadName(how);
                    std::vector<char> target(Capacity, '#');
                    ASSERT_EQ(Printable(ReadTextBy(reader, how, std::span<char>(target))), Printable(expected))
                        << where;
                    // Ends whatever line the text stopped in. After an ordinary byte that is the
                    // CR LF, after a tried LF it is that LF, and at 0x1A the skip does not move.
                    reader.SkipLine();
                    // Shows where the skip ended: 7 from the second line, nothing at 0x1A, or a
                    // bad token when the tried LF left the rest of the letters as the next line.
                    const std::optional<std::int32_t> next = reader.ReadInteger();
                    if (byte == runtime::TTextReader::EndOfDataMark) {
                        ASSERT_EQ(next, std::nullopt) << "read past 0x1A; " << where;
                    } else if (byte == '\n') {
                        // The rest of the line is a line of its own, and the
                        // number after it is a token like the letters before.
                        ASSERT_EQ(reader.PendingError(), runtime::InvalidNumericInput) << where;
                    } else {
                        // Holds for a lone CR too: dropping it must neither end the line early nor
                        // make the skip stop there.
                        ASSERT_EQ(next, std::optional<std::int32_t>(7)) << where;
                        ASSERT_EQ(reader.PendingError(), 0) << where;
                    }
                }
            }
        }
    }
}

// Uses one reader on two sources and checks that neither the bytes nor the error of the first
// reach the second.
TEST(TextReaderRestartTest, ForgetsBufferedBytesAndPendingError)
{
    // The bad token comes first to leave an error pending, and the numbers behind it are there to
    // be found if old bytes survive the restart.
    const std::string first = "x 1 2 3";
    const std::string second = "9";
    runtime::TStringSource firstSource(first);
    // A buffer of four can hold "x 1 " after the first read, so there are unread bytes for Restart
    // to throw away.
    runtime::TTextReader reader(firstSource, 4);
    ASSERT_EQ(reader.ReadInteger(), std::optional<std::int32_t>(0)) << Printable(first);
    ASSERT_EQ(reader.PendingError(), runtime::InvalidNumericInput) << Printable(first);

    // A second object, while the first one still has data left; a reader that kept to its old
    // source would give 1 and not 9.
    runtime::TStringSource secondSource(second);
    reader.Restart(secondSource, 4);
    EXPECT_EQ(reader.PendingError(), 0) << "the old error must not reach the new source's check";
    EXPECT_EQ(reader.ReadInteger(), std::optional<std::int32_t>(9))
        << "bytes buffered from " << Printable(first) << " must not be read after a restart";
    // The new source holds one number, so a further value could only come from the old one.
    EXPECT_EQ(reader.ReadInteger(), std::nullopt);
}

// Stop differs from Restart in what it keeps: the unread bytes are given up, but the pending code
// stays for the next check.
TEST(TextReaderStopTest, EndsTheDataAndKeepsTheError)
{
    const std::string input = "x\n1 2 3";
    runtime::TStringSource source(input);
    // With the largest buffer the numbers after the bad token can already be in memory, so Stop
    // has to drop those as well as leave the source alone.
    runtime::TTextReader reader(source, Max);
    ASSERT_EQ(reader.ReadInteger(), std::optional<std::int32_t>(0));
    reader.Stop();
    EXPECT_EQ(reader.ReadInteger(), std::nullopt) << "buffered bytes read after Stop";
    // Looked at after the read that followed Stop, so it also shows that reading at the stopped
    // end neither clears nor replaces the code.
    EXPECT_EQ(reader.PendingError(), runtime::InvalidNumericInput);
}

// A buffer size outside 1 to Max, which the reader must bring into range instead of failing.
struct TClampRow {
    std::string_view Tag;
    std::size_t BufferSize;
    std::string_view Reason;
};

void PrintTo(const TClampRow& row, std::ostream* out)
{
    *out << row.Tag;
}

// The last row is the largest value the type can hold; a sum with it would wrap round to a small
// number, so a check that adds before it compares would let it through.
const TClampRow ClampRows[] = {
    {"zero", 0, "no buffer at all would read nothing: taken as 1"},
    {"one_past_max", Max + 1, "larger than the buffer in the object: taken as the maximum"},
    {"largest", static_cast<std::size_t>(-1), "taken as the maximum without overflow"},
};

class BufferSizeClampTest : public testing::TestWithParam<TClampRow> {};

TEST_P(BufferSizeClampTest, ReadsAsWithinRange)
{
    const TClampRow& row = GetParam();
    // The second line is 100 bytes longer than the largest buffer, so a refill is needed whatever
    // size the reader settles on. The first skip ends the line of 12, the second passes the long
    // one, and 34 is found only if no byte was lost or read twice on the way.
    const TReadRow input = {"clamp",
                            "12 ab\r\n" + LongLine(Max + 100) + "\n" + "34 c",
                            {Number(12), Text(" ab"), Skip(), Skip(), Number(34), Text(" c"), Check(0)},
                            row.Reason};
    // The steps are the same for each size, so the reason in the trace tells which rule of the
    // range was broken.
    SCOPED_TRACE(std::string(row.Reason));
    runtime::TStringSource source(input.Input);
    runtime::TTextReader reader(source, row.BufferSize);
    RunSteps(reader, input.Steps, TTextRead::Copy);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BufferSizeClampTest, testing::ValuesIn(ClampRows), test_support::TTagName());

}  // namespace
