#pragma once

#include "test_support/private_directory.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace test_support {

// A private directory under the temporary one, for one test, removed with
// all in it afterwards. Its name starts with the prefix, so that one left
// by a killed run tells whose it was. Without it a test would work in some
// other directory, so failing to make it throws and ends the test.
class TScratchDirectory {
public:
    explicit TScratchDirectory(std::string_view prefix) : path_(MakePrivateDirectory(prefix)) {}
    TScratchDirectory(const TScratchDirectory&) = delete;
    TScratchDirectory& operator=(const TScratchDirectory&) = delete;
    ~TScratchDirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& Path() const noexcept { return path_; }

    // Makes a file of exactly these bytes in the directory.
    std::filesystem::path Write(std::string_view name, std::string_view bytes) const
    {
        const std::filesystem::path path = path_ / name;
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

private:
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
