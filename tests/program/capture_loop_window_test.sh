#!/usr/bin/env bash
# Starts the program under Xvfb with a capture of a real file (test-026 in UDP datagrams of seven
# packets to 239.1.1.1:1234, time-stamped at the file's rate: 1.1 s a pass) and lets it replay
# several passes: the capture starting over is the replay's doing, so at exit the TR 101 290 rows
# count the continuity errors and the un-signalled PCR discontinuities of one pass of the file, as
# qv-tsdump reads it (none); the PCR accuracy errors the file has of its own in every pass show that
# the passes were analysed. FORMAT is pcap or pcapng. The screenshot is left in QV_SHOT when set.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_retry.sh"
program=$1
tsdump=$2
file=$3
format=$4
[[ -f "$file" ]] || { echo "SKIP: $file not found"; exit 0; }
qv_window_test_setup captureloop
shot=${QV_SHOT:-$work/shot.png}

# One pass, as the analysis dump reads it.
read -r rate cc disc accuracy < <(qv_one_pass_counts "$tsdump" "$file")
(( accuracy > 0 )) || fail "one pass of $file has no PCR accuracy error to count the passes by"
capture=$work/loop.$format
python3 - "$file" "$capture" "$format" "$rate" <<'PY'
import struct, sys
ts = open(sys.argv[1], 'rb').read()
ts = ts[:len(ts) // 188 * 188]
ng = sys.argv[3] == 'pcapng'
rate = int(sys.argv[4])
def ipv4(payload):
    udp = struct.pack('>HHHH', 40000, 1234, 8 + len(payload), 0) + payload
    head = struct.pack('>BBHHHBBH4s4s', 0x45, 0, 20 + len(udp), 0, 0, 16, 17, 0, bytes([10, 0, 0, 1]), bytes([239, 1, 1, 1]))
    s = sum(struct.unpack('>10H', head))
    s = (s & 0xFFFF) + (s >> 16); s = (s & 0xFFFF) + (s >> 16)
    return head[:10] + struct.pack('>H', ~s & 0xFFFF) + head[12:] + udp
def block(kind, body):
    body += b'\0' * (-len(body) % 4)
    return struct.pack('<II', kind, 12 + len(body)) + body + struct.pack('<I', 12 + len(body))
with open(sys.argv[2], 'wb') as f:
    if ng:
        f.write(block(0x0A0D0D0A, struct.pack('<IHHq', 0x1A2B3C4D, 1, 0, -1)))
        f.write(block(1, struct.pack('<HHI', 1, 0, 65535) + struct.pack('<HHB', 9, 1, 9) + b'\0\0\0' + struct.pack('<HH', 0, 0)))
    else:
        f.write(struct.pack('<IHHiIII', 0xA1B23C4D, 2, 4, 0, 0, 65535, 1))
    step = 7 * 188
    for at in range(0, len(ts), step):
        data = bytes([1, 0, 0x5e, 1, 1, 1, 2, 0, 0, 0, 0, 1]) + struct.pack('>H', 0x0800) + ipv4(ts[at:at + step])
        ns = 1000 * 10**9 + at * 8 * 10**9 // rate
        if ng:
            f.write(block(6, struct.pack('<IIIII', 0, ns >> 32, ns & 0xFFFFFFFF, len(data), len(data)) + data))
        else:
            f.write(struct.pack('<IIII', ns // 10**9, ns % 10**9, len(data), len(data)) + data)
PY
# Five passes at the file's rate.
play=$(python3 -c "import os; print(int(5 * os.path.getsize('$file') * 8 / $rate) + 1)")

log=$work/run.log
cat > "$work/inner.sh" <<INNER
#!/usr/bin/env bash
cd "$work"
"$program" -debug "$capture" > "$log" 2>&1 &
pid=\$!
source "$qv_lib"
qv_wait_window \$pid "$log" '"Quillonview - '
stop() { kill -TERM \$pid; wait \$pid; exit \$1; }
qv_wait_line "$log" "Synchronized to stream" 300 || stop 91
started=\$SECONDS
left=\$(( $play - (SECONDS - started) ))
(( left > 0 )) && sleep \$left
import -window root "$shot" || true
stop 0
INNER
chmod +x "$work/inner.sh"
qv_run_window_script "$log" "$work/inner.sh"
qv_loop_counts_match "$log" "$format replay" "$cc" "$disc" "$accuracy"
echo "PASS"
