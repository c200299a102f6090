#!/usr/bin/env bash
# Checks what a Windows program's PE header promises:
#   pe_check.sh OBJDUMP PROGRAM.exe SYSTEM-DLL-FOLDER
# - a GUI program (subsystem 2), so that no console window opens with it;
# - ASLR with a high-entropy (64-bit) address space, and no code run from
#   data pages (DllCharacteristics DYNAMIC_BASE, HIGH_ENTROPY_VA, NX_COMPAT);
# - no DLL to ship beside it: every DLL it imports is one that Windows itself
#   has, which is what the folder of Wine's own system DLLs stands for here,
#   or an API set that the Windows loader resolves.
set -euo pipefail

objdump=${1:?usage: $0 OBJDUMP PROGRAM.exe SYSTEM-DLL-FOLDER}
program=${2:?usage: $0 OBJDUMP PROGRAM.exe SYSTEM-DLL-FOLDER}
system_dlls=${3:?usage: $0 OBJDUMP PROGRAM.exe SYSTEM-DLL-FOLDER}

header=$("$objdump" -p "$program")
failed=0
fail() { echo "pe_check: $program: $*" >&2; failed=1; }

subsystem=$(awk '$1 == "Subsystem" { print $2 }' <<<"$header")
[[ "$subsystem" == 00000002 ]] || fail "subsystem $subsystem, not 2 (Windows GUI): a console would open"

characteristics=$(awk '$1 == "DllCharacteristics" { print $2 }' <<<"$header")
[[ -n "$characteristics" ]] || fail "no DllCharacteristics in its header"
for flag in HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT; do
    grep -qw "$flag" <<<"$header" || fail "DllCharacteristics $characteristics lack $flag"
done

mapfile -t imports < <(awk '$1 == "DLL" && $2 == "Name:" { print $3 }' <<<"$header" | sort -uf)
((${#imports[@]} > 0)) || fail "imports no DLL at all: not a PE program objdump can read?"
for dll in "${imports[@]}"; do
    # API sets (api-ms-win-*, ext-ms-win-*) are names the Windows loader
    # resolves to its own DLLs; no file of that name ships anywhere.
    if [[ "${dll,,}" == api-ms-win-* || "${dll,,}" == ext-ms-win-* ]]; then
        continue
    fi
    if [[ -z "$(find "$system_dlls" -maxdepth 1 -iname "$dll" -print -quit)" ]]; then
        fail "imports $dll, which Windows does not have: it would have to ship beside it"
    fi
done

if ((failed)); then
    exit 1
fi
echo "pe_check: $program: GUI subsystem, DllCharacteristics $characteristics" \
     "(HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT), imports only ${imports[*]}"
