# Parts of the build that need more than the compiler, CMake, Qt 6 and
# GoogleTest (benchmarks, the fuzz target, the tests that need an X server,
# valgrind, strace, the accessibility bus or Debian's packaging tools) are
# built when what they need is here, and otherwise left out with one line
# saying what is missing. MUSOR_REQUIRE_ALL, which the presets of
# scripts/test set, turns a missing piece into a configure error instead,
# so that nothing goes untested there without a word.

# musor_skip(WHAT MISSING): reports that WHAT is left out for want of
# MISSING, or stops when everything is required.
function(musor_skip what missing)
    if(MUSOR_REQUIRE_ALL)
        message(FATAL_ERROR "${what} need(s) ${missing} (MUSOR_REQUIRE_ALL is on; "
                            "scripts/install-deps --tests installs everything)")
    endif()
    message(STATUS "Skipping ${what}: no ${missing}")
endfunction()

# musor_find_programs(RESULT WHAT PROGRAM=PACKAGE...): looks for each
# program, caching its path as MUSOR_<PROGRAM> (e.g. MUSOR_XVFB for Xvfb),
# and sets RESULT to whether all were found; when not, WHAT is skipped with
# the missing programs and their Debian packages.
function(musor_find_programs result what)
    set(missing "")
    foreach(item IN LISTS ARGN)
        string(REPLACE "=" ";" pair "${item}")
        list(GET pair 0 program)
        list(GET pair 1 package)
        string(MAKE_C_IDENTIFIER "MUSOR_${program}" var)
        string(TOUPPER "${var}" var)
        find_program(${var} NAMES ${program})
        if(NOT ${var})
            list(APPEND missing "${program} (${package})")
        endif()
    endforeach()
    if(missing)
        list(JOIN missing ", " text)
        musor_skip("${what}" "${text}")
        set(${result} FALSE PARENT_SCOPE)
    else()
        set(${result} TRUE PARENT_SCOPE)
    endif()
endfunction()
