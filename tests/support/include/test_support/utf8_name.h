#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

// A path as the runtime takes names on every system: UTF-8. On Windows
// string() and a path made from a narrow string do not keep to that: the
// standard wants the ANSI code page there, and mingw's library writes UTF-8
// but reads each byte back as a letter of its own, so an accented name that
// goes there and back names another file.
inline std::string Utf8Name(const std::filesystem::path& path)
{
    const std::u8string name = path.u8string();
    return {name.begin(), name.end()};
}

// The path that a UTF-8 name names, on every system.
inline std::filesystem::path PathOfUtf8(std::string_view name)
{
    return std::u8string(name.begin(), name.end());
}

}  // namespace test_support
