#pragma once

#include <stdexcept>
#include <string>

namespace runtime {

// I/O error codes. The low ones keep the numbers the schedule's users know
// from the original platform; an operating-system error without a named
// equivalent is reported as OsErrorBase + errno, so that it can never be
// read as one of the named codes.
inline constexpr int FileNotFound = 2;
inline constexpr int PathNotFound = 3;
inline constexpr int TooManyOpenFiles = 4;
inline constexpr int FileAccessDenied = 5;
inline constexpr int ReadBeyondEndOfFile = 100;
inline constexpr int DiskFull = 101;
inline constexpr int InvalidNumericInput = 106;
inline constexpr int OsErrorBase = 1000;

// "File not found", "Invalid filename", ..., or "I/O error N" for any
// code without a text of its own.
std::string IoErrorText(int code);

// Maps an errno value to an I/O error code (never 0 for a nonzero errno).
int IoErrorFromErrno(int errnoValue) noexcept;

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
