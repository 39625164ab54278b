#!/usr/bin/env bash
# `make bench`: scanhost's figures in one run, as tables with ratios.
#
#   bench/run_all.sh TOOLS_DIR SCANHOST PLUGIN_DIR [BENCH...]
#
#   TOOLS_DIR   holds spawn_stats and hello (bench/tools/)
#   SCANHOST    the scanhost executable
#   PLUGIN_DIR  the built plugin objects
#   BENCH...    the bench executables, each run after the tables under its
#               own heading (instructions per read, host share, mallocs...)
#
# The command's figures come from whole runs of scanhost, timed by
# spawn_stats (wall time, and peak memory from the kernel's accounting of the
# child). Every figure is from this run on this machine; on a busy machine
# compare the ratios, which are taken between runs made side by side.
# BENCH_READS (default 300000) and BENCH_ROUNDS (default 200) shrink the run;
# the report is also written to BENCH_REPORT (default TOOLS_DIR/../report.txt).
set -euo pipefail
tools=${1:?usage: run_all.sh TOOLS_DIR SCANHOST PLUGIN_DIR [BENCH...]}
scanhost=${2:?usage: run_all.sh TOOLS_DIR SCANHOST PLUGIN_DIR [BENCH...]}
plugins=${3:?usage: run_all.sh TOOLS_DIR SCANHOST PLUGIN_DIR [BENCH...]}
shift 3
benches=("$@")

reads=${BENCH_READS:-300000}
rounds=${BENCH_ROUNDS:-200}
cores=$(nproc)
gs1=$plugins/Umbrisa.plugin
sjis=$plugins/Vandreth.plugin
for f in "$tools/spawn_stats" "$tools/hello" "$scanhost" "$gs1" "$sjis"; do
  [ -e "$f" ] || { echo "run_all: $f is missing (make build)" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/scanhost-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
report=${BENCH_REPORT:-$(dirname "$tools")/report.txt}
exec > >(tee "$report")
tee_pid=$!

# Reads in the escape form: GS1 element strings, one in four failing (a
# letter in AI 30), and Japanese text with ASCII for Vandreth.
gs1_reads() {
  awk -v n="$1" 'BEGIN { for (i = 0; i < n; i++)
    if (i % 4 == 3) printf "30AB%d\n", i; else printf "010491234567890417250101" "10LOT%d\n", i }' >"$2"
}
sjis_reads() {
  awk -v n="$1" 'BEGIN { for (i = 0; i < n; i++)
    printf "\\xe6\\x97\\xa5\\xe6\\x9c\\xac\\xe8\\xaa\\x9e ABC %d\n", i }' >"$2"
}

# stats RUNS CMD... [-- CMD...]: one line per command, "MEDIAN_MS MIN_MS RSS_KB EXIT".
stats() { "$tools/spawn_stats" "$@"; }
# A check's exit status is 0 or 1 (reads that did not pass); more is a fault.
check_exit() {
  [ "$1" -le 1 ] || { echo "run_all: scanhost exited $1: ${*:2}" >&2; exit 1; }
}
heading() { printf '\n== %s ==\n' "$1"; }
calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }
# met CONDITION [NAME=VALUE...]: "met" or "NOT MET", for a target column.
met() {
  local condition=$1 vars=()
  shift
  for v in "$@"; do vars+=(-v "$v"); done
  awk "${vars[@]}" "BEGIN { print ($condition) ? \"met\" : \"NOT MET\" }"
}

echo "scanhost benchmarks: $(date -u '+%Y-%m-%d %H:%M UTC'), $cores cores, $(uname -r)"
echo "scanhost: $scanhost"
echo "linked: $(readelf -d "$scanhost" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')"

# ---- start-up -------------------------------------------------------------------
heading "Start-up: median of $rounds runs each, run in turn with a C++ hello world"
one_read=010491234567890417250101
mapfile -t lines < <(stats "$rounds" "$tools/hello" -- "$scanhost" --version -- "$scanhost" scan "$gs1" "$one_read")
read -r hello_ms hello_min hello_kb _ <<<"${lines[0]}"
printf '%-28s %9s %9s %9s %10s   %s\n' command "median ms" "min ms" "x hello" "peak MB" target
row() {  # label line target [condition on x and mb]
  local ms min kb code x mb verdict=""
  read -r ms min kb code <<<"$2"
  check_exit "$code" "$1"
  x=$(calc "$ms / $hello_ms")
  mb=$(calc "$kb / 1024")
  [ -z "${4:-}" ] || verdict=": $(met "$4" x="$x" mb="$mb")"
  printf '%-28s %9.2f %9.2f %8.1fx %10.1f   %s\n' "$1" "$ms" "$min" "$x" "$mb" "$3$verdict"
}
row "hello world (C++)" "${lines[0]}" ""
row "scanhost --version" "${lines[1]}" "<= 3x hello" "x <= 3"
row "scanhost scan, one read" "${lines[2]}" "<= 6x hello, < 30 MB" "x <= 6 && mb < 30"

