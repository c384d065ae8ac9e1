#!/usr/bin/env bash
# Starts the program under Xvfb with a UDP address on its command line while a local sender sends
# a transport stream to that address: the address must be opened through the network input as a
# typed address would, the message bar must say "Open: udp://...", and the input must synchronise
# to the received packets. Only the loopback interface is used.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_retry.sh"
program=$1
work=$(mktemp -d /tmp/qv-openudp-XXXXXX)
trap 'kill "${sender:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config QUILLONVIEW_DATA_HOME=$work/data
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
fail() { echo "FAIL: $*" >&2; exit 1; }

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
for i in \$(seq 1 300); do
  if xwininfo -root -tree 2>/dev/null | grep -q '"Quillonview - No record file"'; then break; fi
  if ! kill -0 \$pid 2>/dev/null; then echo "program ended before its window showed" >> "$log"; wait \$pid; exit 90; fi
  sleep 0.1
done
for i in \$(seq 1 100); do
  if grep -q "Synchronized to stream" "$log"; then break; fi
  sleep 0.1
done
if [[ -n "${QV_SHOT:-}" ]]; then import -window root "${QV_SHOT:-}" || true; fi
kill -TERM \$pid
wait \$pid
INNER
chmod +x "$work/inner.sh"
rc=0
qv_xvfb_run "$log" "$work/inner.sh" || rc=$?
echo "--- program output"; cat "$log"
[[ $rc -eq 0 ]] || fail "the program did not exit 0 ($rc)"
grep -q "system: .* Open: $url$" "$log" || fail "no 'Open: $url' in the message bar"
grep -q "info: .*Synchronized to stream with 188-byte packets" "$log" || fail "the received packets were not synchronised"
echo "PASS"
