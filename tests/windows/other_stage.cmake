# The files of another version's installer, every one of them other than
# this version's: an install over it that left one of its own out would
# show. The program's own bytes stay and run; what follows them is data
# Windows does not load.
#
#   cmake -DSTAGE=FOLDER -DOUTPUT=FOLDER -DVERSION=X.Y.Z -P other_stage.cmake
file(REMOVE_RECURSE "${OUTPUT}")
file(COPY "${STAGE}/" DESTINATION "${OUTPUT}")
file(APPEND "${OUTPUT}/musor.exe" "musor ${VERSION}")
file(APPEND "${OUTPUT}/musor.txt" "\r\n")
file(WRITE "${OUTPUT}/README.txt" "Műsor ${VERSION}\r\n")
file(WRITE "${OUTPUT}/LICENSE.txt" "Műsor ${VERSION}: MIT License\r\n")
