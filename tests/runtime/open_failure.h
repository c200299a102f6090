#pragma once

// What the text file tests of every system share: the code a check throws,
// and the checks on a failed open.

#include "runtime/io_error.h"
#include "runtime/text_file.h"
#include "test_support/descriptors.h"
#include "test_support/printable.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace text_file_test {

// The code CheckIo throws, 0 when it throws nothing.
inline int CheckedCode(runtime::TTextFile& file)
{
    try {
        file.CheckIo();
    } catch (const runtime::TIoError& error) {
        return error.Code();
    }
    return 0;
}

// Opens `name` through `file` (with `reset` when given, which calls Reset)
// and checks that the open failed with `expected` without keeping a
// descriptor, and that reads after it find no data and leave its code to the
// check, which clears it. `reason` says what the case proves.
inline void ExpectFailedOpen(runtime::TTextFile& file, const std::string& name, int expected, std::string_view reason,
                             const std::function<void()>& reset = {})
{
    const std::string input = "Reset on " + test_support::Printable(name) + "; " + std::string(reason);
    file.Assign(name);
    const std::size_t before = test_support::OpenDescriptors();
    if (reset) {
        reset();
    } else {
        file.Reset();
    }
    EXPECT_FALSE(file.IsOpen()) << input;
    EXPECT_EQ(test_support::OpenDescriptors(), before) << "a descriptor was kept; " << input;
    // Reads after a failed open find no data and must not replace its code.
    EXPECT_EQ(file.ReadInteger(), std::nullopt) << input;
    file.SkipLine();
    EXPECT_EQ(CheckedCode(file), expected) << input;
    EXPECT_EQ(CheckedCode(file), 0) << "the check must clear the code; " << input;
}

}  // namespace text_file_test
