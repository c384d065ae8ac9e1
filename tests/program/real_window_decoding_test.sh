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
qv_wait_window \$pid "$log" '"Quillonview - '
# The window sits at the screen's origin: the "Decoding" tab (where the program says it is), then
# "Start decoding". The button starts nothing until the first analysis snapshot has listed the
# services, which a loaded machine delays: press it again when the video view has shown no strip
# for six seconds. Once the strip shows, the picture and two seconds of sound are waited for.
tab=\$("$here/layout_point.sh" "$log" 'ribbon tab "Decoding"') || { kill -TERM \$pid; wait \$pid; exit 91; }
xdotool mousemove \$tab click 1
# The services are listed a moment after the input synchronised (the message bar says when).
qv_wait_line "$log" "message info: .*Synchronized to stream" 100 || true
qv_wait_line "$log" "decode services: [1-9]" 100 || true
strip() { qv_pixel_is 424 152 191,219,255 "\$1"; }
picture() { strip "\$1" && (( \$(qv_picture_colours "\$1") >= 4 )); }
nostrip() { ! strip "\$1"; }
for attempt in 1 2 3 4 5 6; do
  xdotool mousemove 45 62 click 1
  if qv_wait_shot "$shot" 60 strip; then
    qv_wait_shot "$shot" 50 picture || true
    # Two seconds of 16-bit stereo sound at 48 kHz.
    qv_wait_file_size "$work/audio.raw" 384000 100 || true
    import -window root "$shot"
    break
  fi
done
# Another file: the "Open" button sits at the top right of the Home category's adapter panel; the
# file dialog takes the path typed into its name box.
home=\$("$here/layout_point.sh" "$log" 'ribbon tab "Home"') || { kill -TERM \$pid; wait \$pid; exit 91; }
ribbon=\$(qv_region "\$QV_RIBBON")
xdotool mousemove \$home click 1
qv_wait_region_change "\$QV_RIBBON" "\$ribbon" 50 || true
panel=\$(grep -aF 'layout ribbon panel "Input Adapter" at ' "$log" | tail -1)
px=\${panel##* at }; px=\${px%%,*}
pw=\${panel##* size }; pw=\${pw%%x*}
py=\${panel##* at }; py=\${py#*,}; py=\${py%% *}
ph=\${panel##* size }; ph=\${ph#*x}
# The layout gives the panel's centre and size.
xdotool mousemove \$((px + pw / 2 - 28)) \$((py - ph / 2 + 30)) click 1
for i in \$(seq 1 300); do
  if xwininfo -root -tree 2>/dev/null | grep -qF '"Open MPEG-2 Transport Stream"'; then break; fi
  sleep 0.2
done
# The name box has the focus once the dialog is the active window.
for i in \$(seq 1 100); do
  [[ "\$(xdotool getactivewindow getwindowname 2>/dev/null)" == "Open MPEG-2 Transport Stream" ]] && break
  sleep 0.1
done
qv_wait_region_still 1280x1024+0+0 30 || true
if [[ -n "\${QV_SHOT:-}" ]]; then import -window root "\${QV_SHOT%.png}-dialog.png" || true; fi
xdotool type --delay 20 "$work/other.ts"
xdotool key Return
qv_wait_line "$log" "Open: $work/other.ts" 600 || true
qv_wait_shot "$work/after.png" 50 nostrip || true
kill -TERM \$pid
wait \$pid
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
