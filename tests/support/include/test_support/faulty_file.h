#pragma once

#include "runtime/byte_source.h"
#include "test_support/file_sharing.h"
#include "test_support/utf8_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace test_support {

// What happens to a file while it is read, once a given number of its
// bytes has been handed out.
enum class TFaultKind {
    None,
    ReadFails,   // every read from then on fails with Code
    Shrinks,     // the file is cut to ShrinkTo bytes on disk
    Grows,       // Appended is written to its end on disk
    CloseFails,  // nothing while reading; the close reports Code
};

struct TFileFault {
    TFaultKind Kind = TFaultKind::None;
    std::size_t After = 0;
    int Code = 0;
    std::size_t ShrinkTo = 0;
    std::string_view Appended;
};

constexpr TFileFault ReadFailsAfter(std::size_t after, int code) noexcept
{
    return {TFaultKind::ReadFails, after, code, 0, {}};
}
constexpr TFileFault ShrinksAfter(std::size_t after, std::size_t size) noexcept
{
    return {TFaultKind::Shrinks, after, 0, size, {}};
}
constexpr TFileFault GrowsAfter(std::size_t after, std::string_view appended) noexcept
{
    return {TFaultKind::Grows, after, 0, 0, appended};
}
constexpr TFileFault CloseFails(int code) noexcept
{
    return {TFaultKind::CloseFails, 0, code, 0, {}};
}

// Whether the fault can happen where the tests run: a file cut or extended
// while it is read cannot on every system.
constexpr bool CanHappen(const TFileFault& fault) noexcept
{
    return FilesChangeWhileRead || (fault.Kind != TFaultKind::Shrinks && fault.Kind != TFaultKind::Grows);
}

// The rows of a table whose faults can happen here (each row's Fault).
template <typename TRows>
auto RowsThatCanHappen(const TRows& rows)
{
    std::vector<std::decay_t<decltype(*std::begin(rows))>> possible;
    for (const auto& row : rows) {
        if (CanHappen(row.Fault)) {
            possible.push_back(row);
        }
    }
    return possible;
}

// A real file opened by name (through runtime::TFileSource, with all its
// rules), that suffers one fault on purpose. It hands out at most After
// bytes before the fault, however large the reader's buffer, so that the
// fault lands exactly there. Put in with TTextFile::UseSource.
class TFaultyFile final : public runtime::TNamedSource {
public:
    explicit TFaultyFile(const TFileFault& fault) : fault_(fault) {}

    int Open(const char* name) noexcept override
    {
        name_ = name;
        handedOut_ = 0;
        struck_ = false;
        return file_.Open(name);
    }

    int Close() noexcept override
    {
        const bool wasOpen = file_.IsOpen();
        const int code = file_.Close();
        if (code == 0 && wasOpen && fault_.Kind == TFaultKind::CloseFails) {
            return fault_.Code;
        }
        return code;
    }

    bool IsOpen() const noexcept override { return file_.IsOpen(); }

    std::size_t Read(std::span<char> into, int& errorCode) override
    {
        if (!file_.IsOpen()) {
            return 0;
        }
        const bool timed = fault_.Kind == TFaultKind::ReadFails || fault_.Kind == TFaultKind::Shrinks ||
            fault_.Kind == TFaultKind::Grows;
        if (timed && !struck_ && handedOut_ >= fault_.After) {
            Strike();
        }
        if (struck_ && fault_.Kind == TFaultKind::ReadFails) {
            errorCode = fault_.Code;
            return 0;
        }
        if (timed && !struck_) {
            into = into.first(std::min(into.size(), fault_.After - handedOut_));
        }
        const std::size_t got = file_.Read(into, errorCode);
        handedOut_ += got;
        return got;
    }

private:
    void Strike()
    {
        struck_ = true;
        if (fault_.Kind == TFaultKind::Shrinks) {
            std::error_code error;
            std::filesystem::resize_file(PathOfUtf8(name_), fault_.ShrinkTo, error);
            EXPECT_FALSE(error) << "cannot shrink " << name_ << ": " << error.message();
        } else if (fault_.Kind == TFaultKind::Grows) {
            std::ofstream out(PathOfUtf8(name_), std::ios::binary | std::ios::app);
            out.write(fault_.Appended.data(), static_cast<std::streamsize>(fault_.Appended.size()));
            EXPECT_TRUE(out.good()) << "cannot grow " << name_;
        }
    }

    TFileFault fault_;
    runtime::TFileSource file_;
    std::string name_;
    std::size_t handedOut_ = 0;
    bool struck_ = false;
};

}  // namespace test_support
