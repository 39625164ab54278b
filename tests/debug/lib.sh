# Shared by the command-line tests: arguments, a work directory, a scan
# under --gdb in the background, gdb-multiarch in batch mode.
# Usage of every test: TEST.sh SCANHOST PLUGIN_DIR DEBUG_DIR MINI_G_PLUGIN
set -u
scanhost=$1 plugins=$2 debug_objects=$3 mini_g=$4
work=$(mktemp -d)
trap 'kill_scan; rm -rf "$work"' EXIT
scan_pid=

fail() {
    echo "FAIL: $*" >&2
    for f in "$work"/*.out "$work"/*.err "$work"/*.log; do
        [ -f "$f" ] && { echo "---- $f" >&2; tail -n 40 "$f" >&2; }
    done
    exit 1
}
expect_in() {  # FILE PATTERN (extended regex) WHAT
    grep -Eq -- "$2" "$1" || fail "$3: no '$2' in $1"
}

kill_scan() {
    [ -n "$scan_pid" ] && kill "$scan_pid" 2>/dev/null
    scan_pid=
}

# start_scan NAME ARGS...: scanhost scan ARGS --gdb 0 in the background;
# sets port and add_symbol_file (the command it prints) once it listens.
start_scan() {
    local name=$1
    shift
    "$scanhost" scan "$@" --gdb 0 >"$work/$name.out" 2>"$work/$name.err" &
    scan_pid=$!
    for _ in $(seq 100); do
        port=$(sed -n 's/^scanhost: gdb: waiting on 127.0.0.1:\([0-9]*\)$/\1/p' "$work/$name.err")
        add_symbol_file=$(sed -n 's/^scanhost: gdb: \(add-symbol-file .*\)$/\1/p' "$work/$name.err")
        [ -n "$port" ] && [ -n "$add_symbol_file" ] && break
        sleep 0.1
    done
    [ -n "$port" ] || fail "$name: scanhost does not listen"
}

# wait_scan: the scan's exit status in $scan_status.
wait_scan() {
    scan_status=0
    wait "$scan_pid" || scan_status=$?
    scan_pid=
}

# run_gdb NAME: gdb-multiarch, as it comes, connects and runs $work/NAME.gdb;
# the symbols come from the stub.
run_gdb() {
    { printf 'set pagination off\nset confirm off\ntarget remote 127.0.0.1:%s\n' "$port"
      cat "$work/$1.gdb"; } >"$work/$1.cmds"
    timeout 60 gdb-multiarch -batch -nx -x "$work/$1.cmds" >"$work/$1.log" 2>&1 || true
}
