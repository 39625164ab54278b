#!/usr/bin/env bash
# scanhost's loadable modules: the executable links none of the image
# libraries, Unicorn or LLVM; it finds lib/scanhost/ beside its own bin/
# (through a symbolic link too, whatever the working directory); a command
# that needs a missing module ends with status 2 and names the file, and the
# commands that need none run without them.
#
#   modules_test.sh SCANHOST MODULE_DIR PLUGIN_DIR
set -uo pipefail
scanhost=${1:?usage: modules_test.sh SCANHOST MODULE_DIR PLUGIN_DIR}
modules=${2:?}
plugin=${3:?}/Umbrisa.plugin
status=0
fail() { echo "modules: $*" >&2; status=1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

needed=$(readelf -d "$scanhost" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for lib in libLLVM libunicorn libcairo libZXing libzint libpng libjpeg libdynarmic; do
  grep -q "^$lib" <<<"$needed" && fail "the executable links $lib: $(tr '\n' ' ' <<<"$needed")"
done

# An installed copy, run through a link from elsewhere, and a copy without its modules.
mkdir -p "$work/full/bin" "$work/full/lib" "$work/bare/bin" "$work/elsewhere"
cp "$scanhost" "$work/full/bin/"
cp -r "$modules" "$work/full/lib/scanhost"
cp "$scanhost" "$work/bare/bin/"
ln -s "$work/full/bin/scanhost" "$work/elsewhere/scanhost"
cd "$work/elsewhere"
printf '0104912345678904\n30AB\n0104912345678904\n' >"$work/reads.txt"

# expect WANT_STATUS STDERR_PATTERN COMMAND...: the status, and a line of
# stderr that matches (empty: no line asked for).
expect() {
  local want=$1 pattern=$2
  shift 2
  "$@" >"$work/out" 2>"$work/err"
  local got=$?
  [ "$got" -eq "$want" ] || fail "$*: status $got, not $want: $(head -c 300 "$work/err")"
  [ -z "$pattern" ] || grep -q -- "$pattern" "$work/err" || fail "$*: no \"$pattern\" in: $(head -c 300 "$work/err")"
}

full=./scanhost
bare=$work/bare/bin/scanhost
lost_images="cannot load scanhost's images module: $work/bare/lib/scanhost/images.so"
lost_unicorn="cannot load scanhost's unicorn module: $work/bare/lib/scanhost/unicorn.so"

expect 0 "" "$full" label --hri '(01)04912345678904' -o "$work/label.png"
expect 1 "" "$full" check "$plugin" --image "$work/label.png" "$work/reads.txt"
grep -q "reads *4" "$work/out" || fail "check of an image and three reads: $(head -c 300 "$work/out")"
expect 0 "" "$full" scan --engine unicorn "$plugin" 0104912345678904
expect 1 "" "$full" check --engine unicorn -j 3 "$plugin" "$work/reads.txt"

expect 0 "" "$bare" --version
expect 0 "" "$bare" scan "$plugin" 0104912345678904
expect 2 "$lost_images" "$bare" label --hri '(01)04912345678904' -o "$work/lost.png"
[ -e "$work/lost.png" ] && fail "label wrote a file without its module"
expect 2 "$lost_images" "$bare" scan "$plugin" --image "$work/label.png"
expect 2 "$lost_unicorn" "$bare" scan --engine unicorn "$plugin" 0104912345678904
expect 2 "$lost_unicorn" "$bare" check --engine unicorn -j 3 "$plugin" "$work/reads.txt"
exit $status
