#!/usr/bin/env bash
# The program in ATSC 3.0 mode under Xvfb (screenshots left in QV_SHOT's folder, named after it,
# when QV_SHOT is set):
#  - the real capture of four MMT services (when the shared test data is there): the "Services"
#    tab lists each with its HEVC 1280x720@59.94 and AAC 48 kHz streams and the signalling, the
#    "Streams" tab the flows; "Start decoding" and "Next" twice play the third service (the first
#    has not one whole picture in the capture): screenshots of the video view a quarter of a
#    second apart differ and each shows a picture (the last picture of a pass stays until the
#    next pass's), and the sound of every pass reaches the audio renderer (it is digital silence
#    in the capture: the device's output is not asked to be loud);
#  - a ROUTE capture generated from an ffmpeg DASH presentation (AVC and AAC) with qv-atsc3gen:
#    the same, and decoding shows moving pictures and sound;
#  - a multicast address in the test's own network namespace, with the ROUTE/MMT layer, fed by a
#    sender that replays the generated capture's datagrams: the same;
#  - the same address with no sender: "No services found", "No signaling found" and "No streams
#    found" each once;
#  - the generated ROUTE capture in an STL tunnel (qv-atsc3gen wrap --stltp), which the program
#    takes apart through the virtual receiver: the same service, decoded;
#  - a ROUTE and an MMT capture that qv-atsc3gen makes from the project's MHAS scene: the MPEG-H
#    stream shows the scene's MHAS packets (sync, configuration, frame, audio scene information),
#    decoded with the program's templates.
# What the views show is read from the trees the program writes with -debug at exit (the
# document's trees composed as the two views compose them) and from the decode services it lists;
# the script waits for the program's -debug lines (the decoding panel refilled, the video view's
# strip) rather than for fixed times.
#   atsc3_window_test.sh PROGRAM ATSC3GEN [REAL [CASES [PREPARED]]]
# With CASES "setup" the ROUTE capture and the settings go into the folder PREPARED, which the
# other cases then start from (else each makes its own).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_retry.sh"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
program=$1
atsc3gen=$2
real=${3:-}
cases=${4:-real route stltp live silent mpegh}  # the cases to run, of these six, or "setup"
prepared=${5:-}                      # the folder "setup" fills, which the cases then share
want() { [[ " $cases " == *" $1 "* ]]; }
qv_window_test_setup atsc3
trap 'rm -rf "$work"' EXIT
shots=${QV_SHOT:+$(dirname "$QV_SHOT")/$(basename "${QV_SHOT%.png}")}
shots=${shots:-$work/shot}

# What every case starts from: the ROUTE capture and the settings of the ATSC 3.0 mode. Made once
# into PREPARED by "setup", or here when no folder is named.
prepare() {
  local into=$1
  # The ROUTE capture: 8 s of a test picture and a tone as DASH, carouselled as one ROUTE service.
  mkdir -p "$into/dash"
  ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "testsrc2=size=320x180:rate=30000/1001:duration=8" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=8" -map 0:v -map 1:a -ac 2 -c:a aac -b:a 64k \
    -c:v libx264 -preset veryfast -bf 0 -g 30 -pix_fmt yuv420p -b:v 300k \
    -f dash -seg_duration 1 -use_template 1 -use_timeline 0 -streaming 0 "$into/dash/manifest.mpd"
  "$atsc3gen" route "$into/dash" "$into/route.pcap" > /dev/null
  # Settings that start the program in ATSC 3.0 mode: the program's own settings file after a
  # first run on the capture, with that source's standard changed to ATSC A/300. The program then
  # opens what its command line names as ATSC 3.0 input.
  cat > "$work/first.sh" <<INNER
#!/usr/bin/env bash
cd "$work"
"$program" -debug "$into/route.pcap" > "$work/first.log" 2>&1 &
pid=\$!
source "$qv_lib"
qv_wait_window \$pid "$work/first.log" '"Quillonview'
kill -TERM \$pid
wait \$pid
INNER
  chmod +x "$work/first.sh"
  qv_xvfb_run "$work/first.log" "$work/first.sh" > /dev/null || { cat "$work/first.log"; fail "the first run did not end cleanly"; }
  local written=$XDG_CONFIG_HOME/Morvik/Quillonview/Quillonview.qxc
  [[ -f "$written" ]] || fail "no settings were written"
  sed -e 's|<Standard mode="dvb">|<Standard mode="atsc3.a/300">|' \
    -e 's|<Device path="\(file:[^"]*route.pcap\)"/>|<Device path="atsc3$\1"/>|' "$written" > "$into/Quillonview.qxc"
  grep -q 'path="atsc3\$file:' "$into/Quillonview.qxc" || fail "the settings do not name the source as ATSC 3.0"
}
if [[ "$cases" == setup ]]; then
  [[ -n "$prepared" ]] || fail "setup: no folder named"
  rm -rf "$prepared"
  mkdir -p "$prepared"
  prepare "$prepared"
  echo "PASS"
  exit 0
