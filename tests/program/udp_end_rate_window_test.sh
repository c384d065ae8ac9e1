#!/usr/bin/env bash
# Starts the program under Xvfb on a UDP address while a local sender sends a short audio-video
# stream to it (10 s at 400 kbit/s, loopback only), decodes its service from the Decoding tab and
# then lets the stream end: the rates the analysis measured do not outlive it. The video strip's
# "Rate:" (the video PID's rate, as the PID tree shows it) empties within seconds of the last
# datagram instead of shrinking for twenty, and the status bar's input rate falls to 0. The
# program's -debug strip and status lines say what they show. The screenshot after the end stays in QV_SHOT when set.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_retry.sh"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
program=$1
stream=$2
qv_window_test_setup udpend
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$work/audio.raw
shot=${QV_SHOT:-$work/shot.png}

port=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
url="udp://127.0.0.1:$port"

log=$work/run.log
cat > "$work/inner.sh" <<INNER
#!/usr/bin/env bash
cd "$work"
"$program" -debug "$url" > "$log" 2>&1 &
pid=\$!
source "$qv_lib"
stop() { kill -TERM \$pid; wait \$pid; exit \$1; }
qv_wait_window \$pid "$log" '"Quillonview - '
# The sender starts once the program listens: seven packets a datagram at the stream's rate, the
# whole file once; it writes "done" when its last datagram left.
python3 - "$stream" "$port" "$work/sent" <<'PY' &
import socket, sys, time
data = open(sys.argv[1], 'rb').read()
port = int(sys.argv[2])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
step = 7 * 188
start = time.monotonic()
for i, at in enumerate(range(0, len(data) - step + 1, step)):
    s.sendto(data[at:at + step], ("127.0.0.1", port))
    due = start + (at + step) * 8 / 400000
    time.sleep(max(0.0, due - time.monotonic()))
open(sys.argv[3], 'w').write('done\n')
PY
tab=\$("$here/layout_point.sh" "$log" 'ribbon tab "Decoding"') || stop 91
xdotool mousemove \$tab click 1
qv_wait_line "$log" "message info: .*Synchronized to stream" 300 || stop 92
qv_wait_line "$log" "decode services: [1-9]" 300 || stop 93
# Start decoding once the button shows (the services may come after the tab).
for i in \$(seq 1 30); do
  before=\$(wc -l < "$log")
  xdotool mousemove 45 62 click 1
  qv_wait_line_after "$log" \$before 'layout ribbon command 32972 "Stop decoding"' 10 && break
done
# The strip with the video's rate while the stream plays.
qv_wait_line "$log" 'quillonview: strip Svc: .* [|] Rate: [0-9]' 100 || stop 94
until [[ -s "$work/sent" ]]; do sleep 0.1; done
ended=\$(wc -l < "$log")
echo "the stream ended at \$SECONDS s" > "$work/ended.txt"
# The rate is gone once the analysis noticed the stall (a little over 2 s): 8 s at most.
qv_wait_line_after "$log" \$ended 'quillonview: strip Svc: .* [|] Rate:  [|]' 80 || { import -window root "$shot" || true; stop 95; }
echo "the strip's rate emptied at \$SECONDS s" >> "$work/ended.txt"
# The status bar's input rate, measured where the datagrams arrive, falls to 0 as well.
qv_wait_line_after "$log" \$ended 'quillonview: status: .* [|] rate 0bps / 0' 80 || { import -window root "$shot" || true; stop 96; }
echo "the status bar's rate fell to 0 at \$SECONDS s" >> "$work/ended.txt"
import -window root "$shot" || true
stop 0
INNER
chmod +x "$work/inner.sh"
qv_run_window_script "$log" "$work/inner.sh"
cat "$work/ended.txt"
grep -a 'quillonview: strip ' "$log" | tail -5
echo "PASS"
