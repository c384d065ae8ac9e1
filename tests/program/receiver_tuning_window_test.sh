#!/usr/bin/env bash
# A DVB-T2 receiver port of a simulated card tuned from the Home category under Xvfb. The port
# (51 to 858 MHz, no inversion handling of its own and no inversion setting) locks only at
# 602 MHz, plays STREAM there and reports RF level and MER from its script. Chosen in the adapter
# drop-down it is tuned to the middle of its range, shown in the frequency box with both gauges;
# 602 typed into the box tunes it there: the box shows it, the port locks and the gauges show the
# script's values. 900 typed is outside the port's range: refused with the receiver's range in
# the message bar, and the box and the tuning stay at 602 MHz. Screenshots are left in
# QV_SHOT_DIR when set.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_retry.sh"
program=$1
stream=$2
[[ -f "$stream" ]] || { echo "SKIP: $stream is absent"; exit 0; }
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
qv_window_test_setup tuning

serial=2139000071
stat() { echo "<zqstat at=\"-1\" res=\"0\" sid=\"$1\" xid0=\"-1\" xid1=\"-1\" xid2=\"-1\" xid3=\"-1\" vt=\"3\" int=\"$2\"/>"; }
cat > "$work/catalogue.xml" <<XML
<catalogue><zqeservice/>
  <driver name="Zqa" version="4.28.7.283"/>
  <device family="pcie" type="2139" subtype="0" serial="$serial" firmware="7" bus="3" slot="2">
    <vpd keyword="PN" text="ZQA-2139"/>
    <port caps="52 89 80 201">
      <io group="0" value="21" sub="-1"/><io group="1" value="37" sub="-1"/>
      <input ts="$stream" rate="4000000" loop="1"/>
      <property name="MOD_FREQ_ABSMAX" value="862"/><property name="MOD_FREQ_ABSMIN" value="50"/>
      <property name="MOD_FREQ_MAX" value="858"/><property name="MOD_FREQ_MIN" value="51"/>
      <demod freq="602000000" tolerance="1000000" mod="11" lockms="200">
        $(stat 5 -350)
        $(stat 262 315)
      </demod>
    </port>
  </device>
</catalogue>
XML
qv_use_catalogue "$work/catalogue.xml"
mkdir -m 700 "$work/pipes"
export ZQAPI_PIPE_DIR=$work/pipes

log=$work/run.log
shots=${QV_SHOT_DIR:-$work}
refusal="Frequency 900.000 MHz refused: outside the receiver's range of 51.000 to 858.000 MHz"
cat > "$work/inner.sh" <<INNER
#!/usr/bin/env bash
cd "$work"
"$program" -debug > "$log" 2>&1 &
pid=\$!
source "$qv_lib"
qv_wait_window \$pid "$log" '"Quillonview'
stop() { import -window root "$shots/tuning-failed.png" || true; kill -TERM \$pid; wait \$pid; exit \$1; }
# Types a frequency into the box, as the operator does.
tune() {
  local field
  field=\$("$here/layout_point.sh" "$log" 'ribbon field 33081 "Frequency"') || stop 98
  xdotool mousemove \$field click 1
  xdotool key ctrl+a
  xdotool type "\$1"
  xdotool key Return
}
qv_choose_port "$log" "$here" "$(qv_port_item ZQA-2139 1)" || stop \$((91 + \$?))
before=\$qv_before
qv_wait_line_after "$log" \$before "Open: hw://$serial:1" 100 || stop 95
# The middle of the range, and the gauges of what the receiver reports.
qv_wait_line_after "$log" \$before "tuning: Frequency: 448.000 MHz | gauges: Level MER" 200 || stop 94
# The gauges widen the ribbon's RF group: the box is clicked where it is laid out afterwards.
gauges=\$(grep -an "tuning: Frequency: 448.000 MHz | gauges: Level MER" "$log" | head -1 | cut -d: -f1)
qv_wait_line_after "$log" \$gauges 'layout ribbon field 33081 "Frequency"' 50 || true
qv_wait_region_still "\$QV_RIBBON" 30 || true
before=\$(wc -l < "$log")
tune 602
qv_wait_line_after "$log" \$before "tuning: Frequency: 602.000 MHz | gauges: Level MER" 200 || stop 89
qv_wait_line_after "$log" \$before "rf status: Level: -83.8 dBm | MER: 31.5 dB" 300 || stop 88
qv_wait_line_after "$log" \$before "modulation: DVB-T2 Parameters" 300 || stop 87
qv_wait_region_still "\$QV_RIBBON" 30 || true
import -window root "$shots/tuning-locked.png" || true
before=\$(wc -l < "$log")
tune 900
qv_wait_line_after "$log" \$before "$refusal" 200 || stop 86
# Two seconds in which nothing may be tuned or lost (checked below).
sleep 2
import -window root "$shots/tuning-refused.png" || true
echo "after refusal: \$before" > "$work/refused.txt"
kill -TERM \$pid
wait \$pid
INNER
chmod +x "$work/inner.sh"
qv_run_window_script "$log" "$work/inner.sh"

grep -aqF "$refusal" "$log" || fail "the out-of-range frequency was not refused"
from=$(sed 's/after refusal: //' "$work/refused.txt")
# Refused: no other frequency was tuned or shown afterwards, and the port stayed locked.
if tail -n +"$((from + 1))" "$log" | grep -a "tuning: Frequency: " | grep -v "602.000 MHz" > /dev/null; then
  fail "the box left 602 MHz after the refusal"
fi
if tail -n +"$((from + 1))" "$log" | grep -a "rf status: .*MER: No lock" > /dev/null; then
  fail "the port lost its lock after the refusal"
fi
if grep -aq "ERROR" "$log"; then fail "the program reported an error"; fi
echo "PASS"
