/*
 * Checks how Windows error numbers turn into the codes that the runtime reports. A row's number
 * goes through IoErrorFromWindows, and a result other than 0 then goes on to IoErrorText, so the
 * mapping and the final wording are tested as one chain. NO_ERROR becomes 0, four errors match
 * named runtime codes, and the remaining rows keep the number Windows gave.
 */
#include "runtime/io_error_windows.h"

#include "runtime/io_error.h"
#include "test_support/tag_name.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include <windows.h>

namespace {

struct TWindowsRow {
    std::string_view Tag;
    // DWORD, the type GetLastError returns, is an unsigned long, while the runtime's codes are
    // plain ints.
    unsigned long Code;
    int Expected;
    std::string Text;
    std::string_view Reason;
};

void PrintTo(const TWindowsRow& row, std::ostream* out)
{
    *out << row.Tag;
}

const TWindowsRow WindowsRows[] = {
    {"no_error", NO_ERROR, 0, "", "no failure, no code"},
    {"file_not_found", ERROR_FILE_NOT_FOUND, runtime::FileNotFound, "File not found", "a missing musor.txt"},
    {"path_not_found", ERROR_PATH_NOT_FOUND, runtime::PathNotFound, "Invalid filename",
     "a path through a folder that is not there"},
    {"too_many_open_files", ERROR_TOO_MANY_OPEN_FILES, runtime::TooManyOpenFiles, "Too many open files",
     "the process is out of handles"},
    {"access_denied", ERROR_ACCESS_DENIED, runtime::FileAccessDenied, "File access denied",
     "a folder, or a file the user may not read"},
    {"sharing_violation", ERROR_SHARING_VIOLATION, 32, "I/O error 32",
     "another program holds the file open for writing: shown by its own number"},
    {"read_fault", ERROR_READ_FAULT, 30, "I/O error 30", "a failed read: its own number"},
    {"not_enough_memory", ERROR_NOT_ENOUGH_MEMORY, 8, "I/O error 8", "its own number"},
    {"no_unicode_translation", ERROR_NO_UNICODE_TRANSLATION, 1113, "I/O error 1113",
     "a name that is no UTF-8: its own number"},
};

class IoErrorFromWindowsTest : public testing::TestWithParam<TWindowsRow> {};

TEST_P(IoErrorFromWindowsTest, KeepsTheWindowsCode)
{
    const TWindowsRow& row = GetParam();
    const int code = runtime::IoErrorFromWindows(row.Code);
    EXPECT_EQ(code, row.Expected) << "IoErrorFromWindows(" << row.Code << "); " << row.Reason;
    // Code 0 stands for no failure, so no text is asked for and the empty Text of the no_error row
    // is not compared. ERROR_SHARING_VIOLATION takes the branch: 32 comes back and must read "I/O
    // error 32".
    if (code != 0) {
        EXPECT_EQ(runtime::IoErrorText(code), row.Text) << row.Reason;
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, IoErrorFromWindowsTest, testing::ValuesIn(WindowsRows), test_support::TTagName());

}  // namespace
