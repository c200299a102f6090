#pragma once

namespace runtime {

// Maps a Windows error code (GetLastError) to an I/O error code. The named
// codes 2 to 5 are Windows' own, and every other code is shown by its
// number ("I/O error 32" for a sharing violation): the code itself, read as
// the 32-bit signed number it is kept in.
int IoErrorFromWindows(unsigned long windowsCode) noexcept;

}  // namespace runtime
