# What a Windows program of ours is linked with: everything static, the
# compiler's own run-time (libstdc++, libgcc, winpthreads) as well as Qt,
# so that the one .exe runs without a DLL beside it.
add_link_options(-static)

# A static Qt's plugins (the windows platform, its styles) are linked into
# the program only when their CMake packages are loaded along with Qt's
# modules. Debian's Qt source turns that off by default from 6.8 on, as its
# shared plugins come in packages of their own.
set(QT_SKIP_AUTO_PLUGIN_INCLUSION OFF)

# The same sources give the same program: the linker writes no time of its
# own into the headers (the file header and the export table), and a
# source's name (__FILE__, as an assertion's message has it) is the one
# relative to the checkout or the build tree, wherever they are.
add_link_options(-Wl,--no-insert-timestamp)
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/= -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)

# Cross-built, Qt's tools run on the build machine and come from its own Qt
# (QT_HOST_PATH), whose CMake packages Debian keeps in the machine's library
# folder; Qt would look for them in lib/cmake.
if(CMAKE_CROSSCOMPILING AND QT_HOST_PATH AND NOT QT_HOST_PATH_CMAKE_DIR)
    execute_process(COMMAND dpkg-architecture -qDEB_BUILD_MULTIARCH
        OUTPUT_VARIABLE musorBuildMultiarch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    set(QT_HOST_PATH_CMAKE_DIR ${QT_HOST_PATH}/lib/${musorBuildMultiarch}/cmake
        CACHE PATH "Where the build machine's Qt keeps its CMake packages")
endif()

# Optimised at link time together with the static Qt where Qt's archives
# hold GCC's intermediate code as well (-ltcg, as scripts/windows builds Qt
# 6.4), so that the link leaves out what the program never reaches. Against
# a Qt of machine code alone (Qt 6.8) that gains little, and GCC 14's link
# then discards the program's copies of Qt's inline functions that Qt's own
# objects refer to.
find_package(Qt6 6.4 QUIET COMPONENTS Core)
set(musorQtFeatures "")
if(TARGET Qt6::Core)
    get_target_property(musorQtFeatures Qt6::Core QT_ENABLED_PRIVATE_FEATURES)
endif()
if("ltcg" IN_LIST musorQtFeatures)
    include(CheckIPOSupported)
    check_ipo_supported(RESULT musorHasIpo OUTPUT musorIpoOutput LANGUAGES CXX)
    if(NOT musorHasIpo)
        message(FATAL_ERROR "the compiler does not optimise at link time: ${musorIpoOutput}")
    endif()
    set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
    # Compiled for size (the windows preset's MinSizeRel), GCC would declone
    # constructors and destructors (-fdeclone-ctor-dtor), and GCC 12 stops at
    # the link with an internal error (binds_to_current_def_p) in their
    # bodies; Qt 6.4 is built without it too.
    add_compile_options(-fno-declone-ctor-dtor)
    # Qt's workaround for AVX on 64-bit Windows, assembler macros that turn
    # aligned vector moves into unaligned ones (the stack is aligned to 16
    # bytes only), reaches one of the files the link assembles; the
    # assembler turns them in all of them.
    add_link_options(-Wa,-muse-unaligned-vector-move)
endif()
