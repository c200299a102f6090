#pragma once

#include <cstddef>
#include <filesystem>

namespace test_support {

// How many descriptors this process has open. The iterator's own
// descriptor is open during every count alike, so counts compare.
inline std::size_t OpenDescriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

}  // namespace test_support
