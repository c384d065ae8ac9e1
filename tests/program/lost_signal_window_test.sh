#!/usr/bin/env bash
# Starts the program under Xvfb on a UDP (or RTP) address while a local sender sends a real stream
# to it over loopback at its rate, stops sending for three seconds, then sends again: the input is
# received, then lost, then received again as the operator sees it. The message bar says "Input
# signal detected", "Lost input signal" within a few seconds of the last datagram (the status bar
# then shows neither a good input nor a rate), and "Input signal detected" again once the stream is
# back (the status bar good again). The program's -debug message and status lines say what they
# show. SCHEME is udp or rtp; the screenshot of the lost input is left in QV_SHOT when set.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_retry.sh"
program=$1
stream=$2
scheme=$3
[[ -f "$stream" ]] || { echo "SKIP: $stream not found"; exit 0; }
qv_window_test_setup lostsignal
shot=${QV_SHOT:-$work/shot.png}

port=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
url="$scheme://127.0.0.1:$port"

log=$work/run.log
cat > "$work/inner.sh" <<INNER
#!/usr/bin/env bash
cd "$work"
"$program" -debug "$url" > "$log" 2>&1 &
pid=\$!
source "$qv_lib"
stop() { touch "$work/end"; kill -TERM \$pid; wait \$pid; exit \$1; }
qv_wait_window \$pid "$log" '"Quillonview - '
# The sender: seven packets a datagram (in RTP with a running sequence number for rtp) at 1.2
# Mbit/s, looping over the file, silent while the file "pause" exists, ended by "end".
python3 - "$stream" "$port" "$scheme" "$work" <<'PY' &
import os, socket, struct, sys, time
data = open(sys.argv[1], 'rb').read()
port, rtp, work = int(sys.argv[2]), sys.argv[3] == 'rtp', sys.argv[4]
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
step = 7 * 188
at = seq = sent = 0
start = time.monotonic()
while not os.path.exists(work + '/end'):
    if os.path.exists(work + '/pause'):
        time.sleep(0.05)
        start, sent = time.monotonic(), 0
        continue
    payload = data[at:at + step]
    if rtp:
        payload = struct.pack('>BBHII', 0x80, 33, seq & 0xFFFF, seq * 90, 0x1234) + payload
    s.sendto(payload, ("127.0.0.1", port))
    seq += 1
    at = at + step if at + 2 * step <= len(data) else 0
    sent += step
    time.sleep(max(0.0, start + sent * 8 / 1200000 - time.monotonic()))
PY
qv_wait_line "$log" 'message info: .*Input signal detected' 300 || stop 91
qv_wait_line "$log" 'quillonview: status: good .* [|] rate [1-9]' 300 || stop 92
touch "$work/pause"
paused=\$(wc -l < "$log")
echo "the stream stopped at \$SECONDS s" > "$work/times.txt"
# Two quiet seconds take the lock; the input thread asks every half second: 8 s at most.
qv_wait_line_after "$log" \$paused 'message info: .*Lost input signal' 80 || { import -window root "$shot" || true; stop 93; }
echo "the signal was lost at \$SECONDS s" >> "$work/times.txt"
qv_wait_line_after "$log" \$paused 'quillonview: status: .* [|] rate 0bps' 80 || stop 94
sleep 0.5
import -window root "$shot" || true
grep -a 'quillonview: status: ' "$log" | tail -1 > "$work/lost-status.txt"
rm "$work/pause"
resumed=\$(wc -l < "$log")
qv_wait_line_after "$log" \$resumed 'message info: .*Input signal detected' 80 || stop 95
echo "the signal was detected again at \$SECONDS s" >> "$work/times.txt"
qv_wait_line_after "$log" \$resumed 'quillonview: status: good .* [|] rate [1-9]' 80 || stop 96
stop 0
INNER
chmod +x "$work/inner.sh"
qv_run_window_script "$log" "$work/inner.sh"
cat "$work/times.txt"
lost=$(cat "$work/lost-status.txt")
echo "status while lost: $lost"
[[ "$lost" != *"status: good"* ]] || fail "the status bar still shows a good input while nothing arrives: $lost"
echo "PASS"
