# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (the POSIX thread
# model, which Qt's threads and std::thread need). Libraries, headers and
# CMake packages are looked for only in mingw-w64's own root and in the
# prefixes given in CMAKE_PREFIX_PATH (the static Qt and GoogleTest for
# Windows), never among the build machine's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(musorTarget x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${musorTarget}-gcc-posix)
set(CMAKE_CXX_COMPILER ${musorTarget}-g++-posix)
set(CMAKE_RC_COMPILER ${musorTarget}-windres)
# Archives are made and indexed through GCC's own wrappers, which load its
# link-time optimisation plugin: an object compiled with -flto holds only
# GCC's intermediate code, whose symbols plain ar and ranlib cannot read,
# and the linker then finds none of them in the archive's index.
set(CMAKE_AR ${musorTarget}-gcc-ar-posix)
set(CMAKE_RANLIB ${musorTarget}-gcc-ranlib-posix)

list(APPEND CMAKE_FIND_ROOT_PATH /usr/${musorTarget} ${CMAKE_PREFIX_PATH})
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
