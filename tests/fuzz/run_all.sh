#!/usr/bin/env bash
# Runs every fuzz target of a fuzz tree for SECONDS each, JOBS at a time:
#   run_all.sh FUZZ_TREE SECONDS JOBS
# Corpora, findings and logs go to FUZZ_TREE/runs/<target>; a line per
# target sums up executions, coverage and findings.
set -euo pipefail
tree=$(cd "$1" && pwd) seconds=$2 jobs=$3
here=$(cd "$(dirname "$0")" && pwd)
runs=$tree/runs
mkdir -p "$runs"
set -a
source "$tree/tests/fuzz/seed_dirs.env"
set +a

run_one() {
    local fuzzer=$1 name=${1##*/fuzz_}
    local family=${name/#gs1_edit_*/gs1_edit}
    "$here/run.sh" "$fuzzer" "$family" "$runs/$name" "$seconds" > "$runs/$name.log" 2>&1 || true
}
export -f run_one
export here runs seconds
ls "$tree"/tests/fuzz/fuzz_* | xargs -P "$jobs" -I{} bash -c 'run_one {}'

status=0
for log in "$runs"/*.log; do
    name=$(basename "$log" .log)
    done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true)
    findings=$(find "$runs/$name/findings" -type f | wc -l)
    printf "%-20s %s  findings: %s\n" "$name" "${done_line:-(no DONE line: see $log)}" "$findings"
    [[ $findings -eq 0 && -n $done_line ]] || status=1
done
exit $status
