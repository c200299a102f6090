# Writes INPUT to OUTPUT as a Windows text file, every line ending in CR LF:
#   cmake -DINPUT=FILE -DOUTPUT=FILE -P windows_text.cmake
file(READ "${INPUT}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
