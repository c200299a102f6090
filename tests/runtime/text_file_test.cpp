/*
 * Tests the text file against real files in a scratch directory: opening, closing, reading, and
 * faults that strike while a file is read. Failures are recorded inside the file object and
 * surface when CheckIo throws them, which also clears them, so the tests take the code through
 * CheckedCode at chosen points. Descriptor counts taken before and after an operation show whether
 * it kept or released the system's handle. Reading tests repeat with several buffer sizes, because
 * a token or line break may fall across two fills of the buffer.
 */
#include "runtime/text_file.h"

#include "open_failure.h"

#include "runtime/io_error.h"
#include "runtime/short_string.h"
#include "runtime/text_reader.h"
#include "test_support/descriptors.h"
#include "test_support/failure_code.h"
#include "test_support/faulty_file.h"
#include "test_support/printable.h"
#include "test_support/scratch_directory.h"
#include "test_support/tag_name.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_support::OpenDescriptors;
using test_support::PathOfUtf8;
using test_support::Printable;
using test_support::TScratchDirectory;
using test_support::Utf8Name;
using text_file_test::CheckedCode;
using text_file_test::ExpectFailedOpen;

// The largest buffer the reader allows; the tests below use it as the upper end of their buffer
// sizes.
constexpr std::size_t Max = runtime::TTextReader::MaxBufferSize;

// What stands in the scratch directory before the open.
enum class TSetup { Nothing, File, Directory, RegularFileAsDirectory };

struct TOpenFailureRow {
    std::string_view Tag;
    TSetup Setup;
    std::string Name;  // under the scratch directory
    int Expected;
    std::string_view Reason;
};

void PrintTo(const TOpenFailureRow& row, std::ostream* out)
{
    *out << row.Tag;
}

// The embedded_nul name is built with an explicit length of 14: nine bytes of "musor.txt", the NUL
// and four bytes of ".bak". Its setup creates a real "musor.txt", so a name cut at the NUL would
// open that file and the row would fail.
const TOpenFailureRow OpenFailureRows[] = {
    {"missing_file", TSetup::Nothing, "musor.txt", runtime::FileNotFound,
     "the file must already exist; it is not created"},
    {"path_through_regular_file", TSetup::RegularFileAsDirectory, "regular-file/musor.txt", runtime::PathNotFound,
     "a path through a regular file is an invalid filename"},
    {"directory", TSetup::Directory, "musor.txt", runtime::FileAccessDenied,
     "a directory is refused: on Linux it opens read-only, and its descriptor is closed"},
    {"embedded_nul", TSetup::File, std::string("musor.txt\0.bak", 14), runtime::PathNotFound,
     "the name must not be cut at its NUL and open another file"},
};

class OpenFailureTest : public testing::TestWithParam<TOpenFailureRow> {};