fi
if [[ -z "$prepared" ]]; then
  prepared=$work/prepared
  prepare "$prepared"
fi
[[ -f "$prepared/Quillonview.qxc" && -f "$prepared/route.pcap" ]] || fail "nothing prepared in $prepared"
mkdir -p "$XDG_CONFIG_HOME/Morvik/Quillonview"
cp "$prepared/Quillonview.qxc" "$XDG_CONFIG_HOME/Morvik/Quillonview/Quillonview.qxc"
route=$prepared/route.pcap

# How many views of the video a decoding run takes.
views=8

# run NAME SOURCE decode|listed|none [netns]: one run of the program on SOURCE; the Services tab
# with its first two levels open, the Streams tab, and with "decode" the video view twice after
# "Start decoding" (with "listed" the program only waits for the services and for the media of a
# few more seconds). With netns the program runs in a network namespace of its own, whose loopback
# carries multicast, with the replay of the ROUTE capture when NAME is "live".
run() {
  local name=$1 source=$2 mode=$3 netns=${4:-}
  local log=$work/$name.log
  cat > "$work/$name.sh" <<INNER
#!/usr/bin/env bash
# In a network namespace of its own, when asked: only its loopback, which carries multicast.
if [[ -n "$netns" && -z "\${QV_IN_NETNS:-}" ]]; then QV_IN_NETNS=1 exec unshare -n "\$0"; fi
cd "$work"
source "$qv_lib"
if [[ -n "$netns" ]]; then
  ip link set lo up && ip link set lo multicast on || exit 92
  if [[ "$name" == live ]]; then
    python3 "$here/atsc3_replay.py" "$route" 127.0.0.1 120 &
    sender=\$!
  fi
fi
"$program" -debug "$source" > "$log" 2>&1 &
pid=\$!
qv_wait_window \$pid "$log" '"Quillonview'
stop() { kill -TERM \$pid; wait \$pid; exit \$1; }
if [[ "$mode" == decode || "$mode" == listed ]]; then
  # The services arrive with the first snapshots after the signalling was received: the decoding
  # panel lists them.
  qv_wait_line "$log" "decode services: [1-9]" 300 || stop 93
  [[ "$mode" == decode ]] || sleep 3
else
  # Nothing arrives: the views stay as they started.
  sleep 2
fi
tab=\$("$here/layout_point.sh" "$log" 'left pane tab "Services"') || stop 91
qv_click_region "\$QV_LEFT_PANE" \$tab || true
set -- \$tab
# "ATSC 3.0", "Services" and the first service opened from the keyboard.
qv_click_region "\$QV_LEFT_PANE" 60 \$((\$2 + 23)) Right Down Right Down Right || true
import -window root "$shots-$name-services.png"
tab=\$("$here/layout_point.sh" "$log" 'left pane tab "Streams"') || stop 91
qv_click_region "\$QV_LEFT_PANE" \$tab || true
import -window root "$shots-$name-streams.png"
if [[ "$mode" == decode ]]; then
  dec=\$("$here/layout_point.sh" "$log" 'ribbon tab "Decoding"') || stop 91
  qv_click_region "\$QV_RIBBON" \$dec || true
  # "Start decoding": the first element of the first panel. The video view's strip names the
  # service decoded.
  from=\$(wc -l < "$log")
  xdotool mousemove 45 62 click 1
  if [[ "$name" == real ]]; then
    # The real capture's first service has not one whole picture in it: "Next" twice, to the
    # third.
    for n in 2 3; do
      qv_wait_line_after "$log" \$from "strip Svc: [^|]*MMT \$((n - 1)) " 150 || stop 94
      from=\$(wc -l < "$log")
      xdotool mousemove 410 66 click 1
    done
  fi
  # Once the strip gives the size of the pictures, the decoder has given out the first; the
  # views start when the video view shows one.
  qv_wait_line_after "$log" \$from "strip Svc: .* | Res: [1-9]" 200 || stop 95
  qv_wait_picture "$work/$name-first.png" || true
  # Eight views of the video a quarter of a second apart (the real capture holds a quarter of a
  # second of pictures in each 1.4 s pass).
  for i in $(seq -s " " "$views"); do
    import -window root "$shots-$name-decoding\$i.png"
    sleep 0.25
  done
  # A loaded machine may decode nothing new for those two seconds: the last view is taken again
  # until the picture has moved from the first (half a minute at most).
  for ((i = 0; i < 120; i++)); do
    d=\$(compare -metric AE -crop 600x300+500+200 "$shots-$name-decoding1.png" "$shots-$name-decoding$views.png" null: 2>&1 || true)
    d=\${d%% *}; d=\${d%.*}
    [[ "\$d" =~ ^[0-9]+$ ]] && (( d > 1000 )) && break
    sleep 0.25
    import -window root "$shots-$name-decoding$views.png"
  done
fi
kill -TERM \$pid
wait \$pid
[[ -z "\${sender:-}" ]] || kill \$sender 2>/dev/null || true
INNER
  chmod +x "$work/$name.sh"
  rm -f "$work/audio.raw"
  qv_run_window_script "$log" "$work/$name.sh"
}

