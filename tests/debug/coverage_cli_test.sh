# --coverage writes an lcov tracefile that lcov reads, adds to it on every
# run, and refuses an object without a line table.
. "$(dirname "$0")/lib.sh"
info=$work/run.info
for run in 1 2; do
    "$scanhost" scan "$plugins/Vandreth.plugin" --coverage "$info" 'ab日' 'x' >"$work/run$run.out" 2>&1 ||
        fail "coverage run $run"
    cp "$info" "$work/after$run.info"
done
lcov --summary "$info" >"$work/summary.log" 2>&1 || fail "lcov --summary"
expect_in "$work/summary.log" 'lines\.+: [0-9.]+% \([0-9]+ of [0-9]+ lines\)' "line summary"

# A line of the entry ran once per read: two reads a run, two runs.
src=$(cd "$(dirname "$0")/../.." && pwd)/sjis/vandreth.cpp
line=$(grep -n 'g_Charctor_Size = record->char_size;' "$src" | cut -d: -f1)
count() { awk -v f="SF:$src" -v l="DA:$line," '$0 == f {on = 1} on && index($0, l) == 1 {split($0, a, ","); print a[2]; exit}' "$1"; }
[ "$(count "$work/after1.info")" = 2 ] || fail "first run: $(count "$work/after1.info") for line $line"
[ "$(count "$work/after2.info")" = 4 ] || fail "second run: $(count "$work/after2.info") for line $line"

# The stripped object without its twin: a clear refusal, no tracefile.
cp "$plugins/Vandreth.plugin" "$work/Vandreth.plugin"
status=0
"$scanhost" scan "$work/Vandreth.plugin" --coverage "$work/none.info" x >"$work/none.out" 2>"$work/none.err" || status=$?
[ "$status" = 2 ] || fail "stripped object: status $status"
expect_in "$work/none.err" 'coverage needs source lines: .*carries no line table' "stripped object: the reason"
[ ! -e "$work/none.info" ] || fail "a tracefile for a stripped object"

# check takes the tools too, with one worker: each read of the file runs the line once.
printf 'ab\nx\ny\n' >"$work/reads.txt"
"$scanhost" check "$plugins/Vandreth.plugin" -j 4 --coverage "$work/check.info" "$work/reads.txt" \
    >"$work/check.out" 2>"$work/check.err" || fail "check with coverage"
expect_in "$work/check.err" 'the debugging tools run the reads with one worker' "check: one worker"
[ "$(count "$work/check.info")" = 3 ] || fail "check: $(count "$work/check.info") for line $line"
