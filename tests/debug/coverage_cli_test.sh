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

# genhtml renders the tracefile as the README prints it: every source it names is on this machine.
genhtml "$info" -o "$work/html" >"$work/genhtml.log" 2>&1 || fail "genhtml"
missing=$(sed -n 's/^SF://p' "$info" | while read -r f; do [ -r "$f" ] || echo "$f"; done)
[ -z "$missing" ] || fail "sources not on this machine: $missing"

# Runs side by side add up: the tracefile is replaced by a rename, not lost to it.
for run in 1 2 3 4; do
    "$scanhost" scan "$plugins/Vandreth.plugin" --coverage "$work/side.info" 'ab' 'x' >/dev/null 2>&1 &
done
wait
[ "$(count "$work/side.info")" = 8 ] || fail "side by side: $(count "$work/side.info") for line $line"

# --coverage adds to a tracefile and to nothing else: an object is refused before the run and left as it was.
cp "$plugins/Vandreth.plugin" "$work/object"
status=0
"$scanhost" scan "$plugins/Vandreth.plugin" --coverage "$work/object" x \
    >"$work/object.out" 2>"$work/object.err" || status=$?
[ "$status" = 2 ] || fail "an object as the tracefile: status $status"
cmp -s "$work/object" "$plugins/Vandreth.plugin" || fail "the object was changed"
expect_in "$work/object.err" "^scanhost: coverage: $work/object is not an lcov tracefile" \
    "an object as the tracefile: the reason"
[ ! -s "$work/object.out" ] || fail "an object as the tracefile: the plugin ran"

# A tracefile that cannot be written whole (1 KiB of room) stays as it was, with no temporary beside it.
mkdir "$work/full"
cp "$work/after2.info" "$work/full/run.info"
status=0
(unset SCANHOST_COVERAGE; trap '' XFSZ; ulimit -f 1
    exec "$scanhost" scan "$plugins/Vandreth.plugin" --coverage "$work/full/run.info" x) >/dev/null 2>"$work/full.err" ||
    status=$?
[ "$status" = 2 ] || fail "full: status $status"
expect_in "$work/full.err" "^scanhost: writing $work/full/run.info: File too large$" "full: the reason"
cmp -s "$work/full/run.info" "$work/after2.info" || fail "full: the tracefile changed"
[ "$(ls -A "$work/full")" = run.info ] || fail "full: left $(ls -A "$work/full")"
