#!/usr/bin/env bash
# SMPTE ST 2110 in the program under Xvfb. A catalogue of simulated devices holds a function-block
# card whose ST 2110 port plays one capture: ffmpeg's colour bars as 1280x720 progressive RFC 4175
# video on 239.10.0.1:5004, ffmpeg's test picture as 720x576 interlaced video on 239.10.0.2:5004
# and the shared L16 capture's audio (239.31.114.5:5004). The program runs in a network namespace
# of its own, where a veth with the port's MAC address stands for the card's network interface;
# with "alone" after the capture it runs where it is, the catalogue alone giving the card its
# (simulated) network adapter.
# The "SMPTE 2110" mode and the port are chosen with the mouse and the two addresses typed; the
# "SMPTE 2110" tab must list both flows, decoding must start by itself and show the bars (the
# screen's pixels compared with the source picture), and the audio must reach SDL's output (the
# dummy driver). Another video address typed brings detection back: the interlaced picture then
# shows. Screenshots are left in QV_SHOT_DIR when set.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_retry.sh"
program=$1
sender=$2
audio=$3
alone=${4:-}
[[ -f "$audio" ]] || { echo "SKIP: $audio is absent"; exit 0; }
command -v ffmpeg > /dev/null || { echo "SKIP: ffmpeg is not installed"; exit 0; }
if [[ -z "$alone" ]]; then
  [[ $(id -u) -eq 0 ]] && unshare -n true 2> /dev/null || { echo "SKIP: no network namespace of our own"; exit 0; }
fi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
qv_window_test_setup st2110
[[ -n "${QV_KEEP_WORK:-}" ]] && { trap - EXIT; echo "work: $work"; }

