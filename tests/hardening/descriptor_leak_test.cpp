// A load that fails must give its descriptor back on every path: a user who
// clicks "Adatok beolvasása" again and again on a broken file must never run
// the program out of descriptors. Each row fails the same way 10,000 times;
// the process's open descriptors are counted before and after.

#include "runtime/io_error.h"
#include "schedule/load.h"
#include "schedule/table.h"
#include "schedule/views.h"
#include "test_support/descriptors.h"
#include "test_support/scratch_directory.h"
#include "test_support/tag_name.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>

namespace {

namespace fs = std::filesystem;
using test_support::OpenDescriptors;

constexpr int FailedLoads = 10'000;

// What stands at "musor.txt" when the load runs.
enum class TScheduleFile { Missing, Directory, Fixture };

struct TScheduleInput {
    TScheduleFile Kind;
    const char* Fixture;  // for TScheduleFile::Fixture
};

struct TFailureRow {
    const char* Tag;
    TScheduleInput Input;
    int Expected;  // the I/O error code every load must fail with
    const char* Reason;
};

const TFailureRow FailureRows[] = {
    {"missing_file",
     {TScheduleFile::Missing, nullptr},
     runtime::FileNotFound,
     "the open fails: nothing to release, nothing may be kept"},
    {"directory_named_musor_txt",
     {TScheduleFile::Directory, nullptr},
     runtime::FileAccessDenied,
     "a directory opens read-only on Linux; it is refused after the open, and that "
     "descriptor must be closed"},
    {"bad_token_mid_file",
     {TScheduleFile::Fixture, "bad_third_number.txt"},
     runtime::InvalidNumericInput,
     "an entry's number breaks the rules after the file was opened and partly read"},
    {"bad_count_token",
     {TScheduleFile::Fixture, "bad_count.txt"},
     runtime::InvalidNumericInput,
     "the count breaks the rules: the earliest exit after a successful open"},
};

// Test names and failure messages show the row's tag, not its bytes.
void PrintTo(const TFailureRow& row, std::ostream* out)
{
    *out << row.Tag;
}

std::string DescribeInput(const TFailureRow& row)
{
    switch (row.Input.Kind) {
    case TScheduleFile::Missing:
        return "no musor.txt";
    case TScheduleFile::Directory:
        return "musor.txt is a directory";
    case TScheduleFile::Fixture:
        break;
    }
    return std::string("musor.txt = fixture ") + row.Input.Fixture;
}

class TSilentView final : public schedule::TLoadView {
public:
    void SetCounter(std::int32_t value) override { counter_ = value; }
    std::int32_t ReadCounter() override { return counter_; }
    void ShowMessage(std::string_view text) override { lastMessage_ = text; }

    const std::string& LastMessage() const noexcept { return lastMessage_; }

private:
    std::int32_t counter_ = 0;
    std::string lastMessage_;
};

const fs::path FixtureDir = MUSOR_FIXTURE_DIR;

class FailedLoadDescriptorTest : public testing::TestWithParam<TFailureRow> {};

TEST_P(FailedLoadDescriptorTest, LeavesOpenDescriptorsUnchanged)
{
    const TFailureRow& row = GetParam();
    const std::string input = DescribeInput(row);
    const test_support::TScratchCurrentDirectory scratch("musor-hardening");
    ASSERT_FALSE(scratch.Path().empty());
    const fs::path scheduleFile = scratch.Path() / schedule::ScheduleFileName;
    switch (row.Input.Kind) {
    case TScheduleFile::Missing:
        break;
    case TScheduleFile::Directory:
        fs::create_directory(scheduleFile);
        break;
    case TScheduleFile::Fixture:
        fs::copy_file(FixtureDir / row.Input.Fixture, scheduleFile);
        break;
    }

    // One load first, uncounted: the first load of a kind may make what the
    // process then keeps for good, such as the events behind the Windows
    // run-time's locks, made on first use.
    TSilentView firstView;
    try {
        schedule::LoadSchedule(firstView);
    } catch (const runtime::TIoError&) {}
    const std::size_t before = OpenDescriptors();
    TSilentView view;
    int loadsFailedAsExpected = 0;
    for (int load = 0; load < FailedLoads; ++load) {
        try {
            schedule::LoadSchedule(view);
            ADD_FAILURE() << "load " << load + 1 << " of " << input << " did not fail; it showed \""
                          << view.LastMessage() << "\"\n  (" << row.Reason << ")";
            break;
        } catch (const runtime::TIoError& error) {
            if (error.Code() != row.Expected) {
                ADD_FAILURE() << "load " << load + 1 << " of " << input << " failed with " << error.Code() << " \""
                              << error.what() << "\", not " << row.Expected << " \""
                              << runtime::IoErrorText(row.Expected) << "\" with " << OpenDescriptors()
                              << " descriptors open, " << before << " before the first\n  (" << row.Reason << ")";
                break;
            }
            ++loadsFailedAsExpected;
        }
    }
    EXPECT_EQ(loadsFailedAsExpected, FailedLoads) << input;
    EXPECT_EQ(OpenDescriptors(), before) << "open descriptors after " << loadsFailedAsExpected << " failed loads of "
                                         << input << "\n  (" << row.Reason << ")";
    EXPECT_FALSE(schedule::DataFile.IsOpen()) << input;

    // The handle is not stuck in its failure: the next load opens the file
    // afresh and reads it.
    std::error_code ignored;
    fs::remove_all(scheduleFile, ignored);
    fs::copy_file(FixtureDir / "well_formed.txt", scheduleFile);
    // Counted afresh: the copy may keep what it made on first use.
    const std::size_t beforeGood = OpenDescriptors();
    TSilentView after;
    EXPECT_NO_THROW(schedule::LoadSchedule(after)) << "after the failed loads of " << input;
    EXPECT_EQ(after.LastMessage(), schedule::AllReadMessage) << "after the failed loads of " << input;
    EXPECT_EQ(OpenDescriptors(), beforeGood) << "after a good load following " << input;
}

INSTANTIATE_TEST_SUITE_P(Hardening, FailedLoadDescriptorTest, testing::ValuesIn(FailureRows), test_support::TTagName{});

}  // namespace
