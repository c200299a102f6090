#pragma once

#include <cstddef>

#include <windows.h>

namespace test_support {

// How many handles this process has open, as descriptors are counted
// elsewhere. Where the system keeps no count (Wine reports none), the
// handles are found one by one among the lowest values, where they are
// handed out first, as descriptors are.
inline std::size_t OpenDescriptors()
{
    DWORD count = 0;
    if (::GetProcessHandleCount(::GetCurrentProcess(), &count) && count != 0) {
        return count;
    }
    std::size_t found = 0;
    DWORD flags = 0;
    for (ULONG_PTR value = 4; value < 0x1000; value += 4) {
        if (::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++found;
        }
    }
    return found;
}

}  // namespace test_support