# Checks of one run: the lines the views show (atsc3: dump) and the decoding.
count() { grep -c -- "$2" "$work/$1.log" || true; }
decoded() {  # decoded NAME
  local name=$1
  grep -q "decoding: 1 service " "$work/$name.log" || fail "$name: no service decoded"
  # The video view: a picture over its area, which changes between the screenshots.
  local differ=0 d i
  for i in $(seq 2 "$views"); do
    d=$(compare -metric AE -crop 600x300+500+200 "$shots-$name-decoding1.png" "$shots-$name-decoding$i.png" \
        null: 2>&1 || true)
    d=${d%% *}
    d=${d%.*}
    [[ "$d" =~ ^[0-9]+$ ]] && (( d > differ )) && differ=$d
  done
  (( differ > 1000 )) || fail "$name: the pictures did not move ($differ pixels differ at most)"
  # A picture, not a plain fill: the most colours any of the views shows on a grid of 8 x 6 points
  # over the video area; and which views show one.
  local colours=0 c shown=0 seen=""
  for i in $(seq "$views"); do
    c=$(qv_picture_colours "$shots-$name-decoding$i.png")
    (( c > colours )) && colours=$c
    if (( c >= 3 )); then shown=$((shown + 1)); seen+="P"; else seen+="-"; fi
  done
  (( colours >= 3 )) || fail "$name: no picture over the video view ($colours colours at 48 points)"
  # The sound the audio renderer played (sample frames a channel, as the program says at exit).
  local frames
  frames=$(sed -n 's/.*decoding: audio \([0-9]*\) sample frames$/\1/p' "$work/$name.log" | tail -n 1)
  echo "$name: the audio renderer played ${frames:-no} sample frames"
  if [[ "$name" == real ]]; then
    # A pass of the real capture holds a quarter of a second of the third service's pictures (15)
    # and 11 AAC frames; the rest of its 1.4 s is black, as the decoder shows when no picture is
    # due. Once a pass's units went out, the decoder gives out the pictures it held back, so each
    # pass plays its pictures in time (the playback tests measure that); here at least two of the
    # eight views, two seconds, show one. The sound of every pass (at least two played) reaches
    # the renderer; it is digital silence in the capture, so the device's output is not asked to
    # be loud.
    echo "$name: views with a picture: $seen"
    (( shown >= 2 )) || fail "$name: fewer than two views show a picture ($seen)"
    (( ${frames:-0} >= 2 * 11 * 1024 )) || fail "$name: the sound of two passes did not reach the audio renderer"
    return 0
  fi
  python3 - "$work/audio.raw" <<'PY' || fail "$name: the audio device played only silence"
import os, sys
data = open(sys.argv[1], 'rb').read() if os.path.exists(sys.argv[1]) else b''
loud = sum(1 for i in range(0, len(data) - 1, 2) if data[i] | data[i + 1])
print(f"audio: {len(data)} bytes, {loud} non-zero samples")
sys.exit(0 if loud > 4800 else 1)
PY
}

export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$work/audio.raw

