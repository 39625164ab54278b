# A guest fault stops gdb with SIGSEGV at the faulting instruction, a budget
# stop with SIGXCPU; continuing ends the call as without gdb, and the scan's
# status reaches gdb as the exit code.
. "$(dirname "$0")/lib.sh"

# session NAME SIGNAL ARGS...: continue to the stop, look at it, continue to the end.
session() {
    local name=$1 signal=$2
    shift 2
    start_scan "$name" "$mini_g" "$@"
    printf 'continue\ninfo registers pc\nx/i $pc\ncontinue\n' >"$work/$name.gdb"
    run_gdb "$name"
    wait_scan
    local log=$work/$name.log
    expect_in "$log" "Program received signal $signal" "$name: the stop's signal"
    expect_in "$log" 'exited with code 01' "$name: the scan's status"
    [ "$scan_status" = 1 ] || fail "$name: scan status $scan_status"
    # The pc gdb shows is the one in scanhost's report of the stop.
    local pc
    pc=$(sed -n 's/^pc  *0x\([0-9a-f]*\) .*/\1/p' "$log")
    [ -n "$pc" ] || fail "$name: no pc"
    expect_in "$work/$name.out" "stopped +.* at pc 0x0*$pc " "$name: gdb's pc is the stop's pc"
}

session fault SIGSEGV --code-id S x
expect_in "$work/fault.log" 'data_edit .*mini_plugin.c:[0-9]+' "fault: the source line"
expect_in "$work/fault.log" '=> 0x[0-9a-f]+ <data_edit\+[0-9]+>:[[:space:]]+str' "fault: the faulting store"
expect_in "$work/fault.out" 'memory fault: write to unmapped 0x0badf00c' "fault: scanhost's report"
session budget SIGXCPU --code-id L --budget 20000 x
expect_in "$work/budget.out" 'instruction budget of 20000 exhausted' "budget: scanhost's report"

# On the wire: an interrupt (0x03) stops a running loop with SIGINT, and k
# ends scanhost.
start_scan interrupt "$mini_g" --code-id L x
exec 3<>"/dev/tcp/127.0.0.1/$port" || fail "interrupt: cannot connect"
reply=
await() {  # a packet matching $1 arrives
    for _ in $(seq 100); do
        chunk=
        IFS= read -r -t 0.1 -d '#' chunk <&3 && reply+="$chunk#"
        [[ $reply =~ $1 ]] && return 0
    done
    fail "interrupt: no '$1' in '$reply'"
}
printf '$?#3f' >&3
await '\$S05#'
printf '$c#63' >&3
sleep 0.3
printf '\x03' >&3
await '\$S02#'
printf '$k#6b' >&3
wait_scan
exec 3>&-
[ "$scan_status" = 1 ] || fail "interrupt: scan status $scan_status after kill"
expect_in "$work/interrupt.err" 'killed by the debugger' "interrupt: the kill is told"
