#pragma once

#include "runtime/byte_source.h"
#include "runtime/text_reader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace runtime {

// A text-file handle: bound to a name, opened for reading, read through a
// TTextReader, closed. Failures are recorded, not thrown; CheckIo throws
// the pending one (see text_reader.h).
class TTextFile {
public:
    TTextFile() noexcept;
    TTextFile(const TTextFile&) = delete;
    TTextFile& operator=(const TTextFile&) = delete;

    void Assign(std::string_view name);
    // Opens the bound name read-only (never creating it) and reads from its
    // start; a file already open is closed first. Forgets earlier pending
    // errors, then records the open's own failure, if any.
    void Reset(std::size_t bufferSize = TTextReader::MaxBufferSize) noexcept;
    // Releases the descriptor; records a failure. Does nothing when closed.
    void Close() noexcept;
    bool IsOpen() const noexcept { return source_->IsOpen(); }

    // Makes the next Reset open `source` under the bound name instead of a
    // file of that name; nullptr goes back to the file system. For tests and
    // the fuzzer: the load reads through it exactly as through a file. The
    // source must outlive its use. The one in use before is closed, and
    // buffered bytes and a pending error are forgotten, as by Reset.
    void UseSource(TNamedSource* source) noexcept;

    std::optional<std::int32_t> ReadInteger() noexcept { return reader_.ReadInteger(); }
    template <std::size_t Capacity>
    void ReadText(TShortString<Capacity>& into) noexcept
    {
        reader_.ReadText(into);
    }
    std::string_view ReadTextView(std::span<char> spare) noexcept { return reader_.ReadTextView(spare); }
    void SkipLine() noexcept { reader_.SkipLine(); }

    void CheckIo() { reader_.CheckIo(); }

private:
    std::string name_;
    TFileSource file_;
    TNamedSource* source_ = &file_;
    TTextReader reader_;
};

// Closes a text file when its scope is left, by whatever path. A close
// failure while an error is already leaving the scope is dropped: that
// error is the one the user must see.
class TCloseOnExit {
public:
    explicit TCloseOnExit(TTextFile& file) noexcept : file_(file) {}
    TCloseOnExit(const TCloseOnExit&) = delete;
    TCloseOnExit& operator=(const TCloseOnExit&) = delete;
    ~TCloseOnExit() { file_.Close(); }

private:
    TTextFile& file_;
};

}  // namespace runtime
