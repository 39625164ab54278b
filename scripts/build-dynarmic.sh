#!/usr/bin/env bash
# Builds Debian's dynarmic again from its source package, as a static library
# without LLVM. Debian's build links libLLVM for upstream's optional
# disassembler of translated code, which scanhost never calls; loading and
# relocating libLLVM costs every command far more than the command itself.
#
#   scripts/build-dynarmic.sh DEST [JOBS]
#
# The source is the version of the installed libdynarmic-dev (whose headers
# scanhost keeps using), fetched with apt from Debian's archive through a
# private sources list, so that the machine's apt set-up is not touched.
# The patches in scripts/dynarmic-patches/ are applied to it (each says what
# it changes and why). DEST receives lib/libdynarmic.a, lib/libmcl.a and
# VERSION; when VERSION already names this version and these patches the
# script does nothing.
set -euo pipefail
dest=${1:?usage: build-dynarmic.sh DEST [JOBS]}
jobs=${2:-4}
source_version=$(dpkg-query -W -f='${Version}' libdynarmic-dev)
patches=$(cd "$(dirname "$0")/dynarmic-patches" && pwd)
version="$source_version patches $(cat "$patches"/*.patch | sha256sum | cut -c1-16)"
# One build at a time when several trees set up at once.
mkdir -p "$(dirname "$dest")"
exec 9>"$dest.lock"
flock 9
if [ -f "$dest/VERSION" ] && [ "$(cat "$dest/VERSION")" = "$version" ] &&
   [ -f "$dest/lib/libdynarmic.a" ] && [ -f "$dest/lib/libmcl.a" ]; then
  exit 0
fi

. /etc/os-release
work=$(mktemp -d "${TMPDIR:-/tmp}/dynarmic-src.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial"
# Signed by the archive key the machine already trusts for its own packages.
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $VERSION_CODENAME main" \
  >"$work/apt/sources.list"
apt_private=(-o "Dir::Etc::SourceList=$work/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
             -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache"
             -o APT::Sandbox::User=root -qq)

echo "Building dynarmic $source_version without LLVM (once, a few minutes) into $dest"
apt-get "${apt_private[@]}" update
(cd "$work" && apt-get "${apt_private[@]}" source "dynarmic=$source_version" >/dev/null)
src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'dynarmic-*' | head -n 1)
[ -n "$src" ] || { echo "build-dynarmic: apt-get source gave no source tree" >&2; exit 1; }
for p in "$patches"/*.patch; do
  patch -d "$src" -p1 --quiet --forward <"$p" || { echo "build-dynarmic: $p does not apply" >&2; exit 1; }
done

# Debian's configuration (debian/rules) apart from LLVM, the tests and the
# shared library; position-independent, for scanhost's executable and modules.
cmake -S "$src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
  -DDYNARMIC_IGNORE_ASSERTS=ON -DDYNARMIC_TESTS=OFF -DDYNARMIC_USE_LLVM=OFF \
  -DDYNARMIC_USE_PRECOMPILED_HEADERS=OFF -DDYNARMIC_WARNINGS_AS_ERRORS=OFF >"$work/configure.log" ||
  { cat "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" --target dynarmic -j "$jobs" >"$work/build.log" ||
  { tail -n 40 "$work/build.log" >&2; exit 1; }

mkdir -p "$dest/lib"
cp "$work/build/src/dynarmic/libdynarmic.a" "$work/build/externals/mcl/src/libmcl.a" "$dest/lib/"
echo "$version" >"$dest/VERSION"
