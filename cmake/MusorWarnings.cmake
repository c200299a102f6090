# The warnings every target of ours is compiled with, linked PRIVATE so that
# they never reach a target that is not ours. Whether they are errors is
# CMake's own CMAKE_COMPILE_WARNING_AS_ERROR, which the dev preset turns on.
add_library(musor_warnings INTERFACE)
add_library(musor::warnings ALIAS musor_warnings)
target_compile_options(musor_warnings INTERFACE
    $<$<CXX_COMPILER_ID:GNU,Clang>:
        -Wall -Wextra -Wpedantic
        -Wconversion -Wsign-conversion -Wshadow -Wold-style-cast -Wnon-virtual-dtor>)
