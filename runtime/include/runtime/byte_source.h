#pragma once

#include <cstddef>
#include <cstdint>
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

// A source opened by name and closed again: what a text file reads from.
// TFileSource is the one the program uses; tests and the fuzzer put others
// in its place (bytes from memory, failures on purpose) through
// TTextFile::UseSource, so that the load above stays as it is.
//
// Contract, beyond TByteSource's: Open starts the bytes of the named thing
// from their beginning and returns 0, or the I/O error code of the failure
// (after which the source is not open); Close ends them and returns 0, or
// the code of the failure, and is no error on a source that is not open.
// Read on a source that is not open returns 0 with no error of its own.
class TNamedSource : public TByteSource {
public:
    virtual int Open(const char* name) noexcept = 0;
    virtual int Close() noexcept = 0;
    virtual bool IsOpen() const noexcept = 0;

protected:
    TNamedSource() = default;
    TNamedSource(const TNamedSource&) = default;
    TNamedSource& operator=(const TNamedSource&) = default;
    ~TNamedSource() = default;
};

// A regular file opened read-only by name, in binary: its bytes come as
// they are on disk. The descriptor (on Windows the handle) is released by
// Close, by the next Open and by the destructor, whichever comes first. The
// name is UTF-8 on every system.
class TFileSource final : public TNamedSource {
public:
    TFileSource() noexcept = default;
    TFileSource(const TFileSource&) = delete;
    TFileSource& operator=(const TFileSource&) = delete;
    ~TFileSource();

    // Anything but a regular file (a directory, FIFO, socket or device, also
    // behind a symbolic link) is refused with FileAccessDenied, at once: the
    // open never waits for a writer or a device. On Windows the file is
    // opened for reading with read sharing only, so a file that another
    // program holds open for writing is refused with its sharing violation.
    int Open(const char* name) noexcept override;
    int Close() noexcept override;
    bool IsOpen() const noexcept override { return file_ != NoFile; }

    std::size_t Read(std::span<char> into, int& errorCode) override;

private:
    // A descriptor, or on Windows a handle, whose invalid value is -1 too.
    using THandle = std::intptr_t;
    static constexpr THandle NoFile = -1;

    THandle file_ = NoFile;
    // Set by the first Read that returned 0, until the next Open.
    bool ended_ = false;
};

}  // namespace runtime
