#!/usr/bin/env bash
# The Wine prefix the Windows tests run in, made afresh for each run.
#
#   wine_prefix.sh make PREFIX FONTS   makes PREFIX anew (wineboot -i), with
#                                      Wine's own fonts from FONTS installed
#   wine_prefix.sh end PREFIX          ends its wineserver
set -euo pipefail

mode=${1:?usage: $0 make PREFIX FONTS | end PREFIX}
export WINEPREFIX=${2:?usage: $0 make PREFIX FONTS | end PREFIX}
export WINEDEBUG=-all

case "$mode" in
    make)
        fonts=${3:?usage: $0 make PREFIX FONTS}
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
        # prefix's Fonts folder, as Windows has them.
        cp "$fonts"/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
        echo "wine_prefix: $WINEPREFIX is ready ($(wine --version))"
        ;;
    end)
        wineserver -k 2>/dev/null || true
        ;;
    *)
        echo "usage: $0 make PREFIX FONTS | end PREFIX" >&2
        exit 2
        ;;
esac
