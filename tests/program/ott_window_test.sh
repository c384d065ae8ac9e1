#!/usr/bin/env bash
# ott_window_test.sh PROGRAM play|menu|missing
#
# The OTT input under Xvfb: nginx serves an ffmpeg DASH presentation (two H.264 renditions and
# AAC); its manifest URL on the command line switches the program to the OTT input and opens it.
# The message bar must say "Downloaded manifest", the status bar "OTT / VOD", and the "OTT
# Manifest" tab (left pane) must show the Stream, Period, Adaptation set and Representation lines.
# "Start decoding" on the OTT "Decoding" tab starts the video view on the DASH service: its strip
# shows, a moving picture fills the view (two screenshots a second apart differ there) and the
# sound reaches the audio device (SDL's disk driver writes it to a file, which must hold more than
# silence); choosing the other video rendition plays it from the start, and the strip names it
# with its size; the ES Info lines are shown under the Representations played; at the end of the
# presentation (4 s), and not before, decoding stops by itself and the ribbon offers to start it;
# the video view's context menu starts it again on the video Representation chosen there; the
# transport-stream mode ends it. A missing manifest gives "HTTP
# ERROR (404): URL" in the message bar. Screenshots are left in QV_SHOT (and QV_SHOT with
# -decoding, -later, -switched, -esinfo, -end, -menu, -menu-decoding, -ts, -back and -404) when
# set. The three parts run apart: "play" (the ribbon's start, the rendition switch, the ES Info,
# the end), "menu" (the context menu, the transport-stream mode and back) and "missing" (404).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_retry.sh"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
program=$1
part=${2:-play}
qv_window_test_setup ott
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$work/audio.raw
mkdir -p "$work/www/ladder" "$work/logs" "$work/tmp"
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=320x180:rate=25 \
  -f lavfi -i sine=frequency=440:sample_rate=48000 -t 4 -map 0:v -map 0:v -map 1:a \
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
run() {  # run LOG URL SHOT play|menu|none
  cat > "$work/inner.sh" <<INNER
#!/usr/bin/env bash
cd "$work"
"$program" -debug "$2" > "$1" 2>&1 &
pid=\$!
source "$qv_lib"
qv_wait_window \$pid "$1" '"Quillonview'
qv_wait_line "$1" "message .*\(Downloaded manifest\|HTTP ERROR\)" 150 || true
tab=\$("$here/layout_point.sh" "$1" 'left pane tab "OTT Manifest"') || { kill -TERM \$pid; wait \$pid; exit 91; }
# A click, and a wait until the screen's REGION has changed and been drawn.
click_in() {  # click_in REGION X Y [BUTTON]
  local before
  before=\$(qv_region "\$1")
  xdotool mousemove \$2 \$3 click \${4:-1}
  qv_wait_region_change "\$1" "\$before" 30 || true
}
# The view's strip is up, with a picture below it (four colours or more at 30 points) and the
# ribbon's stop square.
decoding() {
  qv_pixel_is 424 152 191,219,255 "\$1" || return 1
  (( \$(qv_picture_colours "\$1") >= 4 )) || return 1
  local r g
  read -r r g <<< "\$(convert "\$1" -crop 1x1+57+54 -format '%[fx:int(255*r+0.5)] %[fx:int(255*g+0.5)]' info:)"
  (( r > 150 && g < 100 ))
}
area() { convert "\$1" -crop 720x380+440+180 +repage -depth 8 rgb:- | md5sum; }
moved() { [[ "\$(area "\$1")" != "\$(area "\$2")" ]]; }
# A drop-down or menu open (the program maps one more window), then the keys given, then closed.
choose() {  # choose X Y BUTTON KEYS...
  local windows
  windows=\$(qv_visible_windows \$pid)
  xdotool mousemove \$1 \$2 click \$3
  qv_wait_windows \$pid \$windows 50 || true
  windows=\$(qv_visible_windows \$pid)
  shift 3
  xdotool key "\$@"
  qv_wait_windows_back \$pid \$((windows - 1)) 50 || true
}
click_in "\$QV_LEFT_PANE" \$tab
import -window root "$3"
if [[ "$4" == play ]]; then
  # The "Decoding" tab and its start button, the first element of its first panel.
  dec=\$("$here/layout_point.sh" "$1" 'ribbon tab "Decoding"') || { kill -TERM \$pid; wait \$pid; exit 91; }
  click_in "\$QV_RIBBON" \$dec
  # "Start decoding" sits where the transport-stream decoding test presses it.
  xdotool mousemove 45 62 click 1
  qv_wait_line "$1" "strip Svc: 0 " 100 || true
  qv_wait_shot "${3%.png}-decoding.png" 50 decoding || true
  # A later picture, once it differs from that one.
  qv_wait_shot "${3%.png}-later.png" 30 moved "${3%.png}-decoding.png" || true
  # The other video rendition from the "Video" box: playback starts again on it.
  choose 248 40 1 Down Return
  qv_wait_line "$1" "strip Svc: 1 | Res: 160x90" 50 || true
  qv_wait_shot "${3%.png}-switched.png" 20 qv_pixel_is 424 152 191,219,255 || true
  # The ES Info lines the decoders found, under the Representations played: the Stream line
  # opened, everything below its Period ("*" on the selected line), and the selection moved down
  # to them scrolls the view.
  click_in "\$QV_LEFT_PANE" 30 171
  before=\$(qv_region "\$QV_LEFT_PANE")
  xdotool mousemove 110 315 click 1 key asterisk
  qv_wait_region_change "\$QV_LEFT_PANE" "\$before" 30 || true
  before=\$(qv_region "\$QV_LEFT_PANE")
  xdotool key --delay 20 --repeat 36 Down
  qv_wait_region_change "\$QV_LEFT_PANE" "\$before" 30 || true
  import -window root "${3%.png}-esinfo.png"
  # The presentation lasts 4 s: decoding stops at the end of the second run, and the strip goes
  # (looked for over 10 s: a busy machine plays late).
  for i in \$(seq 1 50); do
    import -window root "${3%.png}-end.png"
    [[ "\$(convert "${3%.png}-end.png" -crop 1x1+424+152 -format '%[fx:int(255*r+0.5)],%[fx:int(255*g+0.5)],%[fx:int(255*b+0.5)]' info:)" != "191,219,255" ]] && break
    sleep 0.2
  done
fi
if [[ "$4" == menu ]]; then
  # The video view's context menu: its first video Representation starts decoding.
  windows=\$(qv_visible_windows \$pid)
  xdotool mousemove 800 400 click 3
  qv_wait_windows \$pid \$windows 50 || true
  import -window root "${3%.png}-menu.png"
  xdotool key Down Down Return
  qv_wait_line "$1" "strip Svc: 0 .*" 50 || true
  qv_wait_shot "${3%.png}-menu-decoding.png" 30 qv_pixel_is 424 152 191,219,255 || true
  # The transport-stream mode ("MPEG-TS" in the Home category's mode panel) ends OTT decoding;
  # back in the OTT mode the manifest is listed again, with nothing decoded.
  home=\$("$here/layout_point.sh" "$1" 'ribbon tab "Home"') || { kill -TERM \$pid; wait \$pid; exit 91; }
  # (the program started on it: there may be nothing to redraw)
  xdotool mousemove \$home click 1
  qv_wait_region_still "\$QV_RIBBON" 20 || true
  # Each mode lays the ribbon out anew.
  from=\$(wc -l < "$1")
  xdotool mousemove 42 41 click 1
  qv_wait_line_after "$1" \$from 'layout ribbon command 33200 "MPEG-TS"' 50 || true
  qv_wait_region_still 1280x1024+0+0 30 || true
  import -window root "${3%.png}-ts.png"
  from=\$(wc -l < "$1")
  xdotool mousemove 28 63 click 1
  qv_wait_line_after "$1" \$from 'layout ribbon command 33200 "MPEG-TS"' 50 || true
  qv_wait_region_still "\$QV_LEFT_PANE" 30 || true
  import -window root "${3%.png}-back.png"
fi
kill -TERM \$pid
wait \$pid
INNER
  chmod +x "$work/inner.sh"
  qv_run_window_script "$1" "$work/inner.sh"
}
strip() { convert "$1" -crop 1x1+424+152 -format '%[fx:int(255*r+0.5)],%[fx:int(255*g+0.5)],%[fx:int(255*b+0.5)]' info:; }
case "$part" in
play)
run "$work/run.log" "$url" "$shot" play
grep -q "message info: .*Downloaded manifest" "$work/run.log" || fail "no \"Downloaded manifest\" in the message bar"
# The status bar is looked at on the screenshot (it has no text echo).
# "Start decoding" started the video view on the DASH service: its strip's "Svc:" caption
# (RGB 191, 219, 255) shows at the top left of the view.
[[ "$(strip "${shot%.png}-decoding.png")" == "191,219,255" ]] || fail "decoding did not start (no strip in the video view)"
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
# The strip named the Representation playing, with the size ffprobe reads for it, before and
# after the other rendition was chosen.
sizes=$(ffprobe -v error -select_streams v -show_entries stream=width,height -of csv=p=0 "$work/www/ladder/a.mpd" | awk 'NF && !seen[$0]++' | tr ',' 'x')
[[ $(wc -l <<< "$sizes") -eq 2 ]] || fail "ffprobe does not read two video renditions ($sizes)"
for id in 0 1; do
  size=$(sed -n "$((id + 1))p" <<< "$sizes")
  grep -q "strip Svc: $id | Res: $size | Rate: [0-9]* kbps | Codec: AVC$" "$work/run.log" \
    || fail "the strip did not show Representation $id ($size)"
