# What a Windows program of ours is linked with: everything static, the
# compiler's own run-time (libstdc++, libgcc, winpthreads) as well as Qt,
# so that the one .exe runs without a DLL beside it.
add_link_options(-static)
