#!/usr/bin/env bash
# Starts the program under Xvfb with a UDP address on its command line while a local sender sends
# a transport stream to that address: the address must be opened through the network input as a
# typed address would, the message bar must say "Open: udp://...", and the input must synchronise
# to the received packets. Only the loopback interface is used.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_retry.sh"
program=$1
qv_window_test_setup openudp
trap 'kill "${sender:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT

port=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
url="udp://127.0.0.1:$port"

# Seven packets per datagram on PID 0x100, about 2 Mbit/s, for at most 60 s.
python3 - "$port" > /dev/null 2>&1 <<'PY' &
import socket, sys, time
port = int(sys.argv[1])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
cc = 0
end = time.time() + 60
while time.time() < end:
    d = b''
    for _ in range(7):
        d += bytes([0x47, 0x01, 0x00, 0x10 | cc]) + bytes(184)
        cc = (cc + 1) & 15
    s.sendto(d, ("127.0.0.1", port))
    time.sleep(0.005)
PY
sender=$!

log=$work/run.log
cat > "$work/inner.sh" <<INNER
#!/usr/bin/env bash
cd "$work"
"$program" -debug "$url" > "$log" 2>&1 &
pid=\$!
source "$qv_lib"
qv_wait_window \$pid "$log" '"Quillonview - No record file"'
qv_wait_line "$log" "Synchronized to stream" 100 || true
if [[ -n "${QV_SHOT:-}" ]]; then import -window root "${QV_SHOT:-}" || true; fi
kill -TERM \$pid
wait \$pid
INNER
chmod +x "$work/inner.sh"
qv_run_window_script "$log" "$work/inner.sh"
grep -q "system: .* Open: $url$" "$log" || fail "no 'Open: $url' in the message bar"
grep -q "info: .*Synchronized to stream with 188-byte packets" "$log" || fail "the received packets were not synchronised"
echo "PASS"