if want real && [[ -n "$real" && -f "$real" ]]; then
  cp "$real" "$work/mmt4.pcap"
  run real "$work/mmt4.pcap" decode
  for n in 1 2 3 4; do
    [[ $(count real "atsc3:     ATEME MMT $n ") -eq 1 ]] || fail "real: service ATEME MMT $n is not listed once"
    grep -q "decode service: 100$n ATEME MMT $n | PacketID 35 (HEVC) | PacketID 36 (AAC)$" "$work/real.log" ||
      fail "real: ATEME MMT $n is not offered with its HEVC and AAC streams"
  done
  # Each service's streams (the Services tab, then the same streams in the Streams tab).
  [[ $(count real "atsc3:       HEVC |   1280x720@59.94 ") -eq 4 ]] || fail "real: not four HEVC 1280x720@59.94 streams"
  [[ $(count real "atsc3:       AAC |   48.0kHz ") -eq 4 ]] || fail "real: not four AAC 48 kHz streams"
  grep -q "atsc3:   Signaling " "$work/real.log" || fail "real: no signalling"
  grep -q "decoding: 1 service 1003$" "$work/real.log" || fail "real: the third service is not decoded"
  for flow in "224.0.23.60:4937  LLS" "172.16.200.1@239.255.10.1:51001" "172.16.200.1@239.255.10.4:51004"; do
    grep -qF "atsc3:   $flow" "$work/real.log" || fail "real: the flow $flow is not in the Streams tab"
  done
  decoded real
elif want real; then
  echo "shared test data absent: the real capture's case is skipped"
fi

if want route; then
run route "$route" decode
grep -q "decode service: 5001 Generated DASH | TSI 1 (AVC) | TSI 2 (AAC)$" "$work/route.log" ||
  fail "route: the service is not offered with its AVC and AAC streams"
grep -q "atsc3:       AVC |   320x180@29.97 " "$work/route.log" || fail "route: no AVC 320x180 stream in the Services tab"
grep -q "atsc3:       AAC |   48.0kHz " "$work/route.log" || fail "route: no AAC 48 kHz stream in the Services tab"
decoded route
fi

if want stltp; then
  # The same capture in an STL tunnel, under the settings the ROUTE capture has (its standard).
  "$atsc3gen" wrap --stltp 239.0.0.2:30000 "$route" "$work/stltp.pcap" > /dev/null
  settings=$XDG_CONFIG_HOME/Morvik/Quillonview/Quillonview.qxc
  sed -e "s|$route|$work/stltp.pcap|g" "$prepared/Quillonview.qxc" > "$settings"
  run stltp "$work/stltp.pcap" decode
  cp "$prepared/Quillonview.qxc" "$settings"
  grep -q "decode service: 5001 Generated DASH | TSI 1 (AVC) | TSI 2 (AAC)$" "$work/stltp.log" ||
    fail "stltp: the service is not offered with its AVC and AAC streams"
  decoded stltp
fi

if ! want live && ! want silent; then
  :
elif ip link > /dev/null 2>&1 && unshare -n true 2> /dev/null; then
  if want live; then
    run live "udp://127.0.0.1:4937" decode netns
    grep -q "decode service: 5001 Generated DASH | TSI 1 (AVC) | TSI 2 (AAC)$" "$work/live.log" ||
      fail "live: the service is not offered with its AVC and AAC streams"
    decoded live
  fi
  if want silent; then
    run silent "udp://127.0.0.1:4937" none netns
    for line in "No services found" "No signaling found" "No streams found"; do
      [[ $(count silent "atsc3: .*$line") -eq 1 ]] || fail "silent: \"$line\" is not shown once"
    done
  fi
else
  echo "no network namespace of its own here: the multicast cases are skipped"
fi

if want mpegh; then
  "$atsc3gen" mhas "$here/../fixtures/mpegh/scene.mhas" "$work/mhas" > /dev/null
  "$atsc3gen" route "$work/mhas" "$work/mhas-route.pcap" > /dev/null
  "$atsc3gen" mmt "$work/mhas/stream0.mp4" "$work/mhas-mmt.pcap" > /dev/null
  for protocol in route mmt; do
    run "mpegh-$protocol" "$work/mhas-$protocol.pcap" listed
    # The kinds of packet that the first access unit already brings (the paced capture's last
    # ones may not have arrived when the program closes).
    for packet in "6 |   (PACTYP_SYNC)" "1 |   (PACTYP_MPEGH3DACFG)" "2 |   (PACTYP_MPEGH3DAFRAME)" \
                  "3 |   (PACTYP_AUDIOSCENEINFO)"; do
      grep -qF "Packet type   | $packet" "$work/mpegh-$protocol.log" ||
        fail "mpegh-$protocol: the MPEG-H stream does not show its packet type $packet"
    done
    grep -qF "Profile and level   | 0x0C |   (Low complexity profile, level 2)" "$work/mpegh-$protocol.log" ||
      fail "mpegh-$protocol: the configuration packet is not decoded"
  done
fi
echo "PASS"
