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
        wine wineboot -i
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
