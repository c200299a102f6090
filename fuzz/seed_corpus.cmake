# Makes a fresh working corpus from the seed files, and from the archive of
# the corpus the long runs grew when one is given, so that every short run
# starts from the same inputs and the source tree is never written.
#   cmake -DSEEDS=<dir> -DCORPUS=<dir> [-DARCHIVE=<file.tar.xz>] -P seed_corpus.cmake
file(REMOVE_RECURSE "${CORPUS}")
file(MAKE_DIRECTORY "${CORPUS}")
file(GLOB seeds "${SEEDS}/*")
file(COPY ${seeds} DESTINATION "${CORPUS}")
if(ARCHIVE)
    file(ARCHIVE_EXTRACT INPUT "${ARCHIVE}" DESTINATION "${CORPUS}")
endif()
