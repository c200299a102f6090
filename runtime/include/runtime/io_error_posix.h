#pragma once

namespace runtime {

// An errno value without a named equivalent is reported as OsErrorBase +
// errno, so that it can never be read as one of the named codes.
inline constexpr int OsErrorBase = 1000;

// Maps an errno value to an I/O error code (never 0 for a nonzero errno).
int IoErrorFromErrno(int errnoValue) noexcept;

}  // namespace runtime