# ---- engines ----------------------------------------------------------------------
heading "Engines: scanhost check of 40,000 GS1 reads (Umbrisa, -j1), the whole command"
gs1_reads 40000 "$work/engine.txt"
mapfile -t lines < <(stats 1 "$scanhost" check "$gs1" "$work/engine.txt" -- \
  "$scanhost" check --engine unicorn "$gs1" "$work/engine.txt")
read -r dyn_ms _ _ dyn_code <<<"${lines[0]}"
read -r uc_ms _ _ uc_code <<<"${lines[1]}"
check_exit "$dyn_code" check dynarmic
check_exit "$uc_code" check unicorn
printf '%-10s %10s %12s\n' engine seconds reads/s
printf '%-10s %10.2f %12.0f\n' dynarmic "$(calc "$dyn_ms / 1000")" "$(calc "40000000 / $dyn_ms")"
printf '%-10s %10.2f %12.0f\n' unicorn "$(calc "$uc_ms / 1000")" "$(calc "40000000 / $uc_ms")"
ratio=$(calc "$uc_ms / $dyn_ms")
printf 'dynarmic / unicorn: %.1fx   (target >= 25x: %s)\n' "$ratio" "$(met "$ratio >= 25")"

# ---- throughput -------------------------------------------------------------------
jobs_list=()
for j in 1 2 4 8 14; do [ "$j" -le "$cores" ] && jobs_list+=("$j"); done
heading "Throughput: scanhost check of $reads reads, reads/s at -j1 and the speed-up over it (one run each)"
gs1_reads "$reads" "$work/gs1.txt"
sjis_reads "$reads" "$work/sjis.txt"
printf '%-9s %-6s %11s' plugin format "-j1 reads/s"
for j in "${jobs_list[@]:1}"; do printf ' %7s' "-j$j"; done
printf '   %s\n' "-j14 >= 10x"
for plugin in Umbrisa Vandreth; do
  input=$work/gs1.txt
  [ "$plugin" = Vandreth ] && input=$work/sjis.txt
  for format in text csv jsonl; do
    cmds=()
    for j in "${jobs_list[@]}"; do
      [ ${#cmds[@]} -eq 0 ] || cmds+=(--)
      cmds+=("$scanhost" check -j "$j" --format "$format" "$plugins/$plugin.plugin" "$input")
    done
    mapfile -t lines < <(stats 1 "${cmds[@]}")
    read -r one_ms _ _ code <<<"${lines[0]}"
    check_exit "$code" check "$plugin" "$format" -j1
    printf '%-9s %-6s %11.0f' "$plugin" "$format" "$(calc "$reads * 1000 / $one_ms")"
    speedup=0
    for line in "${lines[@]:1}"; do
      read -r ms _ _ code <<<"$line"
      check_exit "$code" check "$plugin" "$format"
      speedup=$(calc "$one_ms / $ms")
      printf ' %6.1fx' "$speedup"
    done
    if [ "$cores" -ge 14 ]; then printf '   %s\n' "$(met "$speedup >= 10")"; else printf '   (fewer than 14 cores)\n'; fi
  done
done

# ---- memory -----------------------------------------------------------------------
heading "Peak memory: scanhost check of GS1 reads (Umbrisa, text), resident MB"
gs1_reads 10000 "$work/10k.txt"
gs1_reads 1000000 "$work/1m.txt"
printf '%-6s %10s %10s %8s   %s\n' jobs "10k reads" "1M reads" ratio target
for j in 1 14; do
  [ "$j" -le "$cores" ] || continue
  mapfile -t lines < <(stats 1 "$scanhost" check -j "$j" "$gs1" "$work/10k.txt" -- "$scanhost" check -j "$j" "$gs1" "$work/1m.txt")
  read -r _ _ small_kb code <<<"${lines[0]}"
  check_exit "$code" check 10k
  read -r _ _ large_kb code <<<"${lines[1]}"
  check_exit "$code" check 1M
  ratio=$(calc "$large_kb / $small_kb")
  printf '%-6s %10.1f %10.1f %7.2fx   %s\n' "-j$j" "$(calc "$small_kb / 1024")" "$(calc "$large_kb / 1024")" \
    "$ratio" "<= 1.1x: $(met "$ratio <= 1.1")"
done
rm -f "$work"/*.txt

# ---- the bench executables --------------------------------------------------------
# Instructions per read of each plugin (scanhost_load), the engines per
# plugin, the plugins' own instruction counts, the host's share of a read and
# mallocs per read, from whichever benches this tree builds.
failed=0
for b in "${benches[@]}"; do
  heading "$(basename "$b")"
  status=0
  "$b" || status=$?
  [ "$status" -eq 0 ] || { echo "($(basename "$b") exited with status $status)"; failed=1; }
done
printf '\nreport: %s\n' "$report"
exec >&-
wait "$tee_pid"
exit $failed
