#!/usr/bin/env bash
# A short tour: a few reads and a menu barcode through each plugin in scanhost.
set -euo pipefail
cd "$(dirname "$0")/.."
host=build/bin/scanhost
p=build/plugins

show() {
  echo
  echo "=== $1"
  shift
  "$host" scan "$@" || true
}

show "Orvinda: GTIN and batch, TAB between the data" \
  "$p/Orvinda.plugin" --hri '(01)04912345678904(10)ABC'
show "Pellaro: the same read, CR between the data" \
  "$p/Pellaro.plugin" --hri '(01)04912345678904(10)ABC'
show "Quenlith: AI numbers in parentheses; dates rendered after the menu barcode AIDATEON" \
  "$p/Quenlith.plugin" --menu AIDATEON --hri '(01)04912345678904(17)251231(10)ABC'
show "Umbrisa: a good read and one with a letter in AI 30" \
  "$p/Umbrisa.plugin" '010491234567890410ABC' '30AB'
show "Tirzello: pharmaceutical layout, then AI 10 before AI 17" \
  "$p/Tirzello.plugin" --hri '(01)14912345678901(17)251231(10)LOT1' '(01)14912345678901(10)LOT1(17)251231'
show "Selvane: medical device with package indicator 9 but no AI 30" \
  "$p/Selvane.plugin" --hri '(01)94912345678904(17)251231'
show "Rostiva: a bill-payment code with a wrong check digit" \
  "$p/Rostiva.plugin" '91500000000000000000000000000000000000000001'
show "Vandreth: UTF-8 text to framed Shift-JIS codes" \
  "$p/Vandreth.plugin" 'AB1' '\xe3\x81\x82\xef\xbd\xb1'
