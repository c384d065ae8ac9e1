#!/usr/bin/env bash
# An ATSC 3.0 receiver port of a simulated function-block card tuned from the Home category
# under Xvfb. The port (the default range of an ATSC 3.0 tuner, 50 to 860 MHz, as its device gives
# none; spectral inversion handled by itself) locks only at
# 593 MHz, plays CAPTURE (a link-layer capture) there and reports RF level and MER from its script.
# Chosen in the adapter drop-down of the ATSC 3.0 mode it is tuned to the middle of its range,
# shown in the frequency box with both gauges; 593 typed into the box tunes it there: the box shows
# it, the port locks and the gauges show the script's values. 900 typed is outside the port's
# range: refused with the receiver's range in the message bar, and the box and the tuning stay at
# 593 MHz. Screenshots are left in QV_SHOT_DIR when set.
#   atsc3_tuning_window_test.sh PROGRAM CAPTURE
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_retry.sh"
program=$1
capture=$2
[[ -f "$capture" ]] || { echo "SKIP: $capture is absent"; exit 0; }
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
qv_window_test_setup atsc3tuning

serial=2191000778
stat() { echo "<zqstat at=\"-1\" res=\"0\" sid=\"$1\" xid0=\"-1\" xid1=\"-1\" xid2=\"-1\" xid3=\"-1\" vt=\"3\" int=\"$2\"/>"; }
cat > "$work/catalogue.xml" <<XML
<catalogue><zqeservice/>
  <driver name="ZqPcie" version="2.1.0.0"/>
  <device family="pcie" type="2191" serial="$serial" firmware="5" bus="6" slot="1" blocks="1">
    <vpd keyword="PN" text="ZQA-2191"/>
    <port caps="52 89 80 79 190 41">
      <input pcap="$capture" loop="1"/>
      <demod freq="593000000" tolerance="1000000" mod="69" lockms="200">
        $(stat 5 -350)
        $(stat 262 215)
      </demod>
    </port>
  </device>
</catalogue>
XML
qv_use_catalogue "$work/catalogue.xml"

log=$work/run.log
shots=${QV_SHOT_DIR:-$work}
refusal="Frequency 900.000 MHz refused: outside the receiver's range of 50.000 to 860.000 MHz"
cat > "$work/inner.sh" <<INNER
#!/usr/bin/env bash
cd "$work"
"$program" -debug > "$log" 2>&1 &
pid=\$!
source "$qv_lib"
qv_wait_window \$pid "$log" '"Quillonview'
stop() { import -window root "$shots/atsc3-tuning-failed.png" || true; kill -TERM \$pid; wait \$pid; exit \$1; }
# Types a frequency into the box, as the operator does.
tune() {
  local field
  field=\$("$here/layout_point.sh" "$log" 'ribbon field 33081 "Frequency"') || stop 98
  xdotool mousemove \$field click 1
  xdotool key ctrl+a
  xdotool type "\$1"
  xdotool key Return
}
mode=\$("$here/layout_point.sh" "$log" 'ribbon command 33202 "ATSC 3.0"') || stop 90
xdotool mousemove \$mode click 1
qv_choose_port "$log" "$here" "$(qv_port_item ZQA-2191 1)" || stop \$((91 + \$?))
before=\$qv_before
qv_wait_line_after "$log" \$before "Open: hw://$serial:1" 100 || stop 95
# The middle of the range, and the gauges of what the receiver reports.
qv_wait_line_after "$log" \$before "tuning: Frequency: .* MHz | gauges: Level MER" 200 || stop 94
sleep 2
import -window root "$shots/atsc3-tuning-middle.png" || true
before=\$(wc -l < "$log")
tune 593
qv_wait_line_after "$log" \$before "tuning: Frequency: 593.000 MHz | gauges: Level MER" 200 || stop 89
qv_wait_line_after "$log" \$before "rf status: Level: -83.8 dBm | MER: 21.5 dB" 300 || stop 88
qv_wait_line_after "$log" \$before "message info: .*Input signal detected" 300 || stop 87
sleep 2
import -window root "$shots/atsc3-tuning-locked.png" || true
before=\$(wc -l < "$log")
tune 900
qv_wait_line_after "$log" \$before "$refusal" 200 || stop 86
sleep 2
import -window root "$shots/atsc3-tuning-refused.png" || true
echo "after refusal: \$before" > "$work/refused.txt"
kill -TERM \$pid
wait \$pid
INNER
chmod +x "$work/inner.sh"
qv_run_window_script "$log" "$work/inner.sh"

grep -aqF "$refusal" "$log" || fail "the out-of-range frequency was not refused"
# Before 593 MHz was typed the port was tuned elsewhere, unlocked.
first=$(grep -a -m 1 "tuning: Frequency: " "$log")
[[ -n "$first" && "$first" != *"593.000 MHz"* ]] || fail "the port was not first tuned to the middle of its range ($first)"
from=$(sed 's/after refusal: //' "$work/refused.txt")
# Refused: no other frequency was tuned or shown afterwards, and the port stayed locked.
if tail -n +"$((from + 1))" "$log" | grep -a "tuning: Frequency: " | grep -v "593.000 MHz" > /dev/null; then
  fail "the box left 593 MHz after the refusal"
fi
if tail -n +"$((from + 1))" "$log" | grep -a "rf status: .*MER: No lock\|Lost input signal" > /dev/null; then
  fail "the port lost its lock after the refusal"
fi
if grep -aq "ERROR" "$log"; then fail "the program reported an error"; fi
echo "PASS"
