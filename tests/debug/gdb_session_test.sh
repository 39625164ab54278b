# gdb-multiarch debugs a Vandreth read: it connects long after the stub began
# to wait, finds the debug object's symbols and source lines by itself, stops
# on the entry, reads the record through r0, steps, stops on a line of the
# converter and sees the scan's end.
. "$(dirname "$0")/lib.sh"
start_scan session "$plugins/Vandreth.plugin" 'ab日'
case "$add_symbol_file" in
"add-symbol-file $debug_objects/Vandreth.plugin -s .text 0x00010000 -s .rodata 0x"*) ;;
*) fail "printed command: $add_symbol_file" ;;
esac
source=$(dirname "$0")/../../sjis/vandreth.cpp
line=$(grep -n 'len = SearchChangeSet(c, code);' "$source" | cut -d: -f1)
entry=$(grep -n '^int QuarloPluginDataEdit(' "$source" | cut -d: -f1)
cat >"$work/session.gdb" <<GDB
break QuarloPluginDataEdit
continue
list vandreth.cpp:$entry,+1
info registers r0
x/5wx \$r0
p *(ScanDataRecord *)\$r0
stepi
stepi
stepi
info registers pc
break vandreth.cpp:$line
continue
info registers pc
p/x c
delete
continue
GDB
sleep 5  # the stub has waited a while: GDB's first packets are answered at once all the same
run_gdb session
wait_scan
log=$work/session.log
expect_in "$log" 'Breakpoint 1, QuarloPluginDataEdit \(record=0x10000000\) at .*/(sjis/vandreth.cpp|host/console.h):[0-9]+' "entry breakpoint"
expect_in "$log" "^$entry[[:space:]]+int QuarloPluginDataEdit\\(ScanDataRecord \\*record\\) \\{" "the entry's source lines"
expect_in "$log" '^r0 +0x10000000 ' "r0 holds the record"
expect_in "$log" '^0x10000000:[[:space:]]+0x00000000[[:space:]]+0x1[0-9a-f]{7}[[:space:]]+0x00000005[[:space:]]+0x00000001' "record words"
expect_in "$log" 'data = 0x1[0-9a-f]{7} "ab日", char_count = 5, char_size = 1, code_id = 73' "record as a struct"
expect_in "$log" "^Breakpoint 2, .* at .*/sjis/vandreth.cpp:$line" "line breakpoint"
expect_in "$log" '^\$2 = 0x61' "a local at the line breakpoint"
expect_in "$log" 'exited normally' "the scan's end"
[ "$(grep -c '^pc ' "$log")" = 2 ] || fail "two pc readings"
[ "$scan_status" = 0 ] || fail "scan status $scan_status"
"$scanhost" scan "$plugins/Vandreth.plugin" 'ab日' >"$work/plain.out"
[ "$(grep '^  result' "$work/session.out")" = "$(grep '^  result' "$work/plain.out")" ] ||
    fail "the read converts as without gdb"

# A write watchpoint stops after the store that changed the global. The
# add-symbol-file command scanhost prints is typed first, as by a user who
# loads the symbols by hand.
start_scan watch "$plugins/Vandreth.plugin" --char-size 2 'ab'
printf '%s\nwatch g_Charctor_Size\ncontinue\np g_Charctor_Size\ndelete\ncontinue\n' "$add_symbol_file" >"$work/watch.gdb"
run_gdb watch
wait_scan
expect_in "$work/watch.log" 'add symbol table from file ".*/Vandreth.plugin" at' "watch: the typed add-symbol-file"
expect_in "$work/watch.log" 'New value = 2' "watch: the new value"
expect_in "$work/watch.log" '^QuarloPluginDataEdit \(record=0x10000000\) at .*/sjis/vandreth.cpp:[0-9]+' "watch: where it stopped"
expect_in "$work/watch.log" 'exited normally' "watch: the scan's end"
