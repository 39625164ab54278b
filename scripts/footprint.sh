#!/usr/bin/env bash
# Builds the plugins with the small and the full C library and prints the
# allocatable footprint of each object.
set -euo pipefail
cd "$(dirname "$0")/.."
for flavour in nano full; do
  dir=build/footprint-$flavour
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake -DCMAKE_BUILD_TYPE=MinSizeRel \
    -DQUARLO_NEWLIB=$flavour -DQUARLO_OUT_DIR="$PWD/$dir/out" -DQUARLO_CHECK_OBJECTS=OFF >/dev/null
  cmake --build "$dir" -j "${JOBS:-4}" >/dev/null
  echo "C library: $flavour"
  printf '%-10s %8s %8s %8s %8s %8s\n' object text rodata data bss total
  for f in "$dir"/out/plugins/*.plugin; do
    arm-none-eabi-size -A "$f" | awk -v n="$(basename "$f" .plugin)" '
      $1 ~ /^\.text/ {t += $2} $1 ~ /^\.rodata/ {r += $2}
      $1 ~ /^\.data/ || $1 == ".this_plugin" {d += $2} $1 ~ /^\.bss/ {b += $2}
      END {printf "%-10s %8d %8d %8d %8d %8d\n", n, t, r, d, b, t + r + d + b}'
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
