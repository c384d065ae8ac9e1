#!/usr/bin/env bash
# Starts the program under Xvfb with a packet capture on its command line: the capture is opened
# through the file input, the input side finds its UDP flow, the flow is chosen for the replay, and
# the input must synchronise to the transport-stream packets it carries. The message bar must say
# "Open: <path>" (the program writes its message-bar lines to its error output with -debug).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_retry.sh"
program=$1
qv_window_test_setup capture

# 600 datagrams to 239.1.2.3:5000, 1 ms apart, each with 7 packets on PID 0x100; an ARP frame
# and datagrams of another group beside them.
python3 - "$work/in.pcap" <<'PY'
import struct, sys
def ipv4(dst, payload):
    udp = struct.pack('>HHHH', 40000, 5000, 8 + len(payload), 0) + payload
    head = struct.pack('>BBHHHBBH4s4s', 0x45, 0, 20 + len(udp), 0, 0, 16, 17, 0, bytes([10, 0, 0, 1]), bytes(dst))
    s = sum(struct.unpack('>10H', head))
    s = (s & 0xFFFF) + (s >> 16); s = (s & 0xFFFF) + (s >> 16)
    head = head[:10] + struct.pack('>H', ~s & 0xFFFF) + head[12:]
    return head + udp
def frame(eth_type, body):
    return bytes([1, 0, 0x5e, 1, 2, 3]) + bytes([2, 0, 0, 0, 0, 1]) + struct.pack('>H', eth_type) + body
with open(sys.argv[1], 'wb') as f:
    f.write(struct.pack('<IHHiIII', 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
    cc = 0
    for i in range(600):
        ts = b''
        for _ in range(7):
            ts += bytes([0x47, 0x01, 0x00, 0x10 | (cc & 15)]) + bytes(184)
            cc += 1
        frames = [frame(0x0800, ipv4([239, 1, 2, 3], ts))]
        if i % 50 == 0:
            frames.append(frame(0x0806, bytes(28)))
            frames.append(frame(0x0800, ipv4([239, 9, 9, 9], bytes([0x47, 0x1f, 0xff, 0x10]) + bytes(184))))
        for data in frames:
            f.write(struct.pack('<IIII', 1000 + i // 1000, (i % 1000) * 1000, len(data), len(data)) + data)
PY

log=$work/run.log
cat > "$work/inner.sh" <<INNER
#!/usr/bin/env bash
cd "$work"
"$program" -debug in.pcap > "$log" 2>&1 &
pid=\$!
source "$qv_lib"
qv_wait_window \$pid "$log" '"Quillonview - '
# The replay loops the capture; a loaded machine needs a while to synchronise (20 s at most).
qv_wait_line "$log" "Synchronized to stream" 200 || true
kill -TERM \$pid
wait \$pid
INNER
chmod +x "$work/inner.sh"
qv_run_window_script "$log" "$work/inner.sh"
grep -q "system: .* Open: $work/in.pcap$" "$log" || fail "no 'Open: $work/in.pcap' in the message bar"
grep -q "info: .*Synchronized to stream with 188-byte packets" "$log" || fail "the capture's flow was not replayed"
echo "PASS"
