# Clients that break the protocol never end the host: malformed packets,
# random bytes, a packet that never ends, a second client, a dropped
# connection. The scan then runs on to the same result as without a client.
. "$(dirname "$0")/lib.sh"
export LC_ALL=C

packet() {  # the framed packet with its checksum
    local body=$1 sum=0 i c
    for ((i = 0; i < ${#body}; i++)); do
        printf -v c '%d' "'${body:i:1}"
        sum=$(((sum + c) % 256))
    done
    printf '$%s#%02x' "$body" "$sum"
}

"$scanhost" scan "$plugins/Vandreth.plugin" 'ab日' >"$work/plain.out"
expected=$(grep '^  result' "$work/plain.out")

# 1: bad packets, then a good one is still answered, then the line drops.
start_scan bad "$plugins/Vandreth.plugin" 'ab日'
exec 3<>"/dev/tcp/127.0.0.1/$port" || fail "cannot connect"
{
    printf '+++---'
    printf '$qSupported#00'                      # wrong checksum
    printf '$#00'                                # empty packet
    packet 'm zz,yy'
    packet 'mffffffff,ffffffff'
    packet 'M10000,4:zz'
    packet 'M10000,9999:00'
    packet 'G00'
    packet 'P99=zz'
    packet 'p1000'
    packet 'Z0,'
    packet 'Z9,1,4'
    packet 'qXfer:features:read:nope:0,10'
    packet 'qXfer:features:read:target.xml:zz'
    packet 'vCont;x'
    head -c 3000 /dev/urandom
    printf '$'
    head -c 40000 /dev/zero | tr '\0' 'A'
    printf '#00'
    packet 'g'
} >&3
# The answer to g: 17 registers, r15 at the first instruction of init_plugin.
reply=
for _ in $(seq 50); do
    chunk=
    IFS= read -r -t 0.2 -d '#' chunk <&3 && reply+="$chunk#"
    [[ $reply =~ \$([0-9a-f]{136})# ]] && break
done
[[ $reply =~ \$([0-9a-f]{136})# ]] || fail "no register answer after the bad packets"
# A second client is refused while the first is connected.
if (exec 4<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    fail "a second client was let in"
fi
exec 3>&-
wait_scan
[ "$scan_status" = 0 ] || fail "bad: scan status $scan_status"
[ "$(grep '^  result' "$work/bad.out")" = "$expected" ] || fail "bad: the read changed"
expect_in "$work/bad.err" 'the debugger left; the scan runs on' "bad: the drop is told"

# 2: a client that connects and leaves at once.
start_scan gone "$plugins/Vandreth.plugin" 'ab日'
exec 3<>"/dev/tcp/127.0.0.1/$port" || fail "cannot connect"
exec 3>&-
wait_scan
[ "$scan_status" = 0 ] || fail "gone: scan status $scan_status"
[ "$(grep '^  result' "$work/gone.out")" = "$expected" ] || fail "gone: the read changed"
