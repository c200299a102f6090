#!/usr/bin/env bash
# The program reads its one file and writes nothing: runs the real program
# under strace while the drive library loads the fixture and lists the
# tally, then looks at every file-related system call it made.
#
# What counts as the program's writing: any open, openat, openat2 or creat
# with O_WRONLY, O_RDWR, O_CREAT or O_TRUNC, and any call that changes the
# file system (mkdir, rename, unlink, link, symlink, truncate, chmod, chown,
# utime, mknod and their *at forms), on any path outside the private home.
# The private home is fresh and empty, and the program keeps no settings or
# state, so only Qt or fontconfig could write there (a font cache, when the
# machine's own is stale); such writes are listed but do not fail the test.
# Everything else fails it: the current directory, musor.txt, the real home,
# the temporary folder, devices.
#
# Usage: no_writes_test.sh MUSOR DRIVE_LIBRARY FIXTURE
set -euo pipefail

program=$1
driver=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=driven_session.sh
source "$here/driven_session.sh" "$3"

log=$scratch/strace.log
# The machine's font cache must be current first: when a package has added
# fonts since it was built, fontconfig rewrites it for whichever program
# asks first, and as root that write would be counted against the program.
fc-cache -s >/dev/null 2>&1 || true
cd "$work"
status=0
env -i "${session_env[@]}" \
    MUSOR_DRIVE_MESSAGE='Végig beolvastam!' MUSOR_DRIVE_COUNTER=2 MUSOR_DRIVE_TIMEOUT=90 \
    strace -f -s 4096 -e trace=%file -o "$log" -E LD_PRELOAD="$driver" "$program" || status=$?
if ((status != 0)); then
    echo "no_writes_test: the driven program exited with status $status" >&2
    exit 1
fi

# Without the load's open, the absence of writes would prove nothing.
if ! grep -Eq '(open|openat)\((AT_FDCWD, )?"musor\.txt", O_RDONLY' "$log"; then
    echo "no_writes_test: the log shows no read-only open of musor.txt" >&2
    exit 1
fi

call='(^|[[:space:]])'
write_open="${call}(open|openat|openat2)\(.*(O_WRONLY|O_RDWR|O_CREAT|O_TRUNC)|${call}creat\("
changes="${call}(mkdir|mkdirat|rename|renameat|renameat2|unlink|unlinkat|rmdir|link|linkat"
changes+="|symlink|symlinkat|truncate|chmod|fchmodat|chown|lchown|fchownat|utime|utimes"
changes+="|utimensat|futimesat|mknod|mknodat)\("

faults=()
tolerated=()
while IFS= read -r line; do
    inside_home=1
    while IFS= read -r path; do
        path=${path#\"}
        path=${path%\"}
        [[ "$path" == "$home"/* ]] || inside_home=0
    done < <(grep -oE '"[^"]*"' <<<"$line" || true)
    if ((inside_home)); then
        tolerated+=("$line")
    else
        faults+=("$line")
    fi
done < <(grep -E "$write_open|$changes" "$log" || true)

if ((${#tolerated[@]} > 0)); then
    echo "no_writes_test: Qt or fontconfig tried to write in the private home (not the program's):"
    printf '  %s\n' "${tolerated[@]}"
fi
if ((${#faults[@]} > 0)); then
    echo "no_writes_test: the program opened for writing or changed the file system:" >&2
    printf '  %s\n' "${faults[@]}" >&2
    exit 1
fi
echo "no_writes_test: $(grep -c . "$log") file calls, none writing"
