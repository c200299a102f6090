# The code generation Debian's build flags give every package, for every
# target of the build, and the sanitizers of the checking builds. Both are
# added as compile and link options, so that CXXFLAGS and LDFLAGS from the
# environment (and thus CMAKE_CXX_FLAGS) stay the builder's own.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

option(MUSOR_HARDENING "Build with the hardening Debian packages get (stack protector, \
_FORTIFY_SOURCE, PIE, full RELRO, stack clash protection, CET)" ON)
set(MUSOR_SANITIZE "" CACHE STRING
    "Sanitizers to build everything with, e.g. address;undefined (empty: none)")
option(MUSOR_BUILD_FUZZ "Build the fuzz target (needs clang with libFuzzer)" OFF)

# What the hardening test expects of the program; set below.
set(MUSOR_EXPECT_FORTIFY OFF)

if(MUSOR_HARDENING AND WIN32)
    include(MusorHardeningWindows)
elseif(MUSOR_HARDENING)
    check_pie_supported(OUTPUT_VARIABLE pieProblem LANGUAGES CXX)
    if(NOT CMAKE_CXX_LINK_PIE_SUPPORTED)
        message(FATAL_ERROR "the toolchain cannot link position-independent executables: ${pieProblem}")
    endif()
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)

    # -fcf-protection (CET) exists on x86 only, -mbranch-protection on arm64
    # only (clang takes it elsewhere too, and then warns at every compile);
    # the others everywhere GCC or clang run.
    set(flags -fstack-protector-strong -fstack-clash-protection -fcf-protection)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
        list(APPEND flags -mbranch-protection=standard)
    endif()
    foreach(flag IN LISTS flags)
        string(MAKE_C_IDENTIFIER "MUSOR_HAS${flag}" var)
        string(TOUPPER "${var}" var)
        check_cxx_compiler_flag(${flag} ${var})
        if(${var})
            add_compile_options(${flag})
        endif()
    endforeach()

    # A program is marked for CET only when every object linked into it is,
    # the C library's start files too. Those of Debian 12 and 13 (glibc 2.36
    # and 2.41) carry no mark, GCC's own do: there the program has none, and
    # the probe below finds that out on any toolchain.
    set(MUSOR_CET_MARKED OFF)
    if(MUSOR_HAS_FCF_PROTECTION)
        set(probe ${CMAKE_BINARY_DIR}/CMakeFiles/musor-cet-probe)
        file(WRITE ${probe}/probe.cpp "int main() { return 0; }\n")
        try_compile(probeBuilt ${probe}/build ${probe}/probe.cpp
            COMPILE_DEFINITIONS -fcf-protection
            COPY_FILE ${probe}/probe)
        if(probeBuilt)
            execute_process(COMMAND ${CMAKE_READELF} -n ${probe}/probe
                OUTPUT_VARIABLE probeNotes ERROR_QUIET)
            if(probeNotes MATCHES "x86 feature: IBT, SHSTK")
                set(MUSOR_CET_MARKED ON)
            endif()
        endif()
        if(NOT MUSOR_CET_MARKED)
            message(STATUS "Compiling with -fcf-protection, but this toolchain's start files "
                           "carry no CET mark, so the program has none")
        endif()
    endif()

    check_linker_flag(CXX "LINKER:-z,relro,-z,now" MUSOR_HAS_FULL_RELRO)
    if(NOT MUSOR_HAS_FULL_RELRO)
        message(FATAL_ERROR "the linker does not take -z relro -z now")
    endif()
    add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()

if(MUSOR_HARDENING)
    # _FORTIFY_SOURCE only works on optimised code (glibc warns otherwise),
    # and the sanitizers check the same calls themselves. A level given in
    # CXXFLAGS (as dpkg-buildflags does) is left alone.
    if(CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE=[1-9]")
        set(MUSOR_EXPECT_FORTIFY ON)
    elseif(NOT MUSOR_SANITIZE AND NOT MUSOR_BUILD_FUZZ)
        add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
        if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
            set(MUSOR_EXPECT_FORTIFY ON)
        endif()
    endif()
endif()

if(MUSOR_SANITIZE)
    list(JOIN MUSOR_SANITIZE "," sanitizers)
    add_compile_options(-fsanitize=${sanitizers} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${sanitizers})
endif()