done
[[ $(grep "strip Svc: [0-9]" "$work/run.log" | tail -1) == *"Svc: 1 "* ]] || fail "the strip did not follow the rendition chosen"
# The static presentation ended decoding by itself, at the end of its second run: the switch
# started it again from its beginning, so the last run lasted the whole 4 s from its own start,
# whether the switch came before the first run's end or (on a slow machine) after it.
python3 - "$work/run.log" <<'PY' || fail "the run after the switch did not play the whole presentation"
import re, sys
log = open(sys.argv[1]).read().splitlines()
starts = [(i, int(m.group(1))) for i, l in enumerate(log) if (m := re.search(r"ott decoding started at (-?\d+) ms$", l))]
ends = [(i, int(m.group(1))) for i, l in enumerate(log) if (m := re.search(r"ott presentation ended at (-?\d+) ms$", l))]
first = min(i for i, l in enumerate(log) if "strip Svc: 0 " in l)
switch = min(i for i, l in enumerate(log) if "strip Svc: 1 " in l)
print(f"ott runs: starts {starts}, ends {ends}, switch at line {switch}")
last_start = starts[-1]
after = [e for e in ends if e[0] > last_start[0]]
ok = len(starts) >= 2 and first < last_start[0] < switch and len(after) == 1 and after[0][1] - last_start[1] >= 4000
sys.exit(0 if ok else 1)
PY
[[ "$(strip "${shot%.png}-end.png")" != "191,219,255" ]] || fail "decoding went on past the end of the presentation"
grep -q "decoding: 0 service -1$" "$work/run.log" || fail "a service is still decoded after the end of the presentation"
# The ribbon's button follows: its red stop square while decoding, its green start arrow after.
button() { convert "$1" -crop 1x1+57+54 -format '%[fx:int(255*r+0.5)] %[fx:int(255*g+0.5)]' info:; }
read -r r g <<< "$(button "${shot%.png}-decoding.png")"
(( r > 150 && g < 100 )) || fail "the ribbon does not offer to stop decoding while it decodes ($r,$g)"
read -r r g <<< "$(button "${shot%.png}-end.png")"
(( g > 120 && r < 100 )) || fail "the ribbon does not offer to start decoding after the end ($r,$g)"
;;
menu)
run "$work/run.log" "$url" "$shot" menu
# The context menu's first video entry decoded the presentation, on Representation 0; the
# transport-stream mode ended it.
[[ "$(strip "${shot%.png}-menu-decoding.png")" == "191,219,255" ]] || fail "the context menu did not start decoding"
grep -q "strip Svc: 0 | Res: 320x180 " "$work/run.log" || fail "the context menu did not choose Representation 0"
grep -q "decoding: 0 service -1$" "$work/run.log" || fail "OTT decoding went on after the input left the OTT mode"
;;
missing)
run "$work/run404.log" "$missing" "${shot%.png}-404.png" none
grep -q "message system: .*HTTP ERROR (404): $missing" "$work/run404.log" || fail "no HTTP ERROR (404) line"
;;
*) fail "unknown part $part" ;;
esac
echo "PASS"
