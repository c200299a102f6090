#pragma once

namespace test_support {

// Whether a link made with QFile::link starts the program it points to:
// here it is a symbolic link, which it does.
inline constexpr bool LinksStartPrograms = true;

}  // namespace test_support
