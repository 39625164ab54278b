#!/usr/bin/env bash
# A short tour: a few reads and a menu barcode through each plugin in
# scanhost, then a file of reads checked. Every command's exit status is
# shown; the tour fails when one is not what the command promises.
set -uo pipefail
cd "$(dirname "$0")/.."
host=build/bin/scanhost
p=build/plugins
failures=0

# show TITLE EXPECTED-STATUS COMMAND ARGS...
show() {
  local title=$1 expected=$2
  shift 2
  echo
  echo "=== $title"
  "$host" "$@"
  local status=$?
  echo "(exit status $status)"
  if [ "$status" -ne "$expected" ]; then
    echo "demo: expected exit status $expected from: scanhost $*" >&2
    failures=$((failures + 1))
  fi
}

show "Orvinda: GTIN and batch, TAB between the data" 0 \
  scan "$p/Orvinda.plugin" --hri '(01)04912345678904(10)ABC'
show "Pellaro: the same read, CR between the data" 0 \
  scan "$p/Pellaro.plugin" --hri '(01)04912345678904(10)ABC'
show "Quenlith: AI numbers in parentheses; dates rendered after the menu barcode AIDATEON" 0 \
  scan "$p/Quenlith.plugin" --menu AIDATEON --hri '(01)04912345678904(17)251231(10)ABC'
show "Umbrisa: a good read and one with a letter in AI 30 (scan --check: exit 1)" 1 \
  scan --check "$p/Umbrisa.plugin" '010491234567890410ABC' '30AB'
show "Tirzello: pharmaceutical layout, then AI 10 before AI 17, explained" 1 \
  explain "$p/Tirzello.plugin" --hri '(01)14912345678901(17)251231(10)LOT1' '(01)14912345678901(10)LOT1(17)251231'
show "Selvane: medical device with package indicator 9 but no AI 30" 0 \
  scan "$p/Selvane.plugin" --hri '(01)94912345678904(17)251231'
show "Rostiva: a bill-payment code with a wrong check digit" 0 \
  scan "$p/Rostiva.plugin" '91500000000000000000000000000000000000000001'
show "Vandreth: UTF-8 text to framed Shift-JIS codes, decoded back" 0 \
  scan "$p/Vandreth.plugin" 'AB1' '\xe3\x81\x82\xef\xbd\xb1'

reads=$(mktemp)
trap 'rm -f "$reads"' EXIT
printf '%s\n' '# two passing reads, two failing, one that makes no read' \
  '(01)04912345678904(17)251231(10)LOT42' '(01)04912345678904(10)LOT43' \
  '(01)0491234567890(17)251231' '(30)12AB' '(01)04912345678904(10' > "$reads"
show "Umbrisa: a file of reads checked by two workers (exit 1: not every read passed)" 1 \
  check -j 2 --hri "$p/Umbrisa.plugin" "$reads"

if [ "$failures" -ne 0 ]; then
  echo "demo: $failures command(s) did not exit as expected" >&2
  exit 1
fi
