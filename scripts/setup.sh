#!/usr/bin/env bash
# Installs the Debian packages the build and the suite need, then builds
# dynarmic from its Debian source package without LLVM
# (scripts/build-dynarmic.sh, once). Quick and silent when everything is
# there; as root it runs apt-get, otherwise it prints the line to run and stops.
set -euo pipefail

packages=(
  make cmake g++ pkg-config        # native build
  gcc-arm-none-eabi binutils-arm-none-eabi libnewlib-arm-none-eabi   # plugin objects
  libunicorn-dev libdynarmic-dev   # the emulators under scanhost
  dpkg-dev libboost-dev libxbyak-dev libzydis-dev robin-map-dev   # dynarmic rebuilt without LLVM
  libcli11-dev nlohmann-json3-dev libfmt-dev   # scanhost's command line, JSON and formatting
  libzint-dev libzxing-dev libcairo2-dev   # barcode labels, reading them, menu sheets
  libpng-dev libjpeg-dev           # decoding PNG and JPEG images
  libdw-dev lcov valgrind gdb-multiarch        # debug stub, coverage and profiles of the ARM objects
  clang libclang-rt-14-dev llvm    # fuzzers and sanitizers
  libgtest-dev                     # the test suite
  python3-junitparser libxml2-utils perl patch   # test reports read back (JUnit reader, xmllint, TAP::Parser), diffs applied
  iso-codes                        # the ISO code lists of today's GS1 linters, checked against it
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
here=$(cd "$(dirname "$0")" && pwd)
build_dynarmic() { "$here/build-dynarmic.sh" "$(dirname "$here")/build/deps/dynarmic" "${JOBS:-4}"; }
if [ ${#missing[@]} -eq 0 ]; then
  build_dynarmic
  exit 0
fi

line="apt-get install -y ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing Debian packages: ${missing[*]}" >&2
  echo "Install them as root, then run make again:" >&2
  echo "  sudo apt-get update && sudo $line" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
build_dynarmic
