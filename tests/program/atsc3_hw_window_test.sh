#!/usr/bin/env bash
# The program in ATSC 3.0 mode on a receiver port under Xvfb: a simulated function-block card
# whose ATSC 3.0 demodulator port (transparent units) plays CAPTURE, a link-layer capture, with a
# script that reports an MER of 21.5 dB. The port is chosen from the adapter drop-down of the
# ATSC 3.0 mode:
#  - locked: the status bar shows the script's MER, and the "Services" tab lists the services
#    that qv-atsc3dump finds in the same capture read as a file (read from the trees the program
#    writes with -debug at exit);
#  - a port that loses its lock after five seconds: "Lost input signal", and the MER gives way to
#    "No lock" (that the channel's queue is emptied is for the unit tests).
# Screenshots are left in QV_SHOT (-services.png, -streams.png, -lost.png) when set.
#   atsc3_hw_window_test.sh PROGRAM ATSC3DUMP CAPTURE
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_retry.sh"
program=$1
atsc3dump=$2
capture=$3
[[ -f "$capture" ]] || { echo "SKIP: $capture is absent"; exit 0; }
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
qv_window_test_setup atsc3hw
shot=${QV_SHOT:-$work/shot.png}

# What the file gives: the services' short names.
"$atsc3dump" "$capture" > "$work/dump.json"
python3 -c 'import json, sys; [print(s["shortServiceName"]) for s in json.load(open(sys.argv[1]))["slt"]["services"]]' \
  "$work/dump.json" | sort > "$work/want.txt"
[[ -s "$work/want.txt" ]] || fail "qv-atsc3dump found no service in $capture"

# run NAME UNLOCKMS: one run of the program on the port, whose lock goes UNLOCKMS after it came
# (-1: never).
run() {
  local name=$1 unlock=$2
  local log=$work/$name.log
  # Each run starts from no settings, in MPEG-TS mode (a settings file would reopen the port).
  rm -rf "$XDG_CONFIG_HOME"
  cat > "$work/$name.xml" <<XML
<catalogue><zqeservice/>
  <driver name="ZqPcie" version="2.1.0.0"/>
  <device family="pcie" type="2191" serial="2191000777" firmware="5" bus="6" slot="1" blocks="1">
    <vpd keyword="PN" text="ZQA-2191"/>
    <port caps="52 89 80 79 190 41">
      <input pcap="$capture"/>
      <demod freq="474000000" tolerance="2000000000" mod="69" unlockms="$unlock">
        <zqstat at="0" res="0" sid="262" xid0="-1" xid1="-1" xid2="-1" xid3="-1" vt="3" int="215"/>
      </demod>
    </port>
  </device>
</catalogue>
XML
  qv_use_catalogue "$work/$name.xml"
  cat > "$work/$name.sh" <<INNER
#!/usr/bin/env bash
cd "$work"
"$program" -debug > "$log" 2>&1 &
pid=\$!
source "$qv_lib"
qv_wait_window \$pid "$log" '"Quillonview'
stop() { kill -TERM \$pid; wait \$pid; exit \$1; }
mode=\$("$here/layout_point.sh" "$log" 'ribbon command 33202 "ATSC 3.0"') || stop 91
xdotool mousemove \$mode click 1
# The port from the adapter drop-down (once the start-up scan lists it).
qv_choose_port "$log" "$here" "$(qv_port_item ZQA-2191 1)" || stop \$((90 + \$?))
before=\$qv_before
qv_wait_line "$log" "message .*Open: hw://2191000777:1" 100 || stop 94
qv_wait_line "$log" "rf status: .*MER: 21.5 dB" 200 || stop 95
if [[ "$name" == locked ]]; then
  qv_wait_line "$log" "decode services: [1-9]" 300 || stop 96
  # The signalling of every service is repeated within the capture's second and a half.
  sleep 4
  tab=\$("$here/layout_point.sh" "$log" 'left pane tab "Services"') || stop 91
  qv_click_region "\$QV_LEFT_PANE" \$tab || true
  set -- \$tab
  qv_click_region "\$QV_LEFT_PANE" 60 \$((\$2 + 23)) Right Down Down Right Down Right || true
  import -window root "${shot%.png}-services.png" || true
  tab=\$("$here/layout_point.sh" "$log" 'left pane tab "Streams"') || stop 91
  qv_click_region "\$QV_LEFT_PANE" \$tab || true
  import -window root "${shot%.png}-streams.png" || true
else
  qv_wait_line "$log" "message .*Lost input signal" 300 || stop 97
  qv_wait_line "$log" "rf status: .*MER: No lock" 100 || stop 98
  qv_wait_region_still 1280x1024+0+0 30 || true
  import -window root "${shot%.png}-lost.png" || true
fi
kill -TERM \$pid
wait \$pid
INNER
  chmod +x "$work/$name.sh"
  qv_run_window_script "$log" "$work/$name.sh"
}

run locked -1
while IFS= read -r service; do
  [[ $(grep -acF "atsc3:     $service " "$work/locked.log") -eq 1 ]] ||
    fail "the Services tab does not list '$service' once (qv-atsc3dump finds it in the capture)"
done < "$work/want.txt"
listed=$(grep -ac "^quillonview: atsc3:     [^ |]" "$work/locked.log" || true)
grep -aq "rf status: .*MER: 21.5 dB" "$work/locked.log" || fail "the status does not show the script's MER"

run lost 5000
grep -aq "message .*Input signal detected" "$work/lost.log" || fail "lost: the signal was never detected"
grep -aq "rf status: .*MER: No lock" "$work/lost.log" || fail "lost: the status does not show the lost lock"
echo "PASS ($listed service lines)"
