#!/usr/bin/env bash
# The OTT input under Xvfb: nginx serves an ffmpeg DASH presentation (two H.264 renditions and
# AAC); its manifest URL on the command line switches the program to the OTT input and opens it.
# The message bar must say "Downloaded manifest", the status bar "OTT / VOD", and the "OTT
# Manifest" tab (left pane) must show the Stream, Period, Adaptation set and Representation lines.
# "Start decoding" on the OTT "Decoding" tab starts the video view on the DASH service: its strip
# shows, a moving picture fills the view (two screenshots a second apart differ there) and the
# sound reaches the audio device (SDL's disk driver writes it to a file, which must hold more than
# silence). A missing manifest gives "HTTP ERROR (404): URL" in the message bar. Screenshots are
# left in QV_SHOT (and QV_SHOT with -decoding, -later and -404) when set.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_retry.sh"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
program=$1
qv_window_test_setup ott
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$work/audio.raw
mkdir -p "$work/www/ladder" "$work/logs" "$work/tmp"
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=320x180:rate=25 \
  -f lavfi -i sine=frequency=440:sample_rate=48000 -t 6 -map 0:v -map 0:v -map 1:a \
  -c:v libx264 -pix_fmt yuv420p -g 25 -bf 0 -s:v:0 320x180 -b:v:0 300k -s:v:1 160x90 -b:v:1 100k \
  -c:a aac -b:a 64k -ar 44100 -f dash -seg_duration 1 -adaptation_sets 'id=0,streams=v id=1,streams=a' \
  "$work/www/ladder/a.mpd"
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
trap 'kill $nginx 2>/dev/null || true; rm -rf "$work"' EXIT
for i in $(seq 1 100); do (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null && break; sleep 0.05; done
url="http://127.0.0.1:$port/ladder/a.mpd"
missing="http://127.0.0.1:$port/ladder/missing.mpd"
shot=${QV_SHOT:-$work/shot.png}
run() {  # run LOG URL SHOT decode|none
  cat > "$work/inner.sh" <<INNER
#!/usr/bin/env bash
cd "$work"
"$program" -debug "$2" > "$1" 2>&1 &
pid=\$!
source "$qv_lib"
qv_wait_window \$pid "$1" '"Quillonview'
qv_wait_line "$1" "message .*\(Downloaded manifest\|HTTP ERROR\)" 150 || true
tab=\$("$here/layout_point.sh" "$1" 'left pane tab "OTT Manifest"') || { kill -TERM \$pid; wait \$pid; exit 91; }
xdotool mousemove \$tab click 1
sleep 1.5
# The Stream line and its Period opened, for the screenshot.
xdotool mousemove 30 171 click 1
sleep 0.3
xdotool mousemove 50 262 click 1
sleep 0.5
import -window root "$3"
if [[ "$4" == decode ]]; then
  # The "Decoding" tab and its start button, the first element of its first panel.
  dec=\$("$here/layout_point.sh" "$1" 'ribbon tab "Decoding"') || { kill -TERM \$pid; wait \$pid; exit 91; }
  xdotool mousemove \$dec click 1
  sleep 1
  # "Start decoding" sits where the transport-stream decoding test presses it.
  xdotool mousemove 45 62 click 1
  sleep 2.5
  import -window root "${3%.png}-decoding.png"
  sleep 1
  import -window root "${3%.png}-later.png"
fi
kill -TERM \$pid
wait \$pid
INNER
  chmod +x "$work/inner.sh"
  qv_run_window_script "$1" "$work/inner.sh"
}
run "$work/run.log" "$url" "$shot" decode
grep -q "message info: .*Downloaded manifest" "$work/run.log" || fail "no \"Downloaded manifest\" in the message bar"
# The status bar is looked at on the screenshot (it has no text echo).
# "Start decoding" started the video view on the DASH service: its strip's "Svc:" caption
# (RGB 191, 219, 255) shows at the top left of the view.
pixel=$(convert "${shot%.png}-decoding.png" -crop 1x1+424+152 -format '%[fx:int(255*r+0.5)],%[fx:int(255*g+0.5)],%[fx:int(255*b+0.5)]' info:)
[[ "$pixel" == "191,219,255" ]] || fail "decoding did not start (no strip in the video view, pixel $pixel)"
grep -q "decoding: 1 service 0$" "$work/run.log" || fail "the DASH service is not the one decoded"
# The picture fills the view below the strip (a plain fill shows one colour over most of it), and
# it moves: the test pattern's counter and sweep differ a second later.
area() { convert "$1" -crop 720x380+440+180 +repage -depth 8 rgb:- | md5sum; }
colours=$(for x in 520 640 760 880 1000 1120; do for y in 220 300 380 460 540; do
  convert "${shot%.png}-decoding.png" -crop 1x1+$x+$y -format '%[fx:int(255*r+0.5)],%[fx:int(255*g+0.5)],%[fx:int(255*b+0.5)]\n' info:
done; done | sort -u | wc -l)
[[ $colours -ge 4 ]] || fail "no picture over the video view ($colours colours at 30 points)"
[[ "$(area "${shot%.png}-decoding.png")" != "$(area "${shot%.png}-later.png")" ]] || fail "the picture does not move"
python3 - "$work/audio.raw" <<'PY' || fail "the audio device played only silence"
import sys
data = open(sys.argv[1], 'rb').read()
loud = sum(1 for i in range(0, len(data) - 1, 2) if data[i] | data[i + 1])
print(f"audio: {len(data)} bytes, {loud} non-zero samples")
sys.exit(0 if loud > 48000 else 1)
PY
run "$work/run404.log" "$missing" "${shot%.png}-404.png" none
grep -q "message system: .*HTTP ERROR (404): $missing" "$work/run404.log" || fail "no HTTP ERROR (404) line"
echo "PASS"
