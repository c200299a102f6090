# How our code calls Windows, for every target with a file that includes
# windows.h: Windows' own names only (no min and max macros, not the whole
# of windows.h), and its wide-character calls by theirs. It carries nothing
# on other systems, so that a target links it whatever the system.
add_library(musor_windows_api INTERFACE)
add_library(musor::windows_api ALIAS musor_windows_api)
if(MUSOR_SYSTEM STREQUAL "windows")
    target_compile_definitions(musor_windows_api INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)
endif()
