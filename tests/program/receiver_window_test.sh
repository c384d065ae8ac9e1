#!/usr/bin/env bash
# A DVB-T2 receiver of the maker's hardware, simulated from a catalogue, analysed by the program
# under Xvfb. The card's demodulator port locks wherever the program tunes it, plays STREAM while
# locked and reports, from its script, RF level, MER and the DVB-T2 L1 record of STATISTIC (two
# PLPs); 25 s after the tuning it loses lock. The port is chosen in the adapter drop-down: the RF
# panel shows the script's level and MER (-83.8 dBm, 31.5 dB), the "Transport Stream" tree shows
# "DVB-T2 Parameters" with both PLPs, the tuned one selected; after the loss the MER gauge says
# "No lock".
# Screenshots are left in QV_SHOT (locked) and QV_SHOT_UNLOCKED when set.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_retry.sh"
program=$1
stream=$2
statistic=$3
[[ -f "$stream" ]] || { echo "SKIP: $stream is absent"; exit 0; }
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
qv_window_test_setup receiver

serial=2139000066
stat() { echo "<zqstat at=\"-1\" res=\"0\" sid=\"$1\" xid0=\"-1\" xid1=\"-1\" xid2=\"-1\" xid3=\"-1\" vt=\"3\" int=\"$2\"/>"; }
l1=$(sed '1s/<zqstat /<zqstat at="-1" /' "$statistic")
cat > "$work/catalogue.xml" <<XML
<catalogue><zqeservice/>
  <driver name="Zqa" version="4.28.7.283"/>
  <device family="pcie" type="2139" subtype="0" serial="$serial" firmware="7" bus="3" slot="2">
    <vpd keyword="PN" text="ZQA-2139"/>
    <port caps="52 89 80 201 41">
      <io group="0" value="21" sub="-1"/><io group="1" value="37" sub="-1"/>
      <input ts="$stream" rate="4000000" loop="1"/>
      <property name="MOD_FREQ_ABSMAX" value="862"/><property name="MOD_FREQ_ABSMIN" value="50"/>
      <property name="MOD_FREQ_MAX" value="858"/><property name="MOD_FREQ_MIN" value="51"/>
      <demod freq="474000000" tolerance="500000000" mod="11" lockms="200" unlockms="25000">
        $(stat 5 -350)
        $(stat 262 315)
        $l1
      </demod>
    </port>
  </device>
</catalogue>
XML
qv_use_catalogue "$work/catalogue.xml"
mkdir -m 700 "$work/pipes"
export ZQAPI_PIPE_DIR=$work/pipes

log=$work/run.log
shot=${QV_SHOT:-$work/shot.png}
shot2=${QV_SHOT_UNLOCKED:-$work/shot2.png}
cat > "$work/inner.sh" <<INNER
#!/usr/bin/env bash
cd "$work"
"$program" -debug > "$log" 2>&1 &
pid=\$!
source "$qv_lib"
qv_wait_window \$pid "$log" '"Quillonview'
stop() { kill -TERM \$pid; wait \$pid; exit \$1; }
qv_choose_port "$log" "$here" "$(qv_port_item ZQA-2139 1)" || stop \$((91 + \$?))
before=\$qv_before
qv_wait_line_after "$log" \$before "Open: hw://$serial:1" 100 || stop 95
qv_wait_line_after "$log" \$before "rf status: Level: -83.8 dBm | MER: 31.5 dB" 200 || stop 96
qv_wait_line_after "$log" \$before "modulation: DVB-T2 Parameters" 200 || stop 97
tab=\$("$here/layout_point.sh" "$log" 'left pane tab "PID"') || stop 98
pane=\$(qv_region "\$QV_LEFT_PANE")
xdotool mousemove \$tab click 1
qv_wait_region_change "\$QV_LEFT_PANE" "\$pane" 50 || true
import -window root "$shot" || true
qv_wait_line_after "$log" \$before "rf status: .*MER: No lock" 400 || stop 99
# The document drops the subtree at its next refresh after the loss of lock (checked below).
nolock=\$(grep -an "rf status: .*MER: No lock" "$log" | head -1 | cut -d: -f1)
qv_wait_line_after "$log" \$nolock "modulation: (none)" 300 || true
qv_wait_region_still "\$QV_LEFT_PANE" 30 || true
import -window root "$shot2" || true
kill -TERM \$pid
wait \$pid
INNER
chmod +x "$work/inner.sh"
qv_run_window_script "$log" "$work/inner.sh"

# The modulation subtree shown while locked, as the document built it.
sed -n 's/^.*modulation: //p' "$log" > "$work/modulation.txt"
grep -q '^DVB-T2 Parameters$' "$work/modulation.txt" || fail "no DVB-T2 subtree"
for want in '    PLP  0 (Selected)' '    PLP  1' '      FFT mode:  32K' '      Network ID:  12289' \
            '      Modulation:  256-QAM' '      Code rate:  5/6'; do
  grep -qxF -- "${want#  }" "$work/modulation.txt" || fail "the modulation subtree lacks '$want'"
done
grep -aq "rf status: Level: -83.8 dBm | MER: 31.5 dB" "$log" || fail "the RF panel never showed the script's values"
grep -aq "rf status: .*MER: No lock" "$log" || fail "the RF panel never said No lock"
# Without lock the receiver's values are unknown: the modulation subtree goes.
sed -n '/^DVB-T2 Parameters$/,$p' "$work/modulation.txt" | grep -x '(none)' > /dev/null ||
  fail "the modulation subtree stayed after the loss of lock"
if grep -aq "ERROR" "$log"; then fail "the program reported an error"; fi
echo "PASS"