TEST_P(OpenFailureTest, RecordsTheCodeAndKeepsNoDescriptor)
{
    const TOpenFailureRow& row = GetParam();
    const TScratchDirectory scratch("musor-runtime", test_support::AccentedFolder);
    switch (row.Setup) {
    case TSetup::Nothing:
        break;
    case TSetup::File:
        scratch.Write("musor.txt", "1\n");
        break;
    case TSetup::Directory:
        fs::create_directory(scratch.Path() / "musor.txt");
        break;
    case TSetup::RegularFileAsDirectory:
        // The row's name goes on through this file as if it were a folder, so the failure lies in
        // the path and not in a missing last part.
        scratch.Write("regular-file", "1\n");
        break;
    }
    const std::string name = scratch.Name(row.Name);
    runtime::TTextFile file;
    ExpectFailedOpen(file, name, row.Expected, row.Reason);
    // Only this setup leaves the name free, so only here does an existing file prove that the
    // failed open created it.
    if (row.Setup == TSetup::Nothing) {
        EXPECT_FALSE(fs::exists(PathOfUtf8(name))) << "the open created " << Printable(name);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, OpenFailureTest, testing::ValuesIn(OpenFailureRows), test_support::TTagName());

// Follows one descriptor from Reset to Close, then closes again to show that the second call
// neither fails nor changes the state.
TEST(TextFileDescriptorTest, CloseReleasesItOnce)
{
    const TScratchDirectory scratch("musor-runtime");
    const fs::path path = scratch.Write("musor.txt", "1 2\n");
    runtime::TTextFile file;
    file.Assign(Utf8Name(path));
    // Counted after Assign, so the before + 1 below puts the new descriptor down to Reset and not
    // to naming the file.
    const std::size_t before = OpenDescriptors();
    file.Reset();
    EXPECT_TRUE(file.IsOpen());
    ASSERT_EQ(file.ReadInteger(), std::optional<std::int32_t>(1));
    EXPECT_EQ(OpenDescriptors(), before + 1);
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(OpenDescriptors(), before) << "Close kept the descriptor of " << path;
    file.Close();
    EXPECT_EQ(CheckedCode(file), 0) << "closing a closed file is no error";
    // The file still held "2" after the first read. A number here would mean that Close released
    // the descriptor but left the reader's buffer in use.
    EXPECT_EQ(file.ReadInteger(), std::nullopt) << "bytes buffered before Close were read after it";
}

TEST(TextFileDescriptorTest, ResetOfAnOpenFileReleasesTheOldOne)
{
    const TScratchDirectory scratch("musor-runtime");
    const fs::path path = scratch.Write("musor.txt", "12 34\n");
    runtime::TTextFile file;
    file.Assign(Utf8Name(path));
    const std::size_t before = OpenDescriptors();
    file.Reset();
    ASSERT_EQ(file.ReadInteger(), std::optional<std::int32_t>(12));
    // Reset comes again with no Close between. The count must stay at one descriptor, and the next
    // number must be 12 again, not the 34 that would follow if the old position were kept.
    file.Reset();
    EXPECT_EQ(OpenDescriptors(), before + 1) << "the first open's descriptor leaked";
    EXPECT_EQ(file.ReadInteger(), std::optional<std::int32_t>(12)) << "Reset must read from the start";
    EXPECT_EQ(CheckedCode(file), 0);
}

TEST(TextFileDescriptorTest, DestructorReleasesIt)
{
    const TScratchDirectory scratch("musor-runtime");
    const fs::path path = scratch.Write("musor.txt", "1\n");
    const std::size_t before = OpenDescriptors();
    {
        runtime::TTextFile file;
        file.Assign(Utf8Name(path));
        file.Reset();
        // Shows that a descriptor really was held; without this the comparison after the scope
        // would also pass for a file that never opened.
        ASSERT_EQ(OpenDescriptors(), before + 1);
    }
    EXPECT_EQ(OpenDescriptors(), before) << "the destructor kept the descriptor of " << path;
}

struct TCloseOnExitRow {
    std::string_view Tag;
    std::string_view Contents;
    int Expected;  // the code that leaves the scope, 0 none
    std::string_view Reason;
};

void PrintTo(const TCloseOnExitRow& row, std::ostream* out)
{
    *out << row.Tag;
}

// In the second row "4x5" is no number: the read records InvalidNumericInput and the check after
// it throws, so the scope is left by an exception.
const TCloseOnExitRow CloseOnExitRows[] = {
    {"normal_exit", "12\n", 0, "the scope ends after a clean read"},
    {"error_leaves", "4x5\n", runtime::InvalidNumericInput, "a check throws out of the scope"},
};

class CloseOnExitTest : public testing::TestWithParam<TCloseOnExitRow> {};

// The guard lives inside the try block and the file outside it. An exception therefore destroys
// the guard, which closes the file, before the handler runs, and the file object can still be
// examined afterwards.
TEST_P(CloseOnExitTest, ClosesOnEveryPath)
{
    const TCloseOnExitRow& row = GetParam();
    const TScratchDirectory scratch("musor-runtime");
    const fs::path path = scratch.Write("musor.txt", row.Contents);
    runtime::TTextFile file;
    file.Assign(Utf8Name(path));
    const std::size_t before = OpenDescriptors();
    int thrown = 0;
    try {
        file.Reset();
        const runtime::TCloseOnExit closeOnExit(file);
        // Takes up a failed open before anything is read, so that a code thrown by the second
        // check belongs to the read.
        file.CheckIo();
        file.ReadInteger();
        file.CheckIo();
    } catch (const runtime::TIoError& error) {
        thrown = error.Code();
    }
    EXPECT_EQ(thrown, row.Expected) << Printable(row.Contents) << "; " << row.Reason;
    EXPECT_FALSE(file.IsOpen()) << Printable(row.Contents) << "; " << row.Reason;
    EXPECT_EQ(OpenDescriptors(), before) << Printable(row.Contents) << "; " << row.Reason;
}

INSTANTIATE_TEST_SUITE_P(Rows, CloseOnExitTest, testing::ValuesIn(CloseOnExitRows), test_support::TTagName());

TEST(TextFileResetTest, ForgetsEarlierPendingErrors)
{
    const TScratchDirectory scratch("musor-runtime");
    const fs::path path = scratch.Write("musor.txt", "7\n");
    runtime::TTextFile file;
    file.Assign(scratch.Name("missing.txt"));
    // This open fails, and its code is left pending on purpose: no check runs before the file gets
    // another name and is reset again.
    file.Reset();
    file.Assign(Utf8Name(path));
    file.Reset();
    EXPECT_EQ(CheckedCode(file), 0) << "the earlier open's failure reached the next check";
    EXPECT_EQ(file.ReadInteger(), std::optional<std::int32_t>(7)) << path;
}

// A real file read through read(2) in pieces of every buffer size: a line
// longer than the largest buffer, an entry, then a 0x1A and bytes past it.
class TextFileReadTest : public testing::TestWithParam<std::size_t> {};

TEST_P(TextFileReadTest, StreamsTheFile)
{
    const std::size_t bufferSize = GetParam();
    // At three full buffers and five bytes, the line cannot fit into even the largest buffer, so
    // SkipLine has to refill while it looks for the line's end.
    const std::string longLine(3 * Max + 5, 'a');
    // The second line holds " 42 ", the byte 0xE9, "ab:cd" and 60 letters z; the third starts with
    // 0x1A, followed by a 7 that must stay unread. The literal breaks off after \xE9 because the
    // "a" and "b" behind it are hex digits and would be drawn into the escape.
    const std::string contents = longLine +
        "\r\n 42 \xE9"
        "ab:cd" +
        std::string(60, 'z') +
        "\r\n\x1A"
        "7\n";
    const TScratchDirectory scratch("musor-runtime");
    const fs::path path = scratch.Write("musor.txt", contents);
    const std::string input = Printable(contents) + ", buffer size " + std::to_string(bufferSize);

    runtime::TTextFile file;
    file.Assign(Utf8Name(path));
    file.Reset(bufferSize);
    file.SkipLine();
    EXPECT_EQ(file.ReadInteger(), std::optional<std::int32_t>(42)) << input;
    // Reading the number stops right behind 42, so the text begins with the blank. That blank,
    // 0xE9 and "ab:cd" make 7 bytes, which leaves room for 43 of the 60 z in a capacity of 50.
    runtime::TShortString<50> text;
    file.ReadText(text);
    EXPECT_EQ(Printable(text.View()),
              Printable(" \xE9"
                        "ab:cd" +
                        std::string(43, 'z')))
        << input;
    // Passes over the 17 z that did not fit and the line break, which puts the 0x1A next.
    file.SkipLine();
    EXPECT_EQ(file.ReadInteger(), std::nullopt) << "read past 0x1A; " << input;
    // Running into the 0x1A is an ordinary end of data, so no code may be pending after it.
    EXPECT_EQ(CheckedCode(file), 0) << input;
    file.Close();
    EXPECT_EQ(CheckedCode(file), 0) << input;
}

// Size 1 splits every token and the CR LF pair between fills, 7 makes the breaks fall at uneven
// places, and Max takes the largest pieces.
INSTANTIATE_TEST_SUITE_P(BufferSizes, TextFileReadTest, testing::Values(1, 7, Max),
                         [](const testing::TestParamInfo<std::size_t>& row) {
                             // Max is named by word so that the test's name stays the same if the
                             // constant changes.
                             return "buffer_" + (row.param == Max ? std::string("max") : std::to_string(row.param));
                         });

// A real file that fails or changes while it is read, through every buffer
// size: the reads end by the ordinary rules, never past what the file held,
// and a failure is the code the next check throws.
struct TFileFaultRow {
    std::string_view Tag;
    std::string_view Contents;
    test_support::TFileFault Fault;
    std::vector<std::int32_t> Numbers;  // read until end of data
    int ReadCode;                       // thrown by the check after them; 0 none
    int CloseCode;                      // thrown by the check after Close; 0 none
    std::string_view Reason;
};

void PrintTo(const TFileFaultRow& row, std::ostream* out)
{
    *out << row.Tag;
}

using test_support::CloseFails;
using test_support::GrowsAfter;
using test_support::ReadFailsAfter;
using test_support::ShrinksAfter;

constexpr int ReadFailure = test_support::ReadFailureCode;

// The faults are placed by byte count. After 4 bytes of "10 20 30 40" the reader has "10 2", so a
// failure there, or a cut down to 2 bytes, ends the second token early and gives 10 and 2. A cut
// down to 8 bytes leaves "10 20 30" and gives all three numbers. Only the failed read leaves a
// code; a file that became shorter simply ends.
const TFileFaultRow FileFaultRows[] = {
    {"read_fails_inside_token",
     "10 20 30 40\n",
     ReadFailsAfter(4, ReadFailure),
     {10, 2},
     ReadFailure,
     0,
     "the bytes before the failure are read, nothing after it, and the failure is checked"},
    {"read_fails_at_once",
     "10 20\n",
     ReadFailsAfter(0, ReadFailure),
     {},
     ReadFailure,
     0,
     "a failure on the first read is no end of data"},
    {"shrinks_ahead_of_reading",
     "10 20 30 40\n",
     ShrinksAfter(4, 8),
     {10, 20, 30},
     0,
     0,
     "cut behind the read position: the data ends where the file now ends"},
    {"shrinks_behind_reading",
     "10 20 30 40\n",
     ShrinksAfter(4, 2),
     {10, 2},
     0,
     0,
     "cut before the read position: the data ends at once, the bytes had are kept"},
    {"grows",
     "10 20",
     GrowsAfter(5, " 30\n"),
     {10, 20, 30},
     0,
     0,
     "bytes written to the end while reading are read like the rest"},
    {"close_fails",
     "10\n",
     CloseFails(ReadFailure),
     {10},
     0,
     ReadFailure,
     "a failed close is recorded for the check after it"},
};

using TFileFaultParam = std::tuple<TFileFaultRow, std::size_t>;
// A parameter pairs a fault row with a buffer size, so a fault is met both when the reader fetches
// single bytes and when it asks for a large piece.
class FileFaultTest : public testing::TestWithParam<TFileFaultParam> {};

TEST_P(FileFaultTest, EndsByTheReadingRules)
{
    const auto& [row, bufferSize] = GetParam();
    const TScratchDirectory scratch("musor-runtime");
    const fs::path path = scratch.Write("musor.txt", row.Contents);
    const std::string input =
        Printable(row.Contents) + ", buffer size " + std::to_string(bufferSize) + "; " + std::string(row.Reason);

    // Declared ahead of the file, which holds a pointer to it, so that it is destroyed after the
    // file.
    test_support::TFaultyFile faulty(row.Fault);
    runtime::TTextFile file;
    file.UseSource(&faulty);
    file.Assign(Utf8Name(path));
    file.Reset(bufferSize);
    // The open has to succeed in every row, even read_fails_at_once, whose failure must appear
    // with the first read.
    EXPECT_EQ(CheckedCode(file), 0) << input;
    std::vector<std::int32_t> numbers;
    // The loop tests whether a number came back, not its value, so it ends at the first empty
    // result, be it from a failure or from the end of the data.
    while (const std::optional<std::int32_t> number = file.ReadInteger()) {
        numbers.push_back(*number);
        // Bounds a reader that never reaches the end. One number too many is let through so that
        // the comparison below can show it; a second one stops the test.
        ASSERT_LE(numbers.size(), row.Numbers.size() + 1) << "read on past the file; " << input;
    }
    EXPECT_EQ(numbers, row.Numbers) << input;
    // Taken before Close, so that a failed read and a failed close are told apart; CheckedCode
    // also clears the code for the check that follows.
    EXPECT_EQ(CheckedCode(file), row.ReadCode) << input;
    file.Close();
    // Holds for the close_fails row too: the file counts as closed even when closing it reported
    // an error.
    EXPECT_FALSE(file.IsOpen()) << input;
    EXPECT_EQ(CheckedCode(file), row.CloseCode) << input;
    // Detaches the file from the faulty source while both objects still exist.
    file.UseSource(nullptr);
}

// gtest needs a distinct name for each combination, made of letters, digits and underscores. The
// tag alone would repeat for every buffer size, so the size is added, as in "grows_buffer3".
std::string FileFaultTestName(const testing::TestParamInfo<TFileFaultParam>& paramInfo)
{
    const auto& [row, bufferSize] = paramInfo.param;
    return std::string(row.Tag) + "_buffer" + std::to_string(bufferSize);
}

INSTANTIATE_TEST_SUITE_P(Rows, FileFaultTest,
                         testing::Combine(testing::ValuesIn(test_support::RowsThatCanHappen(FileFaultRows)),
                                          testing::Values(std::size_t{1}, std::size_t{3}, Max)),
                         FileFaultTestName);

}  // namespace