serial=2191002112
mac=02:00:5e:21:10:21
# The port plays the capture in a loop of 1.6 s: long enough for the audio estimate to find 1,001
# packets in a row of one pass (their timestamps step back where the loop starts again), with
# video all along (a flow silent for 250 ms is detected anew). The pictures stand still.
ffmpeg -v error -f lavfi -i smptebars=size=1280x720:rate=50 -frames:v 1 -pix_fmt uyvy422 -f rawvideo -y "$work/bars1.yuv"
ffmpeg -v error -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 1 -pix_fmt uyvy422 -f rawvideo -y "$work/test1.yuv"
for ((i = 0; i < 40; i++)); do cat "$work/bars1.yuv"; done > "$work/bars.yuv"
for ((i = 0; i < 40; i++)); do cat "$work/test1.yuv"; done > "$work/test.yuv"
python3 "$sender" send-video "$work/bars.yuv" 1280 720 40 p "$work/bars50.pcap" 239.10.0.1 5004
python3 "$sender" send-video "$work/test.yuv" 720 576 40 i "$work/test.pcap" 239.10.0.2 5004
rm -f "$work/bars.yuv" "$work/test.yuv"
# pcap_part IN OUT STRETCH SECONDS: the records of the first SECONDS, their times from the first
# record stretched by STRETCH. The bars are sent at half their rate (25 pictures a second: a
# lighter load on a sanitized program), and the L16 capture is cut to the loop.
pcap_part() {
  python3 - "$@" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
stretch, seconds = float(sys.argv[3]), float(sys.argv[4])
endian = "<" if struct.unpack("<I", data[:4])[0] in (0xA1B2C3D4, 0xA1B23C4D) else ">"
nano = struct.unpack(endian + "I", data[:4])[0] == 0xA1B23C4D
unit = 1 if nano else 1000
out, at, first = bytearray(data[:24]), 24, None
while at + 16 <= len(data):
    sec, frac, incl, orig = struct.unpack(endian + "IIII", data[at:at + 16])
    ns = sec * 10**9 + frac * unit
    first = ns if first is None else first
    if ns - first >= seconds * 1e9:
        break
    ns = first + int((ns - first) * stretch)
    out += struct.pack(endian + "IIII", ns // 10**9, (ns % 10**9) // unit, incl, orig) + data[at + 16:at + 16 + incl]
    at += 16 + incl
open(sys.argv[2], "wb").write(out)
PY
}
pcap_part "$work/bars50.pcap" "$work/bars.pcap" 2 1.6
pcap_part "$audio" "$work/audio.pcap" 1 1.6
python3 "$sender" merge "$work/port.pcap" "$work/bars.pcap" "$work/test.pcap" "$work/audio.pcap"
rm -f "$work/bars50.pcap" "$work/bars.pcap" "$work/test.pcap"
cat > "$work/catalogue.xml" <<XML
<catalogue><zqeservice/>
  <driver name="ZqPcie" version="2.1.0.0"/>
  <device family="pcie" type="2191" serial="$serial" firmware="5" bus="6" slot="1" blocks="1">
    <vpd keyword="PN" text="ZQA-2191"/>
    <port caps="52 63 77 80 94" mac="$mac"><input pcap="$work/port.pcap" loop="1"/></port>
  </device>
</catalogue>
XML
qv_use_catalogue "$work/catalogue.xml"
export SDL_AUDIODRIVER=dummy

log=$work/run.log
shots=${QV_SHOT_DIR:-$work}
cat > "$work/inner.sh" <<INNER
#!/usr/bin/env bash
# The card's network: a veth in a namespace of this script's own, or the card's simulated adapter.
if [[ -z "$alone" ]]; then
  if [[ -z "\${QV_IN_NETNS:-}" ]]; then QV_IN_NETNS=1 exec unshare -n "\$0"; fi
  ip link set lo up && ip link add qvsw0 address $mac type veth peer name qvsw1 &&
    ip link set qvsw0 up && ip link set qvsw1 up && ip addr add 10.21.2.1/24 dev qvsw0 || exit 92
fi
cd "$work"
"$program" -debug > "$log" 2>&1 &
pid=\$!
source "$qv_lib"
qv_wait_window \$pid "$log" '"Quillonview'
stop() { import -window root "$shots/st2110-failed.png" || true; kill -TERM \$pid; wait \$pid; exit \$1; }
# The mode, once the start-up scan has found the port that enables it.
mode=\$("$here/layout_point.sh" "$log" 'ribbon command 33209 "SMPTE 2110"' 120) || stop 81
before=\$(wc -l < "$log")
xdotool mousemove \$mode click 1
qv_wait_line_after "$log" \$before 'layout ribbon command 33000 "Select adapter"' 100 || stop 82
qv_wait_region_still "\$QV_RIBBON" 20 || true
# The port from the adapter drop-down.
qv_choose_port "$log" "$here" "$(qv_port_item ZQA-2191 1)" || stop \$((82 + \$?))
before=\$qv_before
qv_wait_line_after "$log" \$before "Open: hw://$serial:1" 300 || stop 86
qv_wait_region_still "\$QV_RIBBON" 20 || true
# The two addresses, typed.
type_address() {
  local field
  field=\$("$here/layout_point.sh" "$log" "ribbon field \$1 \"\"") || stop 87
  xdotool mousemove \$field click 1
  xdotool key ctrl+a
  xdotool type --delay 30 "\$2"
  xdotool key Return
}
# On a loaded machine a click can reach a field before a re-layout moves it, and the typing is
# lost: an address whose flow is not detected is typed again (three tries in all).
typed_until() {
  local try
  for try in 1 2 3; do
    type_address \$1 \$2
    qv_wait_line "$log" "\$3" 200 && return 0
  done
  return 1
}
# Both flows detected; decoding starts with the first list that has a flow.
typed_until 33092 239.10.0.1:5004 'smpte 2110 stream: id 0 239.10.0.1:5004 video 1280x720 scan 1 depth 8 rate 25.000 format 0' || stop 88
typed_until 33093 239.31.114.5:5004 'smpte 2110 stream: id 1 239.31.114.5:5004 audio 48000 Hz 16 bits 2 channels' || stop 89
qv_wait_line "$log" 'smpte 2110 picture 1 at ' 600 || stop 90
# matches SOURCE W H PLACE FROM PATTERN SHOT: the screenshot shows the source picture where the
# last line matching PATTERN after the log's first FROM lines places it (written to PLACE: a
# re-layout moves the picture and says so).
matches() {
  local x y w h
  tail -n +"\$((\$5 + 1))" "$log" | grep -a "\$6" | tail -1 |
    sed 's/.* at \([0-9]*\),\([0-9]*\) \([0-9]*\)x\([0-9]*\)$/\1 \2 \3 \4/' > "\$4"
  read -r x y w h < "\$4" || return 1
  convert "\$7" -depth 8 rgb:"\$7.rgb" &&
    python3 "$here/st2110_picture_match.py" "\$7.rgb" 1280 1024 \$x \$y \$w \$h "\$1" \$2 \$3 > /dev/null
}
# The bars on the screen (checked below); then a second more, so that some sound is queued
# before the video address changes (only the count at exit says how much was).
qv_wait_shot "$shots/st2110-bars.png" 100 matches "$work/bars1.yuv" 1280 720 "$work/bars-place.txt" 0 'smpte 2110 picture 1 at ' || true
sleep 1
qv_wait_shot "$shots/st2110-bars.png" 30 matches "$work/bars1.yuv" 1280 720 "$work/bars-place.txt" 0 'smpte 2110 picture 1 at ' || true
convert "$shots/st2110-bars.png" -depth 8 rgb:"$work/bars-shot.rgb"
# The Decoding tab, which offers the service, for the record; then back to the addresses.
tab=\$("$here/layout_point.sh" "$log" 'ribbon tab "Decoding"') || stop 94
qv_click_region "\$QV_RIBBON" \$tab || true
import -window root "$shots/st2110-decoding.png"
tab=\$("$here/layout_point.sh" "$log" 'ribbon tab "Home"') || stop 95
qv_click_region "\$QV_RIBBON" \$tab || true
# Another video address: the interlaced flow is detected and shown.
before=\$(wc -l < "$log")
type_address 33092 239.10.0.2:5004
qv_wait_line_after "$log" \$before 'smpte 2110 stream: id 0 239.10.0.2:5004 video 720x576 scan 3 depth 8' 600 || stop 91
qv_wait_line_after "$log" \$before 'smpte 2110 picture [0-9]* at ' 600 || stop 93
qv_wait_shot "$shots/st2110-interlaced.png" 100 matches "$work/test1.yuv" 720 576 "$work/test-place.txt" \$before 'smpte 2110 picture [0-9]* at ' || true
convert "$shots/st2110-interlaced.png" -depth 8 rgb:"$work/test-shot.rgb"
kill -TERM \$pid
wait \$pid
INNER
chmod +x "$work/inner.sh"
qv_run_window_script "$log" "$work/inner.sh"

# The streams tab's tree (written whenever it changed) listed both flows, the video first, and
# the interlaced one after the new address.
python3 - "$log" <<'PY' || fail "the streams tree never showed both flows as it should"
import sys
trees, tree = [], []
for line in open(sys.argv[1], errors="replace"):
    if "smpte 2110 tree: " not in line:
        continue
    text = line.rstrip("\n").split("smpte 2110 tree: ", 1)[1]
    if text.startswith("SMPTE 2110 Streams"):
        tree = []
        trees.append(tree)
    tree.append(text.strip())
def shows(video, size):
    for t in trees:
        if video in t and "239.31.114.5:5004" in t and t.index(video) < t.index("239.31.114.5:5004"):
            info = t[t.index(video) + 1:t.index("239.31.114.5:5004")]
            if info and info[0] == "Video Info" and any(size in l for l in info) and "Audio Info" in t:
                return True
    return False
ok = shows("239.10.0.1:5004", "1280x720p") and shows("239.10.0.2:5004", "720x576")
print("%d trees; both flows shown: %s" % (len(trees), ok))
sys.exit(0 if ok else 1)
PY
grep -aq 'decode service: 0 SMPTE-2110 Service | SMPTE-2110 Video' "$log" ||
  fail "the decoding panel does not offer the service"
# The pictures equal their sources; the other picture does not match.
read -r x y w h < "$work/bars-place.txt"
python3 "$here/st2110_picture_match.py" "$work/bars-shot.rgb" 1280 1024 $x $y $w $h "$work/bars1.yuv" 1280 720 ||
  fail "the screen does not show the colour bars"
if python3 "$here/st2110_picture_match.py" "$work/bars-shot.rgb" 1280 1024 $x $y $w $h "$work/test1.yuv" 720 576; then
  fail "the comparison does not tell the two pictures apart"
fi
read -r x y w h < "$work/test-place.txt"
python3 "$here/st2110_picture_match.py" "$work/test-shot.rgb" 1280 1024 $x $y $w $h "$work/test1.yuv" 720 576 ||
  fail "the screen does not show the interlaced picture"
# Sound reached the output.
rendered=$(grep -a 'smpte 2110 rendered: ' "$log" | tail -1)
[[ -n "$rendered" ]] || fail "nothing was rendered"
audio_bytes=$(sed 's/.* \([0-9]*\) audio bytes.*/\1/' <<< "$rendered")
(( audio_bytes > 0 )) || fail "no sound was queued ($rendered)"
(( audio_bytes % 192 == 0 )) || fail "the sound was not queued in whole packets ($rendered)"
grep -aq 'smpte 2110 audio devices opened: [1-9]' "$log" || fail "no SDL audio device was opened for the sound"
# The adapter button names the chosen port as it is, without the overlay of a disconnected adapter
# (with -debug each change of its caption is written with the overlay picture, -1 for none).
grep -aq 'adapter button: [0-9]*: ZQA-2191 (ZQA-2191 port 1, IP[^)]*) overlay -1$' "$log" ||
  fail "the adapter button does not show the port as it is"
if grep -aq 'adapter button: .*ZQA-2191.* overlay 9[3-5]$' "$log"; then
  fail "the adapter button shows the port as disconnected"
fi
if grep -aq "ERROR" "$log"; then fail "the program reported an error"; fi
echo "PASS"
