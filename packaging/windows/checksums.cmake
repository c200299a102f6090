# Writes OUTPUT as sha256sum writes it for FILES, each named without its
# folder: "DIGEST  NAME", one a line, LF line ends.
#   cmake -DOUTPUT=FILE -DFILES="FILE;FILE..." -P checksums.cmake
set(lines "")
foreach(file IN LISTS FILES)
    file(SHA256 "${file}" digest)
    get_filename_component(name "${file}" NAME)
    string(APPEND lines "${digest}  ${name}\n")
endforeach()
file(WRITE "${OUTPUT}.part" "${lines}")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
