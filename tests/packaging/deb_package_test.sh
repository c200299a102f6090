#!/usr/bin/env bash
# Builds the .deb with CPack, unpacks it into a throwaway root and checks what
# a user's machine would get: the files, the declared dependencies, what
# lintian says, the hardening of the program, and that the installed program
# opens its window under a real X server and ends when the window is closed.
# It runs on the X server that DISPLAY names (the tests start one with
# xvfb-run); tools/desktop.py closes the window as a window manager would.
#
# Usage: deb_package_test.sh CPACK-CONFIG DESKTOP-HELPER APP-ID VERSION \
#            BUILT-PROGRAM HARDENING
#
# BUILT-PROGRAM is the program in the build tree, before CPack strips it;
# HARDENING says what its build must show beyond the stack protector, PIE and
# full RELRO in the packaged program: a comma-separated list of cet (marked
# for CET) and branch-protection (arm64's), and of what every unit of ours in
# the unstripped program must have been compiled with (read from its debug
# information): stack-protector, fortify (_FORTIFY_SOURCE, read from the
# build tree's compile_commands.json), stack-clash and cf-protection; or
# "none" for a build without hardening.
set -uo pipefail

if (($# != 6)); then
    echo "usage: $0 CPACK-CONFIG DESKTOP-HELPER APP-ID VERSION BUILT-PROGRAM HARDENING" >&2
    exit 2
fi
cpackConfig=$1
desktopHelper=$2
appId=$3
version=$4
builtProgram=$5
hardening=,$6,

# Every wait below is bounded by one of these (seconds).
readonly CpackTimeout=240
readonly WindowTimeout=30
readonly ExitTimeout=20

failures=0
work=
appPid=

fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}

pass() {
    echo "ok   $*"
}

cleanup() {
    local pid
    for pid in "$appPid"; do
        if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null
            # Give it a moment to go, then make sure it has.
            for _ in 1 2 3 4 5 6 7 8 9 10; do
                kill -0 "$pid" 2>/dev/null || break
                sleep 0.2
            done
            kill -9 "$pid" 2>/dev/null
            wait "$pid" 2>/dev/null
        fi
    done
    if [[ -n "$work" ]]; then
        rm -rf "$work"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Stops the whole test: what follows depends on what just failed.
abort() {
    fail "$*"
    echo "$failures check(s) failed; the rest were not run"
    exit 1
}

work=$(mktemp -d -t musor-deb.XXXXXX) || abort "cannot make a work folder"

# --- build the package ------------------------------------------------------
# Into the work folder, so the build tree is not touched and parallel runs of
# this test do not meet.
if ! timeout "$CpackTimeout" cpack --config "$cpackConfig" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    abort "cpack-builds-deb: cpack failed"
fi
shopt -s nullglob
debs=("$work"/out/*.deb)
shopt -u nullglob
if ((${#debs[@]} != 1)); then
    cat "$work/cpack.log"
    abort "cpack-builds-deb: expected one .deb, found ${#debs[@]}"
fi
deb=${debs[0]}
pass "cpack-builds-deb: $(basename "$deb")"

# --- control fields ---------------------------------------------------------
field() {
    dpkg-deb -f "$deb" "$1"
}
depends=$(field Depends)
echo "     Depends: $depends"

# tag | field | expected value
controlRows=(
    "control-package-name|Package|musor"
    "control-version-is-project-version|Version|$version"
    "control-architecture-native|Architecture|$(dpkg --print-architecture)"
    "control-maintainer-as-licence|Maintainer|The musor authors <musor@example.org>"
)
for row in "${controlRows[@]}"; do
    IFS='|' read -r tag name expected <<<"$row"
    actual=$(field "$name")
    if [[ "$actual" == "$expected" ]]; then
        pass "$tag"
    else
        fail "$tag: $name is '$actual', expected '$expected'"
    fi
done

# Depends one item a line, as dpkg-deb gives it.
dependItems=$(tr ',' '\n' <<<"$depends" | sed -E 's/^ +| +$//g')

# What apt would install with the package on a machine that has none of its
# dependencies yet: this machine's package lists against an empty package
# state. Qt opens its platform plugin and icon engine at start-up instead of
# linking them, and the fonts are never linked, so only this shows that an
# install brings them.
noPackages=$work/no-packages
: >"$noPackages"
if apt-get install --simulate --no-install-recommends -o Dir::State::status="$noPackages" \
        "$deb" >"$work/apt-fresh.log" 2>&1; then
    pass "depends-resolve-on-a-fresh-machine"
else
    sed 's/^/     apt: /' "$work/apt-fresh.log"
    fail "depends-resolve-on-a-fresh-machine: apt cannot install the package where none of its" \
         "dependencies is installed (above; without package lists, apt-get update first)"
fi
broughtIn=$(awk '$1 == "Inst" { print $2 }' "$work/apt-fresh.log")

# Qt's platform plugin and icon engine: find the packages that ship them here.
xcbPluginPackage=$(dpkg-query -S '*/qt6/plugins/platforms/libqxcb.so' 2>/dev/null | head -n 1 | cut -d: -f1)
svgPluginPackage=$(dpkg-query -S '*/qt6/plugins/iconengines/libqsvgicon.so' 2>/dev/null | head -n 1 | cut -d: -f1)

# tag | package an install must bring | why
dependRows=(
    "depends-qt-widgets|libqt6widgets6|the window and its controls"
    "depends-fonts|fonts-liberation2|the fonts the window is drawn with"
    "depends-xcb-platform-plugin|${xcbPluginPackage:-<no package ships libqxcb.so here>}|the xcb platform plugin, without which Qt cannot open a window on X11"
    "depends-svg-icon-engine|${svgPluginPackage:-<no package ships libqsvgicon.so here>}|the SVG icon engine, without which the window and the taskbar show no icon"
)
for row in "${dependRows[@]}"; do
    IFS='|' read -r tag package reason <<<"$row"
    if grep -qxF -- "$package" <<<"$broughtIn"; then
        pass "$tag: $package"
    else
        fail "$tag: installing the package does not bring $package ($reason); Depends: $depends"
    fi
done

recommends=$(field Recommends)
if [[ "$recommends" == qt6-wayland ]]; then
    pass "recommends-wayland-platform-plugin"
else
    fail "recommends-wayland-platform-plugin: Recommends is '$recommends', expected 'qt6-wayland'" \
         "(Qt's Wayland platform plugin, for a native window on a Wayland desktop)"
fi

# The program is started below from the unpacked package, on what this
# machine has installed: apt must find every dependency here already, at a
# version that satisfies it, and install the package alone.
if apt-get install --simulate --no-install-recommends "$deb" >"$work/apt-here.log" 2>&1; then
    others=$(awk '($1 == "Inst" || $1 == "Remv") && $2 != "musor" { print $2 }' "$work/apt-here.log")
    if [[ -z "$others" ]]; then
        pass "depends-installed-here"
    else
        fail "depends-installed-here: installing the package here would also change" \
             "$(tr '\n' ' ' <<<"$others")"
    fi
else
    sed 's/^/     apt: /' "$work/apt-here.log"
    fail "depends-installed-here: apt cannot install the package on this machine (above)"
fi

# --- contents ---------------------------------------------------------------
root=$work/root
if ! dpkg-deb -x "$deb" "$root"; then
    abort "deb-extracts: dpkg-deb -x failed"
fi

desktopFile=usr/share/applications/$appId.desktop
iconFile=usr/share/icons/hicolor/scalable/apps/$appId.svg
metainfoFile=usr/share/metainfo/$appId.metainfo.xml
copyrightFile=usr/share/doc/musor/copyright

# tag | path in the package | what it is for
fileRows=(
    "file-program|usr/bin/musor|the program, on PATH"
    "file-desktop-entry|$desktopFile|the menu entry"
    "file-icon|$iconFile|the menu and software-centre icon"
    "file-metainfo|$metainfoFile|the software-centre listing"
    "file-copyright|$copyrightFile|the licence, where Debian keeps every package's"
    "file-changelog|usr/share/doc/musor/changelog.gz|the changes, where Debian keeps a native package's"
    "file-manual-page|usr/share/man/man1/musor.1.gz|the manual page of the program on PATH"
)
expectedFiles=()
for row in "${fileRows[@]}"; do
    IFS='|' read -r tag path reason <<<"$row"
    expectedFiles+=("$path")
    if [[ -f "$root/$path" ]]; then
        pass "$tag"
    else
        fail "$tag: $path ($reason) is missing from the package"
    fi
done
if [[ -x "$root/usr/bin/musor" ]]; then
    pass "file-program-executable"
else
    fail "file-program-executable: usr/bin/musor is not executable"
fi

# Anything else is a leak from the build (headers, static libraries, tests).
while IFS= read -r path; do
    path=${path#./}
    known=0
    for expected in "${expectedFiles[@]}"; do
        [[ "$path" == "$expected" ]] && known=1 && break
    done
    if ((known)); then
        continue
    fi
    fail "file-nothing-else: the package also holds $path"
done < <(cd "$root" && find . -type f -o -type l | sort)

# The copyright file is the licence of LICENSE, in Debian's machine-readable
# format: its License paragraph holds the text one blank in, "." for an empty
# line.
license=$(dirname "${BASH_SOURCE[0]}")/../../LICENSE
copyright=$root/$copyrightFile
packagedText=$(sed -e '1,/^License:/d' -e 's/^ //' -e 's/^\.$//' "$copyright" 2>/dev/null)
licenseText=$(sed -e '1,/^Copyright /d' "$license" | sed -e '/./,$!d')
if head -n 1 "$copyright" 2>/dev/null \
        | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/'; then
    pass "copyright-machine-readable"
else
    fail "copyright-machine-readable: $copyrightFile does not declare Debian's copyright format"
fi
if grep -qx 'Copyright: 2026 The musor authors' "$copyright" 2>/dev/null; then
    pass "copyright-holder"
else
    fail "copyright-holder: $copyrightFile does not name The musor authors as LICENSE does"
fi
if [[ -n "$licenseText" && "$packagedText" == "$licenseText" ]]; then
    pass "copyright-licence-text"
else
    fail "copyright-licence-text: the licence in $copyrightFile is not LICENSE's text"
fi

# The three desktop files must name each other and the program correctly, or
# the menu shows no icon and the software centre cannot start the program.
desktopKey() {
    sed -n "s/^$1=//p" "$root/$desktopFile" | head -n 1
}
# tag | actual | expected
linkRows=(
    "link-exec-is-packaged-program|$(desktopKey Exec)|musor"
    "link-icon-is-packaged-icon|$(desktopKey Icon)|$appId"
    "link-metainfo-id|$(sed -n 's:.*<id>\(.*\)</id>.*:\1:p' "$root/$metainfoFile" 2>/dev/null)|$appId"
    "link-metainfo-launchable|$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$root/$metainfoFile" 2>/dev/null)|$appId.desktop"
    "link-metainfo-binary|$(sed -n 's:.*<binary>\(.*\)</binary>.*:\1:p' "$root/$metainfoFile" 2>/dev/null)|musor"
)
for row in "${linkRows[@]}"; do
    IFS='|' read -r tag actual expected <<<"$row"
    if [[ "$actual" == "$expected" ]]; then
        pass "$tag"
    else
        fail "$tag: found '$actual', expected '$expected'"
    fi
done

program=$root/usr/bin/musor
runPath=$(readelf -d "$program" 2>/dev/null | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
if [[ -z "$runPath" ]]; then
    pass "program-no-run-path"
else
    fail "program-no-run-path: usr/bin/musor searches '$runPath' for libraries before the system's"
fi

# Every library the packaged program is linked with comes from a package that
# Depends names, at the version its symbols need: what dpkg-shlibdeps finds
# for it is all in Depends. It reads a package's control file, which can be
# empty.
mkdir -p "$work/shlibdeps/debian" && : >"$work/shlibdeps/debian/control"
shlibs=$(cd "$work/shlibdeps" && dpkg-shlibdeps -O "$program" 2>"$work/shlibdeps.log")
shlibs=${shlibs#shlibs:Depends=}
if [[ -z "$shlibs" ]]; then
    cat "$work/shlibdeps.log"
    fail "libraries-declared: dpkg-shlibdeps finds no library for usr/bin/musor"
fi
while IFS= read -r item; do
    [[ -n "$item" ]] || continue
    if grep -qxF -- "$item" <<<"$dependItems"; then
        pass "libraries-declared: $item"
    else
        fail "libraries-declared: the program needs $item, which Depends does not name"
    fi
done < <(tr ',' '\n' <<<"$shlibs" | sed -E 's/^ +| +$//g')

# --- lintian ------------------------------------------------------------------
# Errors fail the test; warnings are shown, for the record.
lintianOut=$(lintian --fail-on error "$deb" 2>&1)
lintianStatus=$?
if [[ -n "$lintianOut" ]]; then
    sed 's/^/     lintian: /' <<<"$lintianOut"
fi
if ((lintianStatus == 0)); then
    pass "lintian-no-errors"
else
    fail "lintian-no-errors: lintian exited with status $lintianStatus"
fi

# --- hardening -------------------------------------------------------------
# Debian's own check on the packaged program: stack protector, PIE, RELRO
# with BIND_NOW, and CET's mark where the start files carry it.
# _FORTIFY_SOURCE shows in a binary only where a call's buffer size is known
# at compile time; ours has no such call, so hardening-check can only report
# "unprotected functions" either way, and the definition is checked below on
# the compile commands instead.
if [[ "$hardening" == ,none, ]]; then
    echo "     hardening: not checked, the build has MUSOR_HARDENING off"
else
    checkOptions=(--nofortify)
    [[ "$hardening" == *,cet,* ]] || checkOptions+=(--nocfprotection)
    # Newer versions also ask for arm64's branch protection.
    checkHelp=$(hardening-check --help 2>&1)
    if [[ "$hardening" != *,branch-protection,* && "$checkHelp" == *--nobranchprotection* ]]; then
        checkOptions+=(--nobranchprotection)
    fi
    report=$(hardening-check "${checkOptions[@]}" "$program" 2>&1)
    checkStatus=$?
    sed 's/^/     /' <<<"$report"
    if ((checkStatus == 0)); then
        pass "hardening-check (${checkOptions[*]})"
    else
        fail "hardening-check: usr/bin/musor lacks what the build should give it (above)"
    fi

    # Stack clash protection leaves no mark of its own in a program whose
    # frames are all small, and CET's mark needs start files that carry it:
    # what the compiler was told is in the debug information of the
    # unstripped program, one compilation unit of ours after another (the
    # sanitizers' run-times linked in are the compiler's, not ours).
    sourceDir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
    buildDir=$(cd "$(dirname "$cpackConfig")" && pwd)
    units=$(readelf --debug-dump=info --dwarf-depth=1 "$builtProgram" 2>/dev/null | awk '
        /DW_AT_producer/ { sub(/^.*DW_AT_producer[^:]*: \(indirect string, offset: 0x[0-9a-f]+\): /, ""); producer = $0 }
        /DW_AT_name/ { sub(/^.*DW_AT_name[^:]*: (\(indirect (line )?string, offset: 0x[0-9a-f]+\): )?/, ""); print $0 "\t" producer }')
    ours=$(awk -F '\t' -v src="$sourceDir/" -v bin="$buildDir/" \
        'index($1, src) == 1 || index($1, bin) == 1' <<<"$units")
    wanted=()
    [[ "$hardening" == *,stack-protector,* ]] && wanted+=(-fstack-protector-strong)
    [[ "$hardening" == *,stack-clash,* ]] && wanted+=(-fstack-clash-protection)
    [[ "$hardening" == *,cf-protection,* ]] && wanted+=(-fcf-protection)
    if [[ -z "$ours" && ( ${#wanted[@]} -gt 0 || "$hardening" == *,fortify,* ) ]]; then
        fail "compiled-hardened: no unit of ours in the debug information of $builtProgram"
    fi
    for flag in "${wanted[@]}"; do
        [[ -n "$ours" ]] || break
        if unprotected=$(awk -F '\t' -v flag="$flag" 'index($2, flag) == 0 { print $1 }' <<<"$ours" | grep .); then
            fail "compiled-hardened: compiled without $flag: $(tr '\n' ' ' <<<"$unprotected")"
        else
            pass "compiled-hardened: all $(wc -l <<<"$ours") units of usr/bin/musor compiled with $flag"
        fi
    done
    if [[ "$hardening" == *,fortify,* && -n "$ours" ]]; then
        commands=$buildDir/compile_commands.json
        unfortified=()
        while IFS=$'\t' read -r unit _; do
            compiled=$(grep -F -- "$unit" "$commands" 2>/dev/null)
            if [[ ! "$compiled" =~ -D_FORTIFY_SOURCE=[1-9] ]]; then
                unfortified+=("$unit")
            fi
        done <<<"$ours"
        if ((${#unfortified[@]} == 0)); then
            pass "compiled-fortified: all units of usr/bin/musor compiled with _FORTIFY_SOURCE"
        else
            fail "compiled-fortified: compiled without _FORTIFY_SOURCE: ${unfortified[*]}"
        fi
    fi
fi

# --- start the installed program ---------------------------------------------
# A menu launch starts it in the home folder; give it an empty one.
home=$work/home
mkdir -p "$home"
if [[ -z "${DISPLAY:-}" ]]; then
    abort "program-starts: no X server (DISPLAY is not set)"
fi
unset WAYLAND_DISPLAY

# A private session bus that ends with the program: without one, D-Bus would
# autolaunch a bus daemon that outlives the test.
(cd "$home" && HOME="$home" QT_QPA_PLATFORM=xcb exec dbus-run-session -- "$program") \
    >"$work/musor.log" 2>&1 &
appPid=$!

# Polled rather than xdotool's --sync, so a program that dies early is seen at
# once instead of after the whole timeout.
window=
for ((i = 0; i < WindowTimeout * 5; i++)); do
    window=$(timeout 5 xdotool search --onlyvisible --name '^Form1$' 2>/dev/null | head -n 1)
    [[ -n "$window" ]] && break
    kill -0 "$appPid" 2>/dev/null || break
    sleep 0.2
done
if [[ -z "$window" ]]; then
    cat "$work/musor.log"
    if ! kill -0 "$appPid" 2>/dev/null; then
        wait "$appPid"
        status=$?
        appPid=
        abort "program-shows-window: musor ended with status $status before showing 'Form1'"
    fi
    abort "program-shows-window: no visible window 'Form1' within ${WindowTimeout}s"
fi
pass "program-shows-window: Form1 is window $window"

if ! "$desktopHelper" close "$window"; then
    abort "program-closes: could not ask window $window to close"
fi
ended=0
for ((i = 0; i < ExitTimeout * 10; i++)); do
    if ! kill -0 "$appPid" 2>/dev/null; then
        ended=1
        break
    fi
    sleep 0.1
done
if ((!ended)); then
    cat "$work/musor.log"
    abort "program-ends-on-close: still running ${ExitTimeout}s after its window was closed"
fi
wait "$appPid"
status=$?
appPid=
if ((status == 0)); then
    pass "program-ends-on-close"
else
    cat "$work/musor.log"
    fail "program-ends-on-close: exit status $status"
fi

if ((failures)); then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
