#!/usr/bin/env bash
# The real program under valgrind's memcheck on the offscreen platform:
# started, loading the fixture, listing the tally and closed by the drive
# library. Any memory error, and any block definitely, indirectly or
# possibly lost at the end, fails the test. Still-reachable blocks are
# Qt's and the C library's caches, freed by the process's exit.
#
# Usage: memcheck_test.sh MUSOR DRIVE_LIBRARY FIXTURE [SUPPRESSIONS]
set -euo pipefail

program=$1
driver=$2
suppressions=${4:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=driven_session.sh
source "$here/driven_session.sh" "$3"

options=(
    --tool=memcheck
    --error-exitcode=99
    --leak-check=full
    --show-leak-kinds=definite,indirect,possible
    --errors-for-leak-kinds=definite,indirect,possible
    --num-callers=40
    --gen-suppressions=all
    # env below starts the program with the drive library preloaded; the
    # trace follows it into the program.
    --trace-children=yes
)
if [[ -n "$suppressions" ]]; then
    options+=(--suppressions="$suppressions")
fi

cd "$work"
status=0
env -i "${session_env[@]}" \
    MUSOR_DRIVE_MESSAGE='Végig beolvastam!' MUSOR_DRIVE_COUNTER=2 MUSOR_DRIVE_TIMEOUT=240 \
    valgrind "${options[@]}" env LD_PRELOAD="$driver" "$program" || status=$?
case $status in
0) echo "memcheck_test: clean" ;;
99) echo "memcheck_test: memcheck found errors (above)" >&2 ;;
*) echo "memcheck_test: the driven program exited with status $status" >&2 ;;
esac
exit "$status"
