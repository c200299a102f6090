#pragma once

namespace test_support {

// The I/O error code that sources failing on purpose report: one without a
// text of its own ("I/O error 1005"), as a failed read gives.
inline constexpr int ReadFailureCode = 1005;

}  // namespace test_support
