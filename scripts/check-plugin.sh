#!/usr/bin/env bash
# Checks that a linked plugin object keeps the loading contract; on any
# breach it names it, removes the object and fails the build.
set -euo pipefail
plugin=$1
map=${2:-}   # the link map, naming the library members that were pulled in
readelf=arm-none-eabi-readelf
nm=arm-none-eabi-nm
fail() { echo "check-plugin: $(basename "$plugin"): $*" >&2; rm -f "$plugin"; exit 1; }

header=$($readelf -h "$plugin")
grep -q 'Class:[[:space:]]*ELF32' <<<"$header" || fail "not an ELF32 object"
grep -q 'little endian' <<<"$header" || fail "not little-endian"
grep -q 'Type:[[:space:]]*REL' <<<"$header" || fail "not a relocatable object"
grep -q 'Machine:[[:space:]]*ARM' <<<"$header" || fail "not an ARM object"
grep -q 'Version4 EABI' <<<"$header" || fail "EABI version is not 4: $(grep Flags <<<"$header")"
attributes=$($readelf -A "$plugin")
grep -q 'Tag_CPU_arch: v5TEJ' <<<"$attributes" || fail "not built for ARMv5TEJ"
! grep -qE 'Tag_(FP_arch|ABI_VFP_args)' <<<"$attributes" || fail "uses hardware floating point"

# Exactly one undefined symbol, weak references included.
undefined=$($nm -u "$plugin" | awk '{print $NF}' | sort -u | tr '\n' ' ')
[ "$undefined" = "quarlo_syscall " ] || fail "undefined symbols other than quarlo_syscall: $undefined"

# No start-up or shut-down code and no thread-local storage: the sections the
# host refuses are listed in forbidden-sections.txt, which scanhost's loader
# is built from too. Each row: name pattern, ELF type (or -), kind, reason.
forbidden_list=$(dirname "$0")/forbidden-sections.txt
forbidden=$(grep -Ev '^[[:space:]]*(#|$)' "$forbidden_list") || fail "cannot read the section list $forbidden_list"
while read -r name type; do  # every section: its name and its type as readelf prints it
  while read -r pattern sh_type _kind reason; do
    # shellcheck disable=SC2254  # the pattern is a glob
    case "$name" in $pattern) fail "carries section $name: $reason";; esac
    if [ "$sh_type" != - ] && [ "$type" = "${sh_type#SHT_}" ]; then fail "carries section $name: $reason"; fi
  done <<<"$forbidden"
done < <($readelf -SW "$plugin" | sed -n 's/^ *\[ *[0-9]*\] \([^ ]*\) *\([^ ]*\).*/\1 \2/p')

# The local heap is the C library's small allocator (malloc, free, realloc,
# calloc and the size query that realloc uses); no other allocator member may
# come in beside the memory policy, or its blocks would bypass it.
if [ -n "$map" ]; then
  members=$(grep -o '([^()]*\.o)' "$map" | tr -d '()' | sort -u || true)
  forbidden=$(grep -E 'malign|valloc|mallinfo|mallstats|mallopt|aligned_alloc|reallocf|reallocarray|memalign|cfree' <<<"$members" || true)
  [ -z "$forbidden" ] || fail "links allocator members outside the memory policy: $(echo $forbidden)"
fi

# No formatted output: console lines are built without the C library's
# printf family, whose members must not be linked in.
formatted=$($nm --defined-only "$plugin" | awk '{print $NF}' | grep -E 'printf' | sort -u | tr '\n' ' ' || true)
[ -z "$formatted" ] || fail "links the C library's formatted output: $formatted"

# The descriptor: 788 bytes, alone in its section.
desc=$($readelf -sW "$plugin" | awk '$8 == "_this_plugin"')
[ -n "$desc" ] || fail "no _this_plugin"
[ "$(awk '{print $3}' <<<"$desc")" = "788" ] || fail "_this_plugin is not 788 bytes"
size_hex=$($readelf -SW "$plugin" | awk '{for (i = 1; i < NF; i++) if ($i == ".this_plugin") print $(i + 4)}')
size=$(( 16#${size_hex:-0} ))
[ "$size" = "788" ] || fail "section .this_plugin holds more than the descriptor"
