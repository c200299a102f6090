/*
 * Runs schedule::LoadSchedule on fixture files and checks everything it leaves behind. Each test
 * starts in its own scratch directory with the global table and count reset, installs a fixture
 * under the schedule file's name, and runs the load through a fake view that records the calls
 * made on it. The first suite is driven by a table of rows: the table and count before the load
 * are saved, a file fault may be attached, and the error text, count, view calls and table are
 * then compared with the row. The second suite repeats one load many times and compares the number
 * of open descriptors before and after.
 */
#include "schedule/load.h"

#include "runtime/io_error.h"
#include "runtime/text_reader.h"
#include "schedule/table.h"
#include "schedule/views.h"
#include "test_support/descriptors.h"
#include "test_support/failure_code.h"
#include "test_support/faulty_file.h"
#include "test_support/printable.h"
#include "test_support/scratch_directory.h"
#include "test_support/tag_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace schedule {

// Lets failure messages show the entry instead of its bytes.
void PrintTo(const TScheduleEntry& entry, std::ostream* out);

}  // namespace schedule

namespace {

namespace fs = std::filesystem;
using test_support::OpenDescriptors;
using test_support::Printable;

// Compared byte for byte with what the load hands to ShowMessage, so the accented letters must be
// encoded here exactly as they are in the load.
constexpr std::string_view AllRead = "Végig beolvastam!";
constexpr std::string_view Mismatch = "Hiba történt!";
// What the counter shows before the load under test, as if typed by hand.
constexpr std::int32_t InitialCounter = 42;

// Binary mode keeps CR LF and lone CR bytes as they are on every platform, which the
// before-and-after comparison relies on. A file that cannot be opened reads as an empty string.
std::string ReadWholeFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Records every call the load makes on the window, in order. The counter
// reads back what was last set, like the real one.
class TFakeLoadView final : public schedule::TLoadView {
public:
    explicit TFakeLoadView(std::int32_t counter) : counter_(counter) {}

    void SetCounter(std::int32_t value) override
    {
        // Calls are kept as text, so a single vector comparison checks the kind of call, its value
        // and its place in the order.
        Calls.push_back("set " + std::to_string(value));
        counter_ = value;
    }
    std::int32_t ReadCounter() override
    {
        // Only the fact of the read is recorded, not the value returned. A wrong value still
        // shows, because the next "set" is computed from it: a load that skipped the reset would
        // go from 42 to "set 43".
        Calls.push_back("read");
        return counter_;
    }
    void ShowMessage(std::string_view text) override { Calls.push_back("message " + std::string(text)); }

    std::vector<std::string> Calls;

private:
    std::int32_t counter_;
};

// One slot the load must leave as given; Index counts from 1.
struct TSlot {
    std::size_t Index;
    std::uint8_t Station;
    std::uint8_t Number2;
    std::uint8_t Number3;
    std::string Before;
    std::string After;

