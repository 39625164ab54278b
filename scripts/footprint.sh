#!/usr/bin/env bash
# Builds the plugins with the small and the full C library and prints the
# allocatable footprint of each object against its aim: 30 KiB for a GS1
# object; Vandreth's code-point table (88,428 bytes) and 16 KiB for Vandreth.
set -euo pipefail
cd "$(dirname "$0")/.."
for flavour in nano full; do
  dir=build/footprint-$flavour
  cmake --no-warn-unused-cli -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake -DCMAKE_BUILD_TYPE=MinSizeRel \
    -DQUARLO_NEWLIB=$flavour -DQUARLO_OUT_DIR="$PWD/$dir/out" -DQUARLO_CHECK_OBJECTS=OFF >/dev/null
  cmake --build "$dir" -j "${JOBS:-4}" >/dev/null
  echo "C library: $flavour"
  printf '%-10s %8s %8s %8s %8s %8s %8s\n' object text rodata data bss total aim
  for f in "$dir"/out/plugins/*.plugin; do
    name=$(basename "$f" .plugin)
    aim=$([ "$name" = Vandreth ] && echo $((88428 + 16384)) || echo 30720)
    arm-none-eabi-size -A "$f" | awk -v n="$name" -v aim="$aim" '
      $1 ~ /^\.text/ {t += $2} $1 ~ /^\.rodata/ {r += $2}
      $1 ~ /^\.data/ || $1 == ".this_plugin" {d += $2} $1 ~ /^\.bss/ {b += $2}
      END {total = t + r + d + b
           printf "%-10s %8d %8d %8d %8d %8d %8d%s\n", n, t, r, d, b, total, aim, (total > aim ? "  over" : "")}'
  done
  # The contract checks, run on a copy (a refused object is removed).
  for f in "$dir"/out/plugins/*.plugin; do
    tmp=$(mktemp)
    cp "$f" "$tmp"
    msg=$(scripts/check-plugin.sh "$tmp" 2>&1) || echo "  $(basename "$f" .plugin) would be refused: ${msg#*: *: }"
    rm -f "$tmp"
  done
  echo
done
