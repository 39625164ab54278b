# callgrind_annotate reads the profile of a Vandreth read: its total is the
# instructions scanhost counted for the calls, and its top functions carry
# the counts scanhost's own table gives.
. "$(dirname "$0")/lib.sh"
export LC_ALL=C
prof=$work/vandreth.callgrind
"$scanhost" scan "$plugins/Vandreth.plugin" --profile "$prof" 'ab日本語12' >"$work/scan.out" 2>"$work/scan.err" ||
    fail "profile run"
callgrind_annotate --threshold=100 "$prof" >"$work/annotate.log" 2>&1 || fail "callgrind_annotate"

# Every call's instructions as the scan reports them.
calls=$(sed -n 's/.*(instructions \([0-9]*\)[,)].*/\1/p; s/^  instructions  *\([0-9]*\) .*/\1/p' "$work/scan.out" |
    awk '{s += $1} END {print s}')
total=$(sed -n 's/^\([0-9,]*\) .*PROGRAM TOTALS/\1/p' "$work/annotate.log" | tr -d ,)
[ -n "$total" ] && [ "$total" = "$calls" ] || fail "program total $total, calls $calls"
expect_in "$work/scan.err" "^scanhost: profile: $calls instructions" "scanhost's total"

# callgrind_annotate lists a function once per source file its lines come
# from (inlined headers): summed, they are scanhost's exclusive count.
awk '/file:function/ {on = 1; next}
     on && /^ *[0-9,]+ / {n = $1; gsub(",", "", n); f = $0; sub(/^[^:]*:/, "", f); sum[f] += n}
     END {for (f in sum) print sum[f], f}' "$work/annotate.log" >"$work/annotated"
top=$(sed -n 's/^scanhost: profile: *\([0-9]*\) *[0-9]* *[0-9]*  \(.*\)$/\1 \2/p' "$work/scan.err" | head -n 5)
[ "$(echo "$top" | wc -l)" = 5 ] || fail "scanhost's table: $top"
while read -r count name; do
    grep -qxF -- "$count $name" "$work/annotated" || fail "callgrind_annotate has not '$count $name'"
done <<<"$top"
# With the debug object the costs sit on source lines of the converter.
expect_in "$prof" '^fl=\([0-9]+\) .*/sjis/vandreth.cpp$' "per-line costs"
expect_in "$work/annotate.log" 'vandreth.cpp:QuarloPluginDataEdit' "the entry by its source file"
