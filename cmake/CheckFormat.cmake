# Fails, naming each file and line, when a C++ file of ours differs from
# what clang-format makes of it with the tree's .clang-format.
#
#   cmake -DCLANG_FORMAT=PROGRAM -DSOURCE=TOP -P CheckFormat.cmake
#
# The files are found when the check runs, so a file added since the
# build was configured is checked too.
set(folders runtime schedule forms shell tests bench fuzz)
set(files "")
foreach(folder IN LISTS folders)
    file(GLOB_RECURSE found "${SOURCE}/${folder}/*.cpp" "${SOURCE}/${folder}/*.h")
    list(APPEND files ${found})
endforeach()
list(SORT files)
execute_process(COMMAND "${CLANG_FORMAT}" --dry-run -Werror ${files}
                WORKING_DIRECTORY "${SOURCE}" RESULT_VARIABLE status)
list(LENGTH files count)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "some of the ${count} C++ files differ from their formatting; "
                        "${CLANG_FORMAT} -i FILE... mends them")
endif()
message(STATUS "${count} C++ files as clang-format formats them")
