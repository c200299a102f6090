#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include <windows.h>

namespace test_support {

// Makes a new directory under the temporary one (which is the user's own),
// named after the prefix and a random part; throws when it cannot.
inline std::filesystem::path MakePrivateDirectory(std::string_view prefix)
{
    const std::filesystem::path parent = std::filesystem::temp_directory_path();
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path path = parent / (std::string(prefix) + "-" + std::to_string(random() % 1000000));
        // Fails when the name is taken; then another is tried.
        if (::CreateDirectoryW(path.c_str(), nullptr)) {
            return path;
        }
        if (::GetLastError() != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    throw std::filesystem::filesystem_error(
        "cannot make a scratch directory", parent,
        std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
}

}  // namespace test_support
