#!/bin/bash
# make coverage: the whole suite with line coverage of the ARM objects, the
# HTML report in build/coverage/ and the line coverage of host/, gs1/ and
# sjis/ as run inside the objects. Every machine of the suite (in the test
# binaries and in the scanhost runs they start) adds to one tracefile.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$root/build/coverage
rm -rf "$out"
mkdir -p "$out"
all=$out/all.info
status=0
(cd "$root/build/native" &&
    SCANHOST_COVERAGE=$all SCANHOST_DEBUG_OBJECTS=$root/build/plugins-debug ctest -j "${JOBS:-4}" --output-on-failure) ||
    status=$?
[ -s "$all" ] || { echo "coverage: no tracefile was written" >&2; exit 1; }
lcov_quiet() { lcov --quiet --ignore-errors unused,empty "$@"; }
lcov_quiet --extract "$all" "$root/host/*" "$root/gs1/*" "$root/sjis/*" -o "$out/plugins.info"
genhtml --quiet --title "ARM objects under the suite" -o "$out" "$out/plugins.info" >/dev/null
echo "line coverage of the ARM objects under the suite (report: build/coverage/index.html)"
for dir in host gs1 sjis; do
    lcov_quiet --extract "$all" "$root/$dir/*" -o "$out/$dir.info"
    lcov --summary "$out/$dir.info" 2>&1 | sed -n "s|^ *lines\.*: |  $dir/  |p"
done
exit $status
