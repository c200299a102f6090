# Writes INPUT to OUTPUT as a Windows text file, every line ending in CR LF,
# and with BOM=ON a UTF-8 one that begins with the byte order mark:
#   cmake -DINPUT=FILE -DOUTPUT=FILE [-DBOM=ON] -P windows_text.cmake
file(READ "${INPUT}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
if(BOM)
    string(ASCII 239 187 191 bom)
    string(PREPEND text "${bom}")
endif()
file(WRITE "${OUTPUT}" "${text}")
