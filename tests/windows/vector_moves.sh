#!/usr/bin/env bash
# Checks that a Windows program moves no 32- or 64-byte vector to or from
# memory with an aligned move:
#   vector_moves.sh OBJDUMP PROGRAM.exe
# GCC for 64-bit Windows aligns the stack to 16 bytes only, and an aligned
# AVX move of a stack slot faults on a machine that runs the AVX code (Qt
# picks it at run time). Qt 6.4's macros turn those moves into unaligned
# ones in each of its units, and optimised at link time the program's link
# has the assembler do so (-muse-unaligned-vector-move).
set -euo pipefail

objdump=${1:?usage: $0 OBJDUMP PROGRAM.exe}
program=${2:?usage: $0 OBJDUMP PROGRAM.exe}

code=$("$objdump" -d --no-show-raw-insn "$program")
vector=$(grep -cE '%[yz]mm' <<<"$code" || true)
aligned=$(grep -E $'\tvmov(ap[sd]|dqa(32|64)?) ' <<<"$code" | grep -E '%[yz]mm' | grep -F '(' || true)
if [[ -n "$aligned" ]]; then
    echo "vector_moves: $program: aligned moves of 32- or 64-byte vectors in memory:" >&2
    head -n 20 <<<"$aligned" >&2
    exit 1
fi
echo "vector_moves: $program: $vector instructions on 32- or 64-byte vectors, none an aligned move in memory"
