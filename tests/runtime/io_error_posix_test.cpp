/*
 * Checks how errno values become the program's I/O error codes, and what text those codes then
 * show. A table pins chosen errnos, zero and two out-of-range numbers one by one; a sweep then
 * covers the unnamed errnos below 4096 by rule, and a last test fixes the user-visible text for
 * one of them.
 */
#include "runtime/io_error_posix.h"

#include "runtime/io_error.h"
#include "test_support/tag_name.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <set>
#include <string>
#include <string_view>

namespace {

struct TErrnoRow {
    std::string_view Tag;
    int Errno;
    int Expected;
    std::string_view Reason;
};

void PrintTo(const TErrnoRow& row, std::ostream* out)
{
    *out << row.Tag;
}

// Several errnos may share one code, as EACCES, EPERM and EISDIR do. The last two rows expect the
// bare base with nothing added: -5 would otherwise give a code below the base, and 2147483647
// would overflow int.
const TErrnoRow ErrnoRows[] = {
    {"no_error", 0, 0, "no failure, no code"},
    {"enoent", ENOENT, runtime::FileNotFound, "a missing file"},
    {"enotdir", ENOTDIR, runtime::PathNotFound, "a path through something that is no directory"},
    {"emfile", EMFILE, runtime::TooManyOpenFiles, "the process is out of descriptors"},
    {"enfile", ENFILE, runtime::TooManyOpenFiles, "the system is out of descriptors"},
    {"eacces", EACCES, runtime::FileAccessDenied, "permission denied"},
    {"eperm", EPERM, runtime::FileAccessDenied, "operation not permitted"},
    {"eisdir", EISDIR, runtime::FileAccessDenied, "a directory, refused as the original platform does"},
    {"eio", EIO, runtime::OsErrorBase + EIO, "a read failure has no named code"},
    {"enametoolong", ENAMETOOLONG, runtime::OsErrorBase + ENAMETOOLONG, "no named code"},
    {"eloop", ELOOP, runtime::OsErrorBase + ELOOP, "no named code"},
    {"eagain", EAGAIN, runtime::OsErrorBase + EAGAIN, "no named code"},
    {"negative", -5, runtime::OsErrorBase, "not an errno: must not land on a named code"},
    {"huge", 2147483647, runtime::OsErrorBase, "not an errno: must not overflow"},
};

class IoErrorFromErrnoTest : public testing::TestWithParam<TErrnoRow> {};

TEST_P(IoErrorFromErrnoTest, Maps)
{
    const TErrnoRow& row = GetParam();
    EXPECT_EQ(runtime::IoErrorFromErrno(row.Errno), row.Expected)
        << "IoErrorFromErrno(" << row.Errno << "); " << row.Reason;
}

INSTANTIATE_TEST_SUITE_P(Errno, IoErrorFromErrnoTest, testing::ValuesIn(ErrnoRows), test_support::TTagName());

// Every errno without a named equivalent, not just the ones in the table,
// must stay clear of the codes the user knows by their texts.
TEST(IoErrorFromErrnoSweep, OtherErrnosNeverLookNamed)
{
    // Must match the errnos that have a named code: one newly given a name has to be added here,
    // or the sweep fails on it.
    const std::set<int> named = {ENOENT, ENOTDIR, EMFILE, ENFILE, EACCES, EPERM, EISDIR};
    // Starts at 1 because 0 means no failure and maps to 0, not to the base.
    for (int e = 1; e < 4096; ++e) {
        if (named.count(e) != 0) {
            continue;
        }
        const int code = runtime::IoErrorFromErrno(e);
        ASSERT_EQ(code, runtime::OsErrorBase + e) << "IoErrorFromErrno(" << e << ")";
        // The number alone does not prove this: a code with a text of its own would fail here.
        ASSERT_EQ(runtime::IoErrorText(code), "I/O error " + std::to_string(code))
            << "IoErrorFromErrno(" << e << ") reads as a named code";
    }
}

TEST(IoErrorFromErrnoText, AnOsErrorShowsItsMappedCode)
{
    // The literal 1000 pins the base itself, so with EIO as 5 the text is "I/O error 1005".
    EXPECT_EQ(runtime::IoErrorText(runtime::IoErrorFromErrno(EIO)), "I/O error " + std::to_string(1000 + EIO));
}

}  // namespace
