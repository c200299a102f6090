#pragma once

#include <stdexcept>
#include <string>

namespace runtime {

// I/O error codes. The low ones keep the numbers the schedule's users know
// from the original platform; each operating system's own errors are mapped
// onto them by its counterpart of this header (io_error_posix.h,
// io_error_windows.h).
inline constexpr int FileNotFound = 2;
inline constexpr int PathNotFound = 3;
inline constexpr int TooManyOpenFiles = 4;
inline constexpr int FileAccessDenied = 5;
inline constexpr int ReadBeyondEndOfFile = 100;
inline constexpr int DiskFull = 101;
inline constexpr int InvalidNumericInput = 106;

// "File not found", "Invalid filename", ..., or "I/O error N" for any
// code without a text of its own.
std::string IoErrorText(int code);

// The one exception type of the I/O layer: thrown by a pending-error check,
// caught only where the window calls an event handler.
class TIoError : public std::runtime_error {
public:
    explicit TIoError(int code);
    int Code() const noexcept { return code_; }

private:
    int code_;
};

}  // namespace runtime
