#pragma once

namespace test_support {

// Whether a link made with QFile::link starts the program it points to: on
// Windows it is a shortcut (.lnk), which only the shell follows.
inline constexpr bool LinksStartPrograms = false;

}  // namespace test_support