    // Builds the table's own entry type from the plain strings of a row, so that expected and
    // actual slots can be compared with the entry's operator==.
    schedule::TScheduleEntry Entry() const
    {
        schedule::TScheduleEntry entry;
        entry.Station = Station;
        entry.Number2 = Number2;
        entry.Number3 = Number3;
        entry.TextBefore.Assign(Before);
        entry.TextAfter.Assign(After);
        return entry;
    }
};

// Used for slots that the load has to clear. After an earlier load this differs from leaving the
// slot out of the row, which would demand that the earlier entry survive.
TSlot Empty(std::size_t index)
{
    return {index, 0, 0, 0, "", ""};
}

// What one load must leave behind. Message and Error are independent: in the close_fails row both
// are set, because the outcome is shown before the close fails. A Counter of 0 is not the same as
// nullopt: 0 means the load reset the counter and counted nothing, nullopt that it stopped before
// touching it.
struct TLoadExpected {
    std::optional<std::int32_t> EntryCount;  // nullopt: as before the load
    std::optional<std::int32_t> Counter;     // nullopt: never set
    std::string_view Message;                // empty: none shown
    std::string_view Error;                  // empty: none thrown
    std::vector<TSlot> Slots;                // every other slot as before
};

// One case of the load test. The string_views refer to string literals, so the copies of a row
// that GoogleTest keeps as parameters stay valid.
struct TLoadRow {
    std::string_view Tag;
    std::string_view Earlier;  // loaded first, to fill the table; empty: none
    std::string_view Fixture;  // installed as musor.txt; empty: no such file
    TLoadExpected Expected;
    std::string_view Reason;
    // What befalls the file during the load under test (not the earlier one).
    test_support::TFileFault Fault{};
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the same namespace
// as TLoadRow. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const TLoadRow& row, std::ostream* out)
{
    *out << row.Tag;
}

// The counter goes to 0, then up by one per entry read back from the
// counter, and the outcome is judged on the counter read once more.
std::vector<std::string> ExpectedCalls(const TLoadExpected& expected)
{
    // For a Counter of 2 and a message this gives: set 0, read, set 1, read, set 2, read, message.
    // With an error and no message the list ends at the last "set", and with neither Counter nor
    // Message it is empty.
    std::vector<std::string> calls;
    if (expected.Counter) {
        calls.emplace_back("set 0");
        for (std::int32_t k = 1; k <= *expected.Counter; ++k) {
            calls.emplace_back("read");
            calls.push_back("set " + std::to_string(k));
        }
    }
    // The last read belongs to the judging of the outcome, so it is expected only together with a
    // message.
    if (!expected.Message.empty()) {
        calls.emplace_back("read");
        calls.push_back("message " + std::string(expected.Message));
    }
    return calls;
}

// The entries of four_entries.txt. Its lines start at the byte offsets 2
// (entry 1), 31, 48 and 65, and it ends at 85.
TSlot FourEntries(std::size_t index)
{
    // The fault positions in LoadRows depend on these offsets. Entry 2 starts at 31 and its text
    // at 31 + 6 = 37, so byte 40 lies after "Spo"; with the file cut there, no colon has been seen
    // and "Spo" becomes the second text. Byte 48 is exactly where entry 3 begins, and byte 1 lies
    // between the count's digit and its line end. Changing the fixture means moving the faults
    // too.
    static const TSlot slots[] = {
        {1, 1, 6, 30, "Hirado", "Reggeli kiadas"},
        {2, 2, 8, 0, "Sport", "Foci"},
        {3, 3, 12, 15, "Zene", "Pop"},
        {4, 1, 20, 0, "Film", "Western"},
    };
    // The index counts from 1 as in TSlot, and must be 1 to 4; nothing checks it.
    return slots[index - 1];
}

constexpr int ReadFailure = test_support::ReadFailureCode;
// Has to match the text the load reports for ReadFailure, so the two constants change together.
constexpr std::string_view ReadFailureText = "I/O error 1005";

// "Pk", "Tk": a letter and the entry's number.
std::string Numbered(char letter, std::size_t k)
{
    std::string text(1, letter);
    text += std::to_string(k);
    return text;
}

// count_over_table.txt holds 1005 entries; entry k is "k%4 k 7 Pk:Tk".
std::vector<TSlot> CountOverTableSlots()
{
    // Stops at MaxEntries, because entries 1001 to 1005 of the file have no slot. The second
    // number wraps at eight bits: entry 1000 expects station 1000 % 4 = 0 and number 1000 - 3 *
    // 256 = 232.
    std::vector<TSlot> slots;
    for (std::size_t k = 1; k <= static_cast<std::size_t>(schedule::MaxEntries); ++k) {
        slots.push_back(
            {k, static_cast<std::uint8_t>(k % 4), static_cast<std::uint8_t>(k), 7, Numbered('P', k), Numbered('T', k)});
    }
    return slots;
}

const std::vector<TLoadRow>& LoadRows()
{
    // Each row lists only the slots it makes a claim about; the others must equal the table as it
    // was just before the load. A row with an earlier file can therefore tell a cleared slot from
    // an untouched one. In long_text the 50 bytes include the blank dropped after the third
    // number, which leaves 49: 49 letters in entry 1, and "Name:" plus 44 letters in entry 3.
    static const std::vector<TLoadRow> rows = {
        {"well_formed",
         "",
         "well_formed.txt",
         {2,
          2,
          AllRead,
          "",
          {{1, 1, 3, 45, "Somebody", "Some title"},
           {2, 2, 7, 9,
            "Kov\xE1"
            "cs P\xE9"
            "ter",
            "Esti mese"}}},
         "rest of the count's line ignored; split at the colon; code-page bytes kept as they are; "
         "CR LF is no part of the text"},
        {"two_blanks_before_text",
         "",
         "two_blanks.txt",
         {1, 1, AllRead, "", {{1, 1, 2, 3, " Lead", "Tail"}}},
         "only the first byte after the third number is dropped"},
        {"no_colon",
         "",
         "no_colon.txt",
         {1, 1, AllRead, "", {{1, 1, 2, 3, "", "Just a title"}}},
         "without a colon the whole text is the part after it"},
        {"colons",
         "",
         "colons.txt",
         {3, 3, AllRead, "", {{1, 1, 2, 3, "A", "B:C"}, {2, 1, 2, 3, "", "lead"}, {3, 1, 2, 3, "tail", ""}}},
         "split at the first colon; a colon first or last leaves that side empty; "
         "the count may follow blank lines"},
        {"no_text",
         "",
         "no_text.txt",
         {2, 2, AllRead, "", {{1, 1, 2, 3, "", ""}, {2, 4, 5, 6, "X", "Y"}}},
         "a line that ends right after the third number has empty texts, and the next line "
         "is the next entry"},
        {"long_text",
         "",
         "long_text.txt",
         {3,
          3,
          AllRead,
          "",
          {{1, 1, 2, 3, "", std::string(49, 'a')},
           {2, 4, 5, 6, "short", "one"},
           {3, 7, 8, 9, "Name", std::string(44, 'x')}}},
         "the text part stops after 50 bytes, a colon past them is not seen, and the rest of "
         "the line is skipped"},
        {"numbers_on_separate_lines",
         "",
         "separate_lines.txt",
         {1, 1, AllRead, "", {{1, 7, 8, 9, "Name", "Title"}}},
         "numbers may follow line ends; the text is what follows the third number"},
        {"cr_only_line_ends",
         "earlier_five.txt",
         "cr_only.txt",
         {2, 0, Mismatch, "", {Empty(1), Empty(2)}},
         "lone CRs end no line: all after the count is skipped, so both entries are missing, "
         "stored empty and not counted"},
        {"wide_numbers",
         "",
         "wide_numbers.txt",
         {1, 1, AllRead, "", {{1, 1, 255, 255, "Wide", "numbers"}}},
         "numbers keep their low eight bits: 257 is station 1, -1 and $1FF are 255"},
        {"number_over_32_bytes",
         "",
         "long_number.txt",
         {1, 1, AllRead, "", {{1, 0, 12, 5, "Cim", "Szoveg"}}},
         "a run of 34 bytes is cut after its 32nd: its 32 zeros are the station, and the 12 "
         "after them is the second number"},
        {"malformed_entry_number",
         "earlier_five.txt",
         "bad_third_number.txt",
         {4, 1, "", "Invalid numeric input", {{1, 1, 2, 3, "First", "ok"}, Empty(2), Empty(3), Empty(4)}},
         "4x5 stops the load after one entry; the failing slot and the rest up to the count "
         "lose the earlier file's entries, the slot above the count keeps its one"},
        {"malformed_number_then_end",
         "earlier_five.txt",
         "bad_number_at_end.txt",
         {2, 1, "", "Invalid numeric input", {{1, 1, 2, 3, "A", "B"}, Empty(2)}},
         "a malformed number is reported even when the data ends right after it"},
        {"missing_file",
         "earlier_five.txt",
         "",
         {std::nullopt, std::nullopt, "", "File not found", {}},
         "a file that cannot be opened changes nothing"},
        {"negative_count",
         "earlier_five.txt",
         "negative_count.txt",
         {-3, 0, Mismatch, "", {}},
         "a negative count reads no entry and cannot match the counter"},
        {"empty_file",
         "earlier_five.txt",
         "empty.txt",
         {0, 0, AllRead, "", {}},
         "no count at all announces no entries, and none are read"},
        {"blanks_only_file", "", "blanks_only.txt", {0, 0, AllRead, "", {}}, "blanks and line ends alone are no count"},
        {"ends_inside_entry",
         "earlier_five.txt",
         "ends_early.txt",
         {3, 1, Mismatch, "", {{1, 1, 2, 3, "A", "B"}, Empty(2), Empty(3)}},
         "the data ends where a number should begin: that entry and the rest up to the count "
         "are stored empty and not counted"},
        {"ends_after_third_number",
         "",
         "ends_after_third_number.txt",
         {2, 2, AllRead, "", {{1, 1, 2, 3, "A", "B"}, {2, 4, 5, 6, "", ""}}},
         "an entry whose third number ends the file is complete"},
        {"count_over_table",
         "",
         "count_over_table.txt",
         {1005, 1000, Mismatch, "", CountOverTableSlots()},
         "a count of 1005 fills the 1000 slots, stops, and reports the mismatch"},
        {"malformed_count",
         "earlier_five.txt",
         "bad_count.txt",
         {std::nullopt, std::nullopt, "", "Invalid numeric input", {}},
         "a count that cannot be read keeps the old count, table and counter"},
        {"smaller_count_keeps_slots_above",
         "earlier_five.txt",
         "smaller_count.txt",
         {2, 2, AllRead, "", {{1, 1, 1, 1, "N1", "a"}, {2, 2, 2, 2, "N2", "b"}, {3, 3, 3, 3, "E3", "c"}}},
         "a second load with a smaller count leaves the slots above it as the first wrote them"},
        {"read_fails_inside_entry",
         "earlier_five.txt",
         "four_entries.txt",
         {4, 1, "", ReadFailureText, {FourEntries(1), Empty(2), Empty(3), Empty(4)}},
         "a read failure in the second entry's text stops the load with its own text; that slot "
         "and the rest up to the count are emptied, the slot above the count keeps its entry",
         test_support::ReadFailsAfter(40, ReadFailure)},
        {"read_fails_between_entries",
         "earlier_five.txt",
         "four_entries.txt",
         {4, 2, "", ReadFailureText, {FourEntries(1), FourEntries(2), Empty(3), Empty(4)}},
         "a read failure where the third entry begins is the failure, not an early end",
         test_support::ReadFailsAfter(48, ReadFailure)},
        {"read_fails_in_count_line",
         "earlier_five.txt",
         "four_entries.txt",
         {std::nullopt, std::nullopt, "", ReadFailureText, {}},
         "a read failure right after the count's digit keeps the old count, table and counter",
         test_support::ReadFailsAfter(1, ReadFailure)},
        {"shrinks_while_read",
         "earlier_five.txt",
         "four_entries.txt",
         {4, 2, Mismatch, "", {FourEntries(1), {2, 2, 8, 0, "", "Spo"}, Empty(3), Empty(4)}},
         "cut to 20 bytes when 40 are read: the data ends inside the second text, which keeps "
         "what was read of it, and the file has ended early",
         test_support::ShrinksAfter(40, 20)},
        {"grows_while_read",
         "earlier_five.txt",
         "three_of_five.txt",
         {5,
          5,
          AllRead,
          "",
          {{1, 2, 6, 0, "Hirek", "Delben"},
           {2, 2, 7, 0, "Hirek", "Este"},
           {3, 3, 8, 0, "Zene", "Jazz"},
           {4, 1, 1, 1, "X", "Y"},
           {5, 3, 2, 2, "Z", "W"}}},
         "two entries written to the end while the first are read complete the count",
         test_support::GrowsAfter(10, "1 1 1 X:Y\n3 2 2 Z:W\n")},
        {"close_fails",
         "earlier_five.txt",
         "four_entries.txt",
         {4,
          4,
          AllRead,
          ReadFailureText,
          {FourEntries(1), FourEntries(2), FourEntries(3), FourEntries(4), {5, 3, 5, 5, "E5", "e"}}},
         "a close that fails is reported after the outcome message",
         test_support::CloseFails(ReadFailure)},
    };
    return rows;
}

// Makes the named fixture the scratch directory's "musor.txt"; an empty
// name removes it.
void Install(std::string_view fixture)
{
    if (fixture.empty()) {
        // Removing a file that does not exist is no error, so this also works in a fresh scratch
        // directory.
        fs::remove(schedule::ScheduleFileName);
        return;
    }
    // Removed first rather than overwritten: the Windows build's standard
    // library does not overwrite a target that exists.
    fs::remove(schedule::ScheduleFileName);
    // The load works on a copy, so a row that shrinks or grows the file leaves the fixture intact
    // for the rows that share it.
    fs::copy_file(fs::path(MUSOR_FIXTURE_DIR) / fixture, schedule::ScheduleFileName);
}

// The text of the I/O error the load stopped with; empty when it ended.
std::string RunLoad(schedule::TLoadView& view, std::size_t bufferSize)
{
    try {
        schedule::LoadSchedule(view, bufferSize);
    } catch (const runtime::TIoError& error) {
        // Only I/O errors are turned into text to compare. An exception of another type passes
        // through and fails the test.
        return error.what();
    }
    return "";
}

// Compares the global table slot by slot and returns an empty string when all are equal, so the
// caller's check prints only what differs. The expected vector must not be longer than the table.
std::string TableDifferences(const std::vector<schedule::TScheduleEntry>& expected)
{
    std::ostringstream out;
    int shown = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (schedule::Entries[i] == expected[i]) {
            continue;
        }
        // Five differences are printed in full; the sixth adds "..." and ends the loop, which
        // keeps the output short when a whole table of 1000 slots is wrong.
        if (++shown > 5) {
            out << "...";
            break;
        }
        out << "\n  slot " << i + 1 << ": got ";
        schedule::PrintTo(schedule::Entries[i], &out);
        out << ", want ";
        schedule::PrintTo(expected[i], &out);
    }
    return out.str();
}

// Shared by both suites. The template parameter is the suite's row type, so each suite gets its
// own GetParam while the setup stays in one place.
template <typename TParam>
class TScheduleFileTest : public testing::TestWithParam<TParam> {
protected:
    void SetUp() override
    {
        // The table and count are globals that outlive a test, so without this reset the result
        // would depend on which tests ran earlier in the process.
        schedule::Entries.fill({});
        schedule::EntryCount = 0;
    }

private:
    // As a member it exists before SetUp runs and lasts until the test object is destroyed, so it
    // covers every Install and load in the test body.
    test_support::TScratchCurrentDirectory scratch_{"schedule-test"};
};

using TLoadParam = std::tuple<TLoadRow, std::size_t>;
class TLoadTest : public TScheduleFileTest<TLoadParam> {};

TEST_P(TLoadTest, StoresWhatTheFileGives)
{
    const auto& [row, bufferSize] = GetParam();
    std::ostringstream context;
    context << "fixture " << (row.Fixture.empty() ? "(none)" : row.Fixture);
    if (!row.Fixture.empty()) {
        context << " " << Printable(ReadWholeFile(fs::path(MUSOR_FIXTURE_DIR) / row.Fixture), 160);
    }
    if (!row.Earlier.empty()) {
        context << " after " << row.Earlier;
    }
    context << ", buffer " << bufferSize << ": " << row.Reason;

    // The earlier load fills the table, so the load under test has something to keep or clear. It
    // uses a view of its own, which keeps its calls out of the comparison below.
    if (!row.Earlier.empty()) {
        Install(row.Earlier);
        TFakeLoadView earlierView(0);
        ASSERT_EQ(RunLoad(earlierView, bufferSize), "") << context.str();
        // The closing message proves that the earlier file was read completely. ASSERT ends the
        // test otherwise, since the expectations about old entries would mean nothing on a
        // half-filled table.
        ASSERT_EQ(earlierView.Calls.back(), "message " + std::string(AllRead)) << context.str();
    }
    Install(row.Fixture);
    const std::string bytesBefore = row.Fixture.empty() ? "" : ReadWholeFile(schedule::ScheduleFileName);
    // Taken after the earlier load and before the one under test. The row's slots are later
    // written over this copy, so every slot the row does not name is checked for being unchanged.
    std::vector<schedule::TScheduleEntry> expectedTable(schedule::Entries.begin(), schedule::Entries.end());
    const std::int32_t countBefore = schedule::EntryCount;

    TFakeLoadView view(InitialCounter);
    test_support::TFaultyFile faulty(row.Fault);
    // Attached only now, so that the earlier load reads its file without the fault.
    if (row.Fault.Kind != test_support::TFaultKind::None) {
        schedule::DataFile.UseSource(&faulty);
    }
    const std::string outcome = RunLoad(view, bufferSize);
    // The data file is a global and the faulty source a local of this test, so it is detached
    // before the source goes out of scope. Doing it ahead of the checks keeps it independent of
    // their outcome.
    schedule::DataFile.UseSource(nullptr);

    EXPECT_EQ(outcome, row.Expected.Error) << context.str();
    // A row without an EntryCount, such as missing_file, demands the count that the earlier load
    // left.
    EXPECT_EQ(schedule::EntryCount, row.Expected.EntryCount.value_or(countBefore)) << context.str();
    EXPECT_EQ(view.Calls, ExpectedCalls(row.Expected)) << context.str();
    for (const TSlot& slot : row.Expected.Slots) {
        expectedTable[slot.Index - 1] = slot.Entry();
    }
    EXPECT_EQ(TableDifferences(expectedTable), "") << context.str();
    // Holds for every outcome, including loads that stop with an error and the one whose close
    // fails.
    EXPECT_FALSE(schedule::DataFile.IsOpen()) << context.str();
    // A file the row changes on purpose is changed by the row, not the load.
    const bool changed =
        row.Fault.Kind == test_support::TFaultKind::Shrinks || row.Fault.Kind == test_support::TFaultKind::Grows;
    // The load may only read the file. Rows without a fixture have no file to compare.
    if (!row.Fixture.empty() && !changed) {
        EXPECT_EQ(ReadWholeFile(schedule::ScheduleFileName), bytesBefore) << context.str();
    }
}

// GoogleTest needs unique names made of letters, digits and underscores. Every row runs once per
// buffer size, so the size is part of the name, as in "well_formed_buffer3".
std::string LoadTestName(const testing::TestParamInfo<TLoadParam>& paramInfo)
{
    const auto& [row, bufferSize] = paramInfo.param;
    return std::string(row.Tag) + "_buffer" + std::to_string(bufferSize);
}

// Every row runs with all three buffer sizes against the same expectation, so the result may not
// depend on where one filling of the buffer ends and the next begins. Sizes 1 and 3 put such
// borders inside numbers, texts and line ends even in small files.
INSTANTIATE_TEST_SUITE_P(Fixtures, TLoadTest,
                         testing::Combine(testing::ValuesIn(test_support::RowsThatCanHappen(LoadRows())),
                                          testing::Values(std::size_t{1}, std::size_t{3},
                                                          runtime::TTextReader::MaxBufferSize)),
                         LoadTestName);

struct TReleaseRow {
    std::string_view Tag;
    std::string_view Fixture;
    std::string_view Error;    // of every one of the loads; empty: none
    std::string_view Message;  // shown by every one of them; empty: none
    std::string_view Reason;
};

void PrintTo(const TReleaseRow& row, std::ostream* out)
{
    *out << row.Tag;
}

const std::vector<TReleaseRow>& ReleaseRows()
{
    // The rows leave the load at different points: while reading the count, while reading an
    // entry, at an early end of the data, and after a complete read.
    static const std::vector<TReleaseRow> rows = {
        {"malformed_entry_number", "bad_third_number.txt", "Invalid numeric input", "",
         "an error while reading entries"},
        {"malformed_count", "bad_count.txt", "Invalid numeric input", "", "an error while reading the count"},
        {"ends_inside_entry", "ends_early.txt", "", Mismatch, "a load cut short by the data"},
        {"well_formed", "well_formed.txt", "", AllRead, "a load that reads everything"},
    };
    return rows;
}

class TReleaseTest : public TScheduleFileTest<TReleaseRow> {};

TEST_P(TReleaseTest, RepeatedLoadsLeaveNoDescriptorOpen)
{
    const TReleaseRow& row = GetParam();
    Install(row.Fixture);
    // Counted after Install, so only the loads can change the number. One descriptor left open per
    // load would show up as 100 more at the end.
    const std::size_t before = OpenDescriptors();
    // Each load must open the file afresh and read it from its start, so
    // all of them end alike.
    for (int i = 1; i <= 100; ++i) {
        TFakeLoadView view(0);
        // ASSERT stops at the first load that ends differently, and its number in the message
        // tells whether the fault was there from the start or built up over the repeats.
        ASSERT_EQ(RunLoad(view, runtime::TTextReader::MaxBufferSize), row.Error)
            << "load " << i << " of " << row.Fixture << ": " << row.Reason;
        // Takes the text after the 8 characters of "message ". The emptiness test has to come
        // first, because a load that fails on the count makes no calls and back() needs an
        // element. A last call such as "set 1" means that no message was shown.
        const std::string shown =
            view.Calls.empty() || !view.Calls.back().starts_with("message ") ? "" : view.Calls.back().substr(8);
        ASSERT_EQ(shown, row.Message) << "load " << i << " of " << row.Fixture << ": " << row.Reason;
    }
    EXPECT_EQ(OpenDescriptors(), before) << row.Fixture << ": " << row.Reason;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TReleaseTest, testing::ValuesIn(ReleaseRows()), test_support::TTagName{});

}  // namespace

// Declared in the schedule namespace near the top so that GoogleTest can find it by
// argument-dependent lookup; TableDifferences calls it directly. The numbers are converted to int
// because a std::uint8_t would be written to the stream as a character.
void schedule::PrintTo(const TScheduleEntry& entry, std::ostream* out)
{
    *out << "{" << int{entry.Station} << ", " << int{entry.Number2} << ", " << int{entry.Number3} << ", "
         << test_support::Printable(entry.TextBefore.View()) << ", " << test_support::Printable(entry.TextAfter.View())
         << "}";
}
