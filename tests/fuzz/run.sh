#!/usr/bin/env bash
# One bounded libFuzzer run:  run.sh FUZZER FAMILY WORKDIR SECONDS [FLAGS...]
# New inputs go to WORKDIR/corpus, crashes and leaks to WORKDIR/findings.
# Seeds: tests/fuzz/corpus/FAMILY; for the loader also the built plugin
# objects ($QUARLO_PLUGIN_DIR) and the loader's fixtures ($QUARLO_FIXTURE_DIR),
# and so for verify, which takes any object too.
set -euo pipefail
fuzzer=$1 family=$2 work=$3 seconds=$4
shift 4
here=$(cd "$(dirname "$0")" && pwd)

mkdir -p "$work/corpus" "$work/findings"
seeds=()
[[ -d $here/corpus/$family ]] && seeds+=("$here/corpus/$family")
if [[ $family == loader || $family == verify ]]; then
    for dir in "${QUARLO_PLUGIN_DIR:-}" "${QUARLO_FIXTURE_DIR:-}"; do
        [[ -n $dir && -d $dir ]] && seeds+=("$dir")
    done
fi
dict=()
# One dictionary per family: gs1, vandreth, loader, emulated, image, jsonl, expectations.
dict_file=$here/${family%%_*}.dict
[[ $family == verify ]] && dict_file=$here/loader.dict
[[ -f $dict_file ]] && dict=(-dict="$dict_file")

# The emulated target's guest features keep finding something new, which
# holds libFuzzer's growing length limit at its start: allow long reads at once.
lengths=()
[[ $family == emulated ]] && lengths=(-len_control=0 -max_len=2048)

exec "$fuzzer" "$work/corpus" "${seeds[@]}" "${dict[@]}" "${lengths[@]}" \
    -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$work/findings/" "$@"
