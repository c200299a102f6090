/*
 * Checks that the text for an I/O code and the exception that carries the code agree. Rows of one
 * table feed a parameterized test, which asks IoErrorText for the text, builds a TIoError from the
 * same code and holds both to the same expected string. Named codes have wording of their own; the
 * other numbers in the table come out as "I/O error " and the signed decimal, so 102 gives "I/O
 * error 102".
 */
#include "runtime/io_error.h"

#include "test_support/tag_name.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace {

struct TTextRow {
    std::string_view Tag;
    int Code;
    std::string Expected;
    std::string_view Reason;
};

// gtest finds this overload by argument-dependent lookup when it prints a parameter; without it
// the row would appear as a dump of its bytes.
void PrintTo(const TTextRow& row, std::ostream* out)
{
    *out << row.Tag;
}

const TTextRow TextRows[] = {
    {"file_not_found", runtime::FileNotFound, "File not found", "named code 2"},
    {"path_not_found", runtime::PathNotFound, "Invalid filename", "named code 3"},
    {"too_many_open_files", runtime::TooManyOpenFiles, "Too many open files", "named code 4"},
    {"access_denied", runtime::FileAccessDenied, "File access denied", "named code 5"},
    {"read_beyond_end", runtime::ReadBeyondEndOfFile, "Read beyond end of file", "named code 100"},
    {"disk_full", runtime::DiskFull, "Disk full", "named code 101"},
    {"invalid_numeric_input", runtime::InvalidNumericInput, "Invalid numeric input", "named code 106"},
    {"sharing_violation", 32, "I/O error 32", "a platform code without a text of its own"},
    {"one", 1, "I/O error 1", "just below the named codes"},
    {"between_named", 102, "I/O error 102", "between two named codes"},
    {"negative", -1, "I/O error -1", "the sign is kept"},
};

class IoErrorTextTest : public testing::TestWithParam<TTextRow> {};

TEST_P(IoErrorTextTest, TextAndExceptionAgree)
{
    const TTextRow& row = GetParam();
    EXPECT_EQ(runtime::IoErrorText(row.Code), row.Expected) << "IoErrorText(" << row.Code << "); " << row.Reason;
    // The window adds the period; the exception carries the bare text.
    const runtime::TIoError error(row.Code);
    EXPECT_EQ(std::string_view(error.what()), row.Expected) << "TIoError(" << row.Code << ").what(); " << row.Reason;
    EXPECT_EQ(error.Code(), row.Code) << "TIoError(" << row.Code << ").Code()";
}

INSTANTIATE_TEST_SUITE_P(Codes, IoErrorTextTest, testing::ValuesIn(TextRows), test_support::TTagName());

}  // namespace
