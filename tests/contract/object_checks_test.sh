#!/usr/bin/env bash
# The checks run after every link: a built object passes them, and each kind
# of breach is refused with its reason. Breaches are made from a built object
# and a few lines of assembly.
set -u
check=$1
plugin=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0

# expect NAME OBJECT MAP REASON: REASON empty means the object must pass.
expect() {
  local name=$1 object=$2 map=$3 reason=$4
  cp "$object" "$tmp/candidate"
  if "$check" "$tmp/candidate" "$map" 2>"$tmp/err"; then
    [ -z "$reason" ] && return
    echo "FAIL $name: accepted"
  else
    [ -n "$reason" ] && grep -q "$reason" "$tmp/err" && return
    echo "FAIL $name: $(cat "$tmp/err")"
  fi
  failures=$((failures + 1))
}

asm() {  # asm NAME EABI TEXT: assembles TEXT into $tmp/NAME.o
  printf '%s\n' "$3" | arm-none-eabi-as -mcpu=arm926ej-s -meabi="$2" -o "$tmp/$1.o" -
}
relink() {  # relink OUT FIRST SECOND: joins two objects in that order
  arm-none-eabi-ld -r -o "$tmp/$1" "$2" "$3"
}

: >"$tmp/empty.map"
printf 'libc_nano.a(lib_a-nano-malignr.o)\n' >"$tmp/memalign.map"

asm undefined 4 '.data
.word some_other_symbol'
asm weak 4 '.weak maybe_there
.data
.word maybe_there'
asm ctor 4 '.section .init_array,"aw"
.word 0'
asm tls 4 '.section .tbss,"awT",%nobits
.space 4'
asm eabi5 5 '.text
nop'
for member in _vfiprintf_r _vfprintf_r _printf_i _svfprintf_r _printf_float _printf_common iprintf; do
  asm "$member" 4 ".text
.global $member
$member: bx lr"
  relink "with$member.o" "$plugin" "$tmp/$member.o"
done
relink with_undefined.o "$plugin" "$tmp/undefined.o"
relink with_weak.o "$plugin" "$tmp/weak.o"
relink with_ctor.o "$plugin" "$tmp/ctor.o"
relink with_tls.o "$plugin" "$tmp/tls.o"
relink eabi5_first.o "$tmp/eabi5.o" "$plugin"

expect "a built object" "$plugin" "$tmp/empty.map" ""
expect "another allocator member" "$plugin" "$tmp/memalign.map" "allocator members outside the memory policy"
expect "an undefined symbol" "$tmp/with_undefined.o" "" "undefined symbols other than quarlo_syscall"
expect "a weak undefined symbol" "$tmp/with_weak.o" "" "undefined symbols other than quarlo_syscall"
expect "a constructor section" "$tmp/with_ctor.o" "" "carries section .init_array"
expect "a TLS section" "$tmp/with_tls.o" "" "carries section .tbss"
expect "EABI version 5" "$tmp/eabi5_first.o" "" "EABI version is not 4"
for member in _vfiprintf_r _vfprintf_r _printf_i _svfprintf_r _printf_float _printf_common iprintf; do
  expect "formatted output ($member)" "$tmp/with$member.o" "" "links the C library's formatted output: $member"
done

# Every section of the shared list, by its name, by a longer name where the
# row is a prefix, and by its ELF type under another name where it has one.
forbidden() {  # forbidden LABEL SECTION-DIRECTIVE EXPECTED-NAME
  printf '%s\n.word 0\n' "$2" | arm-none-eabi-as -mcpu=arm926ej-s -meabi=4 -o "$tmp/listed.o" -
  relink with_listed.o "$plugin" "$tmp/listed.o"
  expect "$1" "$tmp/with_listed.o" "" "carries section $3:"
}
rows=0
while read -r pattern sh_type _kind _reason; do
  name=${pattern%\*}
  rows=$((rows + 1))
  forbidden "listed section $name" ".section $name,\"aw\"" "$name"
  [ "$name" != "$pattern" ] && forbidden "listed prefix $pattern" ".section $name.1,\"aw\"" "$name.1"
  if [ "$sh_type" != - ]; then
    type=${sh_type#SHT_}
    forbidden "listed type $sh_type" ".section .by_type,\"aw\",%${type,,}" ".by_type"
  fi
done < <(grep -Ev '^[[:space:]]*(#|$)' "$(dirname "$check")/forbidden-sections.txt")
[ "$rows" -gt 0 ] || { echo "FAIL the forbidden-section list has no rows"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] && echo "object checks: every breach refused"
exit "$failures"
