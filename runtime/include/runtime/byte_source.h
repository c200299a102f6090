#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace runtime {

// Where a text reader gets its bytes from.
//
// Contract: Read fills the front of `into` with the next bytes and returns
// how many it wrote. It returns 0 only at the end of the data or on a
// failure; on a failure it also sets `errorCode` to an I/O error code (see
// io_error.h) and leaves it untouched otherwise. A source never returns
// more than into.size() bytes, and after returning 0 it keeps returning 0.
class TByteSource {
public:
    virtual std::size_t Read(std::span<char> into, int& errorCode) = 0;

protected:
    TByteSource() = default;
    TByteSource(const TByteSource&) = default;
    TByteSource& operator=(const TByteSource&) = default;
    ~TByteSource() = default;
};

// Bytes held in memory, for tests and for callers that already have them.
// The viewed bytes must outlive the source.
class TStringSource final : public TByteSource {
public:
    explicit TStringSource(std::string_view bytes) noexcept : rest_(bytes) {}
    std::size_t Read(std::span<char> into, int& errorCode) override;

private:
    std::string_view rest_;
};

// A file opened read-only by name. The descriptor is released by Close, by
// the next Open and by the destructor, whichever comes first.
class TFileSource final : public TByteSource {
public:
    TFileSource() noexcept = default;
    TFileSource(const TFileSource&) = delete;
    TFileSource& operator=(const TFileSource&) = delete;
    ~TFileSource();

    // Returns 0, or the I/O error code of the failure. A directory is
    // refused with FileAccessDenied.
    int Open(const char* name) noexcept;
    // Returns 0, or the I/O error code of the failure; closing a source that
    // is not open does nothing and returns 0.
    int Close() noexcept;
    bool IsOpen() const noexcept { return fd_ >= 0; }

    std::size_t Read(std::span<char> into, int& errorCode) override;

private:
    int fd_ = -1;
    // Set by the first Read that returned 0, until the next Open.
    bool ended_ = false;
};

}  // namespace runtime
