#!/usr/bin/env bash
# scanhost's rooms keep their shape: sources live in rooms, includes between
# rooms run one way, only cli/ prints or exits, and only engines/ sees an
# engine's own headers.
set -uo pipefail
src=${1:?usage: layout_test.sh SCANHOST_SRC}
status=0
fail() { echo "layout: $*" >&2; status=1; }

# The rooms each room may include, besides itself.
declare -A may=(
  [common]=""
  [loader]="common"
  [engines]="common"
  [plugins]="loader common"
  [machine]="engines loader plugins common"
  [debug]="machine engines loader common"
  [images]="plugins common"
  [gs1rules]="common"
  [session]="machine engines loader plugins gs1rules common"
  [cli]="session images debug machine engines loader plugins gs1rules common"
)

for f in "$src"/*; do
  [ -d "$f" ] || fail "$(basename "$f") lies outside every room"
done
for dir in "$src"/*/; do
  room=$(basename "$dir")
  [ -n "${may[$room]+x}" ] || { fail "$room/ is no known room"; continue; }
  while IFS=: read -r file line text; do
    target=$(sed -n 's/.*#include "\([a-z_0-9]*\)\/.*/\1/p' <<<"$text")
    [ -z "$target" ] || [ "$target" = "$room" ] && continue
    [[ " ${may[$room]} " == *" $target "* ]] || fail "${file#$src/}:$line: $room/ includes $target/"
  done < <(grep -Hn '^#include "' "$dir"*)
  if [ "$room" != cli ]; then
    while read -r hit; do fail "${hit#$src/}: prints or exits outside cli/"; done < <(
      grep -HnE 'std::cout|std::cerr|(^|[^a-z_])f?printf\(|fputs\(|(^|[^_a-z])exit\(|abort\(' "$dir"* | grep -v snprintf)
  fi
  if [ "$room" != engines ]; then
    while read -r hit; do fail "${hit#$src/}: an engine's header"; done < <(grep -HnE '#include <(unicorn|dynarmic)/' "$dir"*)
  fi
done
exit $status
