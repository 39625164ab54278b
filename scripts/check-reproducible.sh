#!/usr/bin/env bash
# Builds the plugin objects again in a fresh tree and compares them byte for
# byte with the ones in PLUGIN_DIR: the same sources give the same bytes.
set -euo pipefail
source_dir=$1
plugin_dir=$2
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
cmake -S "$source_dir" -B "$tree/arm" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/arm-none-eabi.cmake" \
  -DCMAKE_BUILD_TYPE=MinSizeRel -DQUARLO_OUT_DIR="$tree/out" >/dev/null
cmake --build "$tree/arm" -j "$(nproc)" >/dev/null
status=0
for again in "$tree"/out/plugins/*.plugin; do
  name=$(basename "$again")
  if cmp -s "$again" "$plugin_dir/$name"; then
    echo "same bytes: $name"
  else
    echo "DIFFERENT: $name"
    status=1
  fi
done
exit $status
