#!/usr/bin/env bash
# A live OTT presentation under Xvfb: ffmpeg writes a live DASH presentation (H.264 and AAC, one
# second segments) that nginx serves; its manifest URL on the command line opens it in OTT mode,
# and "Start decoding" plays it. The strip names the Representation playing, the picture moves,
# the sound reaches the audio device (SDL's disk driver), and decoding goes on for the whole run
# (a dynamic presentation has no end), well past the segments there were when it started. The run
# lasts QV_OTT_LIVE_SECONDS (default 7; 32 with QV_LONG_TESTS=1). Screenshots are left in QV_SHOT
# (-first, -last) when set.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_retry.sh"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
program=$1
seconds=${QV_OTT_LIVE_SECONDS:-$([[ -n "${QV_LONG_TESTS:-}" ]] && echo 32 || echo 7)}
qv_window_test_setup ottlive
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$work/audio.raw
mkdir -p "$work/www/live" "$work/tmp"
(cd "$work/www/live" && exec ffmpeg -nostdin -hide_banner -loglevel error -re \
  -f lavfi -i testsrc=size=320x180:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 -bf 0 -c:a aac -b:a 64k \
  -f dash -seg_duration 1 -window_size 20 manifest.mpd) &
encoder=$!
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat > "$work/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 64; }
http {
  access_log $work/access.log;
  client_body_temp_path $work/tmp;
  default_type application/octet-stream;
  server { listen 127.0.0.1:$port; root $work/www; }
}
CONF
/usr/sbin/nginx -p "$work" -c nginx.conf &
nginx=$!
trap 'kill -INT $encoder 2>/dev/null || true; kill $nginx 2>/dev/null || true; wait $encoder 2>/dev/null || true; rm -rf "$work"' EXIT
for i in $(seq 1 100); do (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null && break; sleep 0.05; done
# A couple of whole segments first (and the one being written), as a presentation that has been
# live for a while has.
for i in $(seq 1 150); do
  [[ -f "$work/www/live/manifest.mpd" ]] && (( $(compgen -G "$work/www/live/chunk-stream0-*" | wc -l) >= 3 )) && break
  sleep 0.1
done
url="http://127.0.0.1:$port/live/manifest.mpd"
shot=${QV_SHOT:-$work/shot.png}
log=$work/run.log
cat > "$work/inner.sh" <<INNER
#!/usr/bin/env bash
cd "$work"
"$program" -debug "$url" > "$log" 2>&1 &
pid=\$!
source "$qv_lib"
qv_wait_window \$pid "$log" '"Quillonview'
qv_wait_line "$log" "message .*\(Downloaded manifest\|HTTP ERROR\)" 150 || true
dec=\$("$here/layout_point.sh" "$log" 'ribbon tab "Decoding"') || { kill -TERM \$pid; wait \$pid; exit 91; }
xdotool mousemove \$dec click 1
sleep 0.5
from=\$(wc -l < "$log")
xdotool mousemove 45 62 click 1
started=\$(date +%s%N)
# The first view once the strip gives the size of the pictures and the video view shows one (a
# picture, not a plain fill: at least three colours on a grid of 8 x 6 points over its area), the
# last one SECONDS after "Start decoding".
qv_wait_line_after "$log" \$from "strip Svc: .* | Res: [1-9]" 100 || true
qv_wait_picture "${shot%.png}-first.png" || true
left=\$(( (started + $seconds * 1000000000 - \$(date +%s%N)) / 1000000 ))
(( left > 0 )) && sleep "\$((left / 1000)).\$(printf %03d \$((left % 1000)))"
import -window root "${shot%.png}-last.png"
kill -TERM \$pid
wait \$pid
INNER
chmod +x "$work/inner.sh"
qv_run_window_script "$log" "$work/inner.sh"
grep -q "message info: .*Downloaded manifest" "$log" || fail "no \"Downloaded manifest\" in the message bar"
grep -q "strip Svc: 0 | Res: 320x180 | Rate: [0-9]* kbps | Codec: AVC$" "$log" || fail "the strip did not name the Representation"
strip() { convert "$1" -crop 1x1+424+152 -format '%[fx:int(255*r+0.5)],%[fx:int(255*g+0.5)],%[fx:int(255*b+0.5)]' info:; }
for s in first last; do
  [[ "$(strip "${shot%.png}-$s.png")" == "191,219,255" ]] || fail "not decoding at the $s screenshot"
  colours=$(for x in 520 640 760 880 1000 1120; do for y in 220 300 380 460 540; do
    convert "${shot%.png}-$s.png" -crop 1x1+$x+$y -format '%[fx:int(255*r+0.5)],%[fx:int(255*g+0.5)],%[fx:int(255*b+0.5)]\n' info:
  done; done | sort -u | wc -l)
  [[ $colours -ge 4 ]] || fail "no picture over the video view at the $s screenshot ($colours colours)"
done
area() { convert "$1" -crop 720x380+440+180 +repage -depth 8 rgb:- | md5sum; }
[[ "$(area "${shot%.png}-first.png")" != "$(area "${shot%.png}-last.png")" ]] || fail "the picture does not move"
grep -q "decoding: 1 service 0$" "$log" || fail "decoding did not last the run"
# Segments well past those there were at the start were fetched.
first=$(grep -o -m 1 'chunk-stream0-[0-9]*' "$work/access.log" | head -1 | grep -o '[0-9]*$')
last=$(grep -o 'chunk-stream0-[0-9]*' "$work/access.log" | tail -1 | grep -o '[0-9]*$')
(( 10#$last - 10#$first >= seconds - 4 )) || fail "segments $first to $last only in $seconds s"
python3 - "$work/audio.raw" <<'PY' || fail "the audio device played only silence"
import sys
data = open(sys.argv[1], 'rb').read()
loud = sum(1 for i in range(0, len(data) - 1, 2) if data[i] | data[i + 1])
print(f"audio: {len(data)} bytes, {loud} non-zero samples")
sys.exit(0 if loud > 48000 else 1)
PY
echo "PASS"
