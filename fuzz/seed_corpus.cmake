# Makes a fresh working corpus from the seed files, so that every short run
# starts from the same inputs and the source tree is never written.
#   cmake -DSEEDS=<dir> -DCORPUS=<dir> -P seed_corpus.cmake
file(REMOVE_RECURSE "${CORPUS}")
file(MAKE_DIRECTORY "${CORPUS}")
file(GLOB seeds "${SEEDS}/*")
file(COPY ${seeds} DESTINATION "${CORPUS}")
