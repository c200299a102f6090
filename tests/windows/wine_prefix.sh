#!/usr/bin/env bash
# The Wine prefix the Windows tests run in, made afresh for each run.
#
#   wine_prefix.sh make PREFIX FONTS SCREEN
#                                      makes PREFIX anew (wineboot -i), with
#                                      Wine's own fonts from FONTS installed
#                                      and a desktop of SCREEN (WxH) pixels
#   wine_prefix.sh run PREFIX NAME SCREEN DPI PROGRAM [ARG...]
#                                      runs the Windows PROGRAM under Wine in
#                                      a copy of PREFIX of its own (in
#                                      PREFIX.runs/NAME), so that programs
#                                      run side by side, each with its own
#                                      wineserver and desktop on its own X
#                                      server; the desktop of SCREEN (WxH)
#                                      pixels at DPI dots per inch; exits
#                                      with its status
#   wine_prefix.sh end PREFIX          ends its wineserver and those of its
#                                      copies
set -euo pipefail

usage="usage: $0 make PREFIX FONTS SCREEN | run PREFIX NAME SCREEN DPI PROGRAM [ARG...] | end PREFIX"
mode=${1:?$usage}
export WINEPREFIX=${2:?$usage}
# Wine's own diagnostics for its user stay on (a display it could not open,
# say): a test that fails for them then says why.
export WINEDEBUG=-all,err+winediag

# apply SCREEN DPI: Wine's desktop of SCREEN pixels, at DPI dots per inch.
apply() {
    local settings
    settings=$(mktemp --suffix=.reg)
    printf '%s\r\n' REGEDIT4 '' \
        '[HKEY_CURRENT_USER\Software\Wine\Explorer]' '"Desktop"="Default"' '' \
        '[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]' "\"Default\"=\"$1\"" '' \
        '[HKEY_CURRENT_USER\Control Panel\Desktop]' "$(printf '"LogPixels"=dword:%08x' "$2")" >"$settings"
    wine regedit /S "Z:${settings//\//\\}"
    wineserver -w
    rm -f "$settings"
}

case "$mode" in
    make)
        fonts=${3:?$usage}
        screen=${4:?$usage}
        if [[ -d "$WINEPREFIX" ]]; then
            wineserver -k 2>/dev/null || true
            rm -rf "$WINEPREFIX"
        fi
        mkdir -p "$(dirname "$WINEPREFIX")"
        # Wine runs its menu builder for every shortcut made, which writes
        # the build machine's own desktop menus: not in the tests' prefix.
        export WINEDLLOVERRIDES=winemenubuilder.exe=d
        wine wineboot -i
        wineserver -w
        wine reg add 'HKCU\Software\Wine\DllOverrides' /v winemenubuilder.exe /t REG_SZ /d '' /f >/dev/null
        # Wine links the user's Documents, Desktop and the like to the home
        # folder of the build machine's user; here they are folders of the
        # prefix's own, so that nothing a test puts there reaches that home.
        for folder in "$WINEPREFIX"/drive_c/users/*/*; do
            if [[ -L "$folder" ]]; then
                rm "$folder"
                mkdir "$folder"
            fi
        done
        wineserver -w
        # Wine draws its own controls, caption buttons and boxes with these
        # (Tahoma, Marlett, MS Sans Serif), but finds them only in the
        # prefix's Fonts folder, as Windows has them. DirectWrite, which Qt
        # lists the system's fonts with, finds an outline font only where
        # the system's list of fonts names it, as installing a font on
        # Windows does; the bitmap ones (Wine's look-alikes of Windows'
        # raster fonts, which the list names already) it would list without
        # being able to draw them.
        cp "$fonts"/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
        installed=$(mktemp --suffix=.reg)
        {
            printf '%s\r\n' REGEDIT4 '' '[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\Fonts]'
            for font in "$fonts"/*.ttf; do
                [[ $(fc-scan --format '%{outline}' "$font") == True ]] || continue
                printf '"%s (TrueType)"="%s"\r\n' "$(fc-scan --format '%{fullname[0]}' "$font")" "${font##*/}"
            done
        } >"$installed"
        wine regedit /S "Z:${installed//\//\\}"
        wineserver -w
        rm -f "$installed"
        # Windows on a desktop of Wine's own, as large as the X screen,
        # which Wine frames and activates as Windows does: X windows with no
        # window manager to frame them go without a frame, and each one
        # hidden waits two seconds for a window manager's answer.
        apply "$screen" 96
        echo "$screen 96" >"$WINEPREFIX/musor-desktop"
        echo "wine_prefix: $WINEPREFIX is ready ($(wine --version))"
        ;;
    run)
        name=${3:?$usage}
        screen=${4:?$usage}
        dpi=${5:?$usage}
        shift 5
        (($#)) || { echo "$usage" >&2; exit 2; }
        made=$WINEPREFIX
        export WINEPREFIX="$made.runs/$name"
        rm -rf "$WINEPREFIX"
        mkdir -p "$(dirname "$WINEPREFIX")"
        cp -a "$made" "$WINEPREFIX"
        if [[ "$screen $dpi" != "$(<"$made/musor-desktop")" ]]; then
            apply "$screen" "$dpi"
        fi
        # Qt on its Windows platform plugin, not on the X11 one that the
        # desktop names for Linux programs, writing its test log and
        # warnings to the output rather than to the debugger's, which it
        # would choose for want of a console. Wine keeps its Unix QT_
        # variables from Windows programs (from Wine 8 on), and hands them
        # its WINEQT_ ones under the QT_ name instead; both are set, for
        # either kind of Wine.
        for variable in QT_QPA_PLATFORM=windows QT_FORCE_STDERR_LOGGING=1; do
            export "$variable" "WINE$variable"
        done
        status=0
        wine "$@" || status=$?
        wineserver -k 2>/dev/null || true
        rm -rf "$WINEPREFIX"
        exit "$status"
        ;;
    end)
        # With the copies a run left behind, when it was cut short.
        for copy in "$WINEPREFIX.runs"/*/; do
            [[ -d "$copy" ]] && WINEPREFIX=$copy wineserver -k 2>/dev/null || true
        done
        rm -rf "$WINEPREFIX.runs"
        wineserver -k 2>/dev/null || true
        ;;
    *)
        echo "$usage" >&2
        exit 2
        ;;
esac
