/*
 * Keeps a Windows code's 32 bits as an int: 5 stays 5, 0xFFFFFFFF becomes -1.
 */
#include "runtime/io_error_windows.h"

#include <cstdint>

namespace runtime {

int IoErrorFromWindows(unsigned long windowsCode) noexcept
{
    return static_cast<int>(static_cast<std::uint32_t>(windowsCode));
}

}  // namespace runtime
