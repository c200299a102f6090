# What a Windows program of ours is linked with: everything static, the
# compiler's own run-time (libstdc++, libgcc, winpthreads) as well as Qt,
# so that the one .exe runs without a DLL beside it.
add_link_options(-static)

# A static Qt's plugins (the windows platform, its styles) are linked into
# the program only when their CMake packages are loaded along with Qt's
# modules. Debian's Qt source turns that off by default from 6.8 on, as its
# shared plugins come in packages of their own.
set(QT_SKIP_AUTO_PLUGIN_INCLUSION OFF)

# The same sources give the same program: the linker writes no time of its
# own into the headers (the file header and the export table).
add_link_options(-Wl,--no-insert-timestamp)
