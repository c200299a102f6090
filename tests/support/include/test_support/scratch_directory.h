#pragma once

#include "test_support/private_directory.h"
#include "test_support/utf8_name.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace test_support {

// A folder named as users name theirs, with accented letters and a blank:
// a name that reaches the system in any encoding but the right one misses
// it, where a plain one would still be found.
inline constexpr std::u8string_view AccentedFolder = u8"M\u0171sor pr\u00F3ba";

// A private directory under the temporary one, for one test, removed with
// all in it afterwards. Its name starts with the prefix, so that one left
// by a killed run tells whose it was. Given a folder name, the test works in
// a folder of that name inside it. Without it a test would work in some
// other directory, so failing to make it throws and ends the test.
class TScratchDirectory {
public:
    explicit TScratchDirectory(std::string_view prefix, std::u8string_view folder = {})
        : made_(MakePrivateDirectory(prefix)), path_(folder.empty() ? made_ : made_ / folder)
    {
        if (!folder.empty()) {
            std::filesystem::create_directory(path_);
        }
    }
    TScratchDirectory(const TScratchDirectory&) = delete;
    TScratchDirectory& operator=(const TScratchDirectory&) = delete;
    ~TScratchDirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(made_, ignored);
    }

    const std::filesystem::path& Path() const noexcept { return path_; }

    // The UTF-8 name of the directory, a separator and `name` with its bytes
    // as they are (a NUL or a byte that is no UTF-8 among them), for the
    // runtime to open.
    std::string Name(std::string_view name) const
    {
        return Utf8Name(path_) + static_cast<char>(std::filesystem::path::preferred_separator) + std::string(name);
    }

    // Makes a file of exactly these bytes in the directory.
    std::filesystem::path Write(std::string_view name, std::string_view bytes) const
    {
        const std::filesystem::path path = path_ / name;
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

private:
    std::filesystem::path made_;
    std::filesystem::path path_;
};

// A scratch directory that is the current one for the object's life; the
// previous current directory comes back before it is removed.
class TScratchCurrentDirectory {
public:
    explicit TScratchCurrentDirectory(std::string_view prefix) : scratch_(prefix)
    {
        std::filesystem::current_path(scratch_.Path());
    }
    TScratchCurrentDirectory(const TScratchCurrentDirectory&) = delete;
    TScratchCurrentDirectory& operator=(const TScratchCurrentDirectory&) = delete;
    ~TScratchCurrentDirectory()
    {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
    }

    const std::filesystem::path& Path() const noexcept { return scratch_.Path(); }

private:
    // Taken before the scratch directory exists, given back before it goes.
    std::filesystem::path previous_ = std::filesystem::current_path();
    TScratchDirectory scratch_;
};

}  // namespace test_support
