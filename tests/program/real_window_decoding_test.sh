#!/usr/bin/env bash
# Starts the program under Xvfb on a 10 s stream (H.264 and MPEG audio on service 1), opens the
# "Decoding" ribbon tab and presses its start button: the video view must show the information
# strip of the service and the picture over its area, and the sound must reach the audio device (SDL's disk driver writes what
# it plays into a file, which must hold more than silence). Then another file is opened with the
# Home category's "Open" button: decoding stops with the new input (the video view shows no strip,
# and the program reports no service decoded at exit). A screenshot is left in QV_SHOT when set.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_retry.sh"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
program=$1
fixture=$2
qv_window_test_setup decoding
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$work/audio.raw
cp "$fixture" "$work/in.ts"
cp "$fixture" "$work/other.ts"
log=$work/run.log
shot=${QV_SHOT:-$work/shot.png}
cat > "$work/inner.sh" <<INNER
#!/usr/bin/env bash
cd "$work"
"$program" -debug in.ts > "$log" 2>&1 &
pid=\$!
source "$qv_lib"
# Each step's bound is wall time (the helpers count their polls, which a loaded machine slows):
# within SECONDS COMMAND... polls COMMAND until it succeeds, SECONDS at most; step NAME says in the
# test's output when each step ended, so that a slow run shows where its time went.
within() {
  local end=\$((SECONDS + \$1))
  shift
  until "\$@"; do (( SECONDS < end )) || return 1; done
}
step() { echo "step \$1 done at \${SECONDS} s"; }
qv_wait_window \$pid "$log" '"Quillonview - '
step window
# The window sits at the screen's origin: the "Decoding" tab (where the program says it is), then
# "Start decoding", once the services are listed (a moment after the input synchronised; the
# message bar says when). The button toggles: it is pressed again only while the program has not
# shown it as "Stop decoding" after a press (a press before the first analysis snapshot listed
# the services starts nothing), never while decoding runs.
tab=\$("$here/layout_point.sh" "$log" 'ribbon tab "Decoding"') || { kill -TERM \$pid; wait \$pid; exit 91; }
xdotool mousemove \$tab click 1
within 60 qv_wait_line "$log" "message info: .*Synchronized to stream" 1 || true
within 60 qv_wait_line "$log" "decode services: [1-9]" 1 || true
step services
start_pressed() { qv_wait_line_after "$log" \$before 'layout ribbon command 32972 "Stop decoding"' 1; }
press_start() {
  before=\$(wc -l < "$log")
  xdotool mousemove 45 62 click 1
  within 20 start_pressed
}
within 90 press_start || true
step start
# The strip, then the picture and two seconds of 16-bit stereo sound at 48 kHz.
strip() { qv_pixel_is 424 152 191,219,255 "\$1"; }
picture() { strip "\$1" && (( \$(qv_picture_colours "\$1") >= 4 )); }
nostrip() { ! strip "\$1"; }
within 60 qv_wait_shot "$shot" 1 strip || true
within 30 qv_wait_shot "$shot" 1 picture || true
within 30 qv_wait_file_size "$work/audio.raw" 384000 1 || true
# The checks below read the screenshot in which the picture was seen (or the last one taken while
# it was waited for): a shot taken later can fall on a frame of the video view being laid out
# again for the stream's own picture size, a plain fill for a moment.
step picture
# Another file: the "Open" button sits at the top right of the Home category's adapter panel; the
# file dialog takes the path typed into its name box.
home=\$("$here/layout_point.sh" "$log" 'ribbon tab "Home"') || { kill -TERM \$pid; wait \$pid; exit 91; }
ribbon=\$(qv_region "\$QV_RIBBON")
xdotool mousemove \$home click 1
within 10 qv_wait_region_change "\$QV_RIBBON" "\$ribbon" 2 || true
step home
panel=\$(grep -aF 'layout ribbon panel "Input Adapter" at ' "$log" | tail -1)
px=\${panel##* at }; px=\${px%%,*}
pw=\${panel##* size }; pw=\${pw%%x*}
py=\${panel##* at }; py=\${py#*,}; py=\${py%% *}
ph=\${panel##* size }; ph=\${ph#*x}
# The layout gives the panel's centre and size.
xdotool mousemove \$((px + pw / 2 - 28)) \$((py - ph / 2 + 30)) click 1
within 60 qv_wait_shown '"Open MPEG-2 Transport Stream"' 1 || true
step dialog-shown
# The name box has the keyboard focus once the dialog has it (the screen has no window manager
# to make a window active), and the dialog has drawn itself (the video view beside it goes on
# changing: only the dialog's own area is watched).
focused() { [[ "\$(xdotool getwindowfocus getwindowname 2>/dev/null)" == "Open MPEG-2 Transport Stream" ]] || { sleep 0.1; false; }; }
within 20 focused || true
step dialog-focused
dialog=\$(xdotool search --name '^Open MPEG-2 Transport Stream\$' getwindowgeometry --shell 2>/dev/null | tr '\n' ' ')
if [[ "\$dialog" =~ X=([0-9]+).*Y=([0-9]+).*WIDTH=([0-9]+).*HEIGHT=([0-9]+) ]]; then
  within 10 qv_wait_region_still "\${BASH_REMATCH[3]}x\${BASH_REMATCH[4]}+\${BASH_REMATCH[1]}+\${BASH_REMATCH[2]}" 2 || true
fi
step dialog
if [[ -n "\${QV_SHOT:-}" ]]; then import -window root "\${QV_SHOT%.png}-dialog.png" || true; fi
xdotool type --delay 20 "$work/other.ts"
xdotool key Return
within 60 qv_wait_line "$log" "Open: $work/other.ts" 1 || true
within 10 qv_wait_shot "$work/after.png" 1 nostrip || true
step reopen
kill -TERM \$pid
wait \$pid
step exit
INNER
chmod +x "$work/inner.sh"
qv_run_window_script "$log" "$work/inner.sh"
# The strip's "Svc:" caption (RGB 191, 219, 255) at the top left of the video view.
pixel=$(convert "$shot" -crop 1x1+424+152 -format '%[fx:int(255*r+0.5)],%[fx:int(255*g+0.5)],%[fx:int(255*b+0.5)]' info:)
[[ "$pixel" == "191,219,255" ]] || fail "no information strip in the video view (pixel $pixel)"
# The picture fills the video view (below the strip, right of the left pane): a plain fill, or a
# picture drawn for a stale window size in one corner, shows one colour over most of the area.
colours=$(for x in 520 640 760 880 1000 1120; do for y in 220 300 380 460 540; do
  convert "$shot" -crop 1x1+$x+$y -format '%[fx:int(255*r+0.5)],%[fx:int(255*g+0.5)],%[fx:int(255*b+0.5)]\n' info:
done; done | sort -u | wc -l)
[[ $colours -ge 4 ]] || fail "no picture over the video view ($colours colours at 30 points)"
python3 - "$work/audio.raw" <<'PY' || fail "the audio device played only silence"
import sys
data = open(sys.argv[1], 'rb').read()
loud = sum(1 for i in range(0, len(data) - 1, 2) if data[i] | data[i + 1])
print(f"audio: {len(data)} bytes, {loud} non-zero samples")
sys.exit(0 if loud > 48000 else 1)
PY
# The second file ends the decoding of the first.
grep -q "system: .* Open: $work/other.ts$" "$log" || fail "the second file was not opened"
pixel=$(convert "$work/after.png" -crop 1x1+424+152 -format '%[fx:int(255*r+0.5)],%[fx:int(255*g+0.5)],%[fx:int(255*b+0.5)]' info:)
[[ "$pixel" != "191,219,255" ]] || fail "the video view still decodes after another file was opened"
grep -q "decoding: 0 service -1$" "$log" || fail "a service is still decoded after another file was opened"
echo "PASS"
