# Sourced by the tests that drive the real program with the drive_window
# library. Makes a scratch folder, removed on exit, holding
#   home/   a fresh, empty home with its XDG folders, so that nothing the
#           machine's user has (settings, caches, a session bus) takes part;
#   work/   the current directory of the program, with FIXTURE as musor.txt;
# and fills the array `session_env` with the environment the program runs
# in: only that home, the offscreen platform, a UTF-8 locale and the
# sanitizer options of the build, nothing else of the caller's.
#
# Usage: source driven_session.sh FIXTURE

fixture=$1
scratch=$(mktemp -d -t musor-driven-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
home=$scratch/home
work=$scratch/work
mkdir -p "$home/config" "$home/cache" "$home/data" "$home/state" "$work"
# Qt makes the runtime folder when it is missing; made here, it is not.
mkdir -m 700 "$home/runtime"
cp "$fixture" "$work/musor.txt"

session_env=(
    PATH="$PATH"
    LANG=C.UTF-8
    HOME="$home"
    XDG_CONFIG_HOME="$home/config"
    XDG_CACHE_HOME="$home/cache"
    XDG_DATA_HOME="$home/data"
    XDG_STATE_HOME="$home/state"
    XDG_RUNTIME_DIR="$home/runtime"
    QT_QPA_PLATFORM=offscreen
    # Under AddressSanitizer: the drive library is preloaded ahead of the
    # sanitizer's run-time, and leaks inside Qt are not what these tests
    # look for (memcheck does that in the plain build).
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0:detect_leaks=0"
    UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
)
