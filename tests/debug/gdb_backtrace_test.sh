# A backtrace from deep inside the GS1 checker: the debug objects' frame
# information leads through every caller to the entry, and the stub's
# executable ends the chain at scanhost's return address, without the
# "corrupt stack?" of a frame that unwinds to itself.
. "$(dirname "$0")/lib.sh"
start_scan backtrace "$plugins/Orvinda.plugin" --hri '(01)04912345678904(10)ABC'
printf 'break check_data_num\ncontinue\nbt\nfinish\ndelete\ncontinue\n' >"$work/backtrace.gdb"
run_gdb backtrace
wait_scan
log=$work/backtrace.log
# The frames, innermost first, each on its own line of the backtrace.
frames=$(sed -e 's/(anonymous namespace):://' -n -e 's/^#[0-9][0-9]* *\(0x[0-9a-f]* in \)\{0,1\}\([^ ]*\) (.*/\2/p' "$log" | tr '\n' ' ')
[ "$frames" = "check_data_num take_digits check_fix_data check_ai_data check_byte_format Check_GS1_Format QuarloPluginDataEdit scanhost " ] ||
    fail "backtrace frames: $frames"
expect_in "$log" '^#7 +0x0f000000 in scanhost \(\)$' "the chain ends at the host's return address"
grep -Eq 'corrupt stack|Backtrace stopped' "$log" && fail "the backtrace does not end cleanly"
expect_in "$log" '^\(anonymous namespace\)::take_digits \(.*validation.cpp:[0-9]+' "finish: back in the caller"
expect_in "$log" '^Value returned is \$1 = 0' "finish: the value check_data_num returned"
expect_in "$log" 'exited normally' "the scan's end"
[ "$scan_status" = 0 ] || fail "scan status $scan_status"
