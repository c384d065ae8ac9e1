#!/usr/bin/env bash
# Carrier-ID reception in the program under Xvfb. A simulated satellite receiver port (type 376,
# RX_CID) plays, looped, an IQ recording of two carrier-ID signals that
# tools/cidfixtures/cidgen.py writes at test time, 31 kHz above and 47 kHz below the tuner
# frequency:
#   - GUID 7D19FF:FE0C4A2A (the maker's own, titled " Morvik Digital Video"), at latitude
#     51.47 N and longitude 12.34 W;
#   - GUID C0FFEE:12345678 ("Signal N"), at latitude 33.86 S and longitude 151.21 E;
#   - both with a telephone number and twenty characters of user data.
# A carrier-ID frame takes 4.46 s and carries two of the twelve fields; each signal sends the six
# frames that carry all twelve in turn, so the loop is 26.8 s. The recording is cyclic, so that the
# loop has no seam: a receiver that misses a frame (a loaded machine) decodes it on the next pass.
# It is written before the program starts: the simulated port takes the file's length when it is
# first opened, and a port opened while the file is still being written would loop over its first
# part only (the frames that follow would never come).
# The port's sample clock runs SLOWDOWN times slower than a real receiver's (the third argument; 4
# in a sanitized build, 2 in an optimised one): the samples are the same, so what is decoded is
# too, but a loaded machine's reader and demodulators get that many times the time to keep up.
# At the real rate a reader held off the processor for 1.2 s loses samples from the port's 8 MiB
# FIFO ("Hardware overflow"): the loss is reported and the demodulators find both signals again,
# but the check that no ERROR line appears would fail.
# The port is chosen in the adapter
# drop-down (its only standard is DVB-CID), the search is started with the "Search CID signals"
# panel's button, and the test waits until the panel says "  2 Detected", the CID tab lists both
# signals with their GUIDs and frequencies, and the CID Detail tab shows each signal's identity
# (title, GUID, position, telephone, user data) when it is chosen in the list with the keyboard
# (End: the last signal; Home, Down: the first).
# Every wait is for a line of the program's log, with deadlines of a minute or more, those that
# wait for signal SLOWDOWN times longer.
# With "stall" as the fourth argument the program is stopped for 3 x SLOWDOWN s once the first
# signal's identity is shown, longer than the port's FIFO holds: the overflow must be reported in
# the message bar, no signal may be lost for it (the demodulators find both again), and the
# keyboard choices that follow must still show both signals' identities. Any other ERROR fails.
# Screenshots are left in QV_SHOT_DIR when set (cid-list.png, cid-detail.png).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_retry.sh"
program=$1
generator=$2
slowdown=${3:-1}
mode=${4:-}
[[ $slowdown =~ ^[1-9][0-9]*$ ]] || { echo "FAIL: the slowdown is a whole number above 0" >&2; exit 1; }
[[ -z $mode || $mode == stall ]] || { echo "FAIL: the fourth argument is stall or nothing" >&2; exit 1; }
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
grep -qw avx2 /proc/cpuinfo || { echo "SKIP: the processor has no AVX2"; exit 0; }
python=
for p in /usr/bin/python3 python3; do
  if "$p" -c 'import numpy' 2>/dev/null; then python=$p; break; fi
done
[[ -n "$python" ]] || { echo "SKIP: python3 with numpy is not installed"; exit 0; }
qv_window_test_setup cid

serial=376000066
# A new receiver record starts in the middle of the L-band (950 to 2150 MHz) on its 8 MHz raster.
tuner_mhz=1544
# Each signal's loop starts 30 bits before the sync word of its second frame, so that the
# receiver, which needs a few code periods to find and lock a signal, sees that whole frame. (The
# second signal's last frame carries 0x10 in field 0, which nothing shows, so that its frames hold
# an even number of ones, as a loop without a seam needs.)
scenario='{"cyclic": true, "noise": 0.02, "seed": 3, "signals": [
 {"freq": 31000, "amp": 0.02, "delay": 100, "start_bit": 214, "frames": [
  {"id": "007D19FFFE0C4A2A", "type1": 1, "content1": "0141B0", "type2": 2, "content2": "002691"},
  {"id": "007D19FFFE0C4A2A", "type1": 3, "content1": "441632", "type2": 4, "content2": "960123"},
  {"id": "007D19FFFE0C4A2A", "type1": 5, "content1": "D47FFF", "type2": 6, "content2": "9BBF97"},
  {"id": "007D19FFFE0C4A2A", "type1": 7, "content1": "6D3AD0", "type2": 8, "content2": "75E1B3"},
  {"id": "007D19FFFE0C4A2A", "type1": 9, "content1": "4EED68", "type2": 10, "content2": "2475C4"},
  {"id": "007D19FFFE0C4A2A", "type1": 11, "content1": "820B10", "type2": 0, "content2": "000000"}]},
 {"freq": -47000, "amp": 0.02, "delay": 16000, "start_bit": 214, "frames": [
  {"id": "00C0FFEE12345678", "type1": 1, "content1": "00D3A1", "type2": 2, "content2": "01D888"},
  {"id": "00C0FFEE12345678", "type1": 3, "content1": "612555", "type2": 4, "content2": "012344"},
  {"id": "00C0FFEE12345678", "type1": 5, "content1": "FFFFFF", "type2": 6, "content2": "A7E726"},
  {"id": "00C0FFEE12345678", "type1": 7, "content1": "ECBE50", "type2": 8, "content2": "65C3CB"},
  {"id": "00C0FFEE12345678", "type1": 9, "content1": "A6841C", "type2": 10, "content2": "FA61E9"},
  {"id": "00C0FFEE12345678", "type1": 11, "content1": "A77EE0", "type2": 0, "content2": "000010"}]}]}'
# The recording (27 s of signal, 192 MB) is written once per build tree and kept beside the other
# carrier-ID test signals (test-iq/cid in the build folder that holds the program), with the
# digest of its scenario and of the generator: both window tests read it, and only the first run
# in a tree pays the generator's processor time. A recording whose digest differs is written
# again while the cache's lock is held, so that a test started beside waits for it instead of
# writing it too, under a name of this run's own and renamed into place, so that nothing ever
# reads one half written. A program outside a build tree gets one in the scratch folder.
digest=$(printf '%s\n' "$scenario" | cat - "$generator" | sha256sum | cut -d' ' -f1)
tree=$(cd "$(dirname "$program")" && pwd)
while [[ $tree != / && ! -f $tree/CMakeCache.txt ]]; do tree=$(dirname "$tree"); done
if [[ -f $tree/CMakeCache.txt ]]; then
  iq=$tree/test-iq/cid/window.iq
  mkdir -p "$(dirname "$iq")"
else
  iq=$work/cid.iq
fi
exec 9> "$iq.lock"
flock 9
if [[ ! -f $iq || "$(cat "$iq.digest" 2>/dev/null)" != "$digest" ]]; then
  trap 'rm -rf "$work" "$iq.$$" "$iq.digest.$$"' EXIT
  "$python" "$generator" iq "$iq.$$" "$scenario" || fail 'the generator could not write the recording'
  echo "$digest" > "$iq.digest.$$"
  mv -f "$iq.$$" "$iq"
  mv -f "$iq.digest.$$" "$iq.digest"
fi
exec 9>&-

cat > "$work/catalogue.xml" <<XML
<catalogue>
  <zqeservice/>
  <driver name="Zqa" version="4.28.7.283"/>
  <device family="pcie" type="376" subtype="0" serial="$serial" firmware="3" bus="4" slot="1">
    <vpd keyword="PN" text="ZQA-376"/>
    <port caps="52 80 89 196 198 203">
      <io group="0" value="21" sub="-1"/><io group="1" value="37" sub="-1"/>
      <input iq="$iq" loop="1" slowdown="$slowdown"/>
    </port>
  </device>
</catalogue>
XML
qv_use_catalogue "$work/catalogue.xml"

log=$work/run.log
shots=${QV_SHOT_DIR:-$work}
# The panel's count, with the button in either state: the receiver reports the signals it found
# at its next report (every two seconds), and the report of the search's end gives the button's
# state before the count, so a search that ends soon after finding them shows "Restart" first.
detected='cid search: [A-Za-z]* | [0-9]*% |   2 Detected'
cat > "$work/inner.sh" <<INNER
#!/usr/bin/env bash
cd "$work"
"$program" -debug > "$log" 2>&1 &
pid=\$!
source "$qv_lib"
qv_wait_window \$pid "$log" '"Quillonview'
stop() { kill -TERM \$pid; wait \$pid; exit \$1; }
qv_choose_port "$log" "$here" "$(qv_port_item ZQA-376 1)" || stop \$((91 + \$?))
before=\$qv_before
qv_wait_line_after "$log" \$before "Open: hw://$serial:1" 100 || stop 95
# The search panel shows once the port runs as a carrier-ID receiver.
qv_wait_line_after "$log" \$before 'layout ribbon command 33502 "Start"' 100 || stop 96
start=\$("$here/layout_point.sh" "$log" 'ribbon command 33502 "Start"') || stop 98
tab=\$("$here/layout_point.sh" "$log" 'left pane tab "CID"') || stop 99
detail=\$("$here/layout_point.sh" "$log" 'right pane tab "CID Detail"') || stop 100
xdotool mousemove \$tab click 1
xdotool mousemove \$detail click 1
before=\$(wc -l < "$log")
xdotool mousemove \$start click 1
qv_wait_line_after "$log" \$before '$detected' \$((600 * $slowdown)) || stop 101
# Both signals' frames: the list shows both GUIDs, the detail the first signal's whole identity
# once all six of its frames came by (half a minute of signal).
qv_wait_line_after "$log" \$before 'cid list: .*GUID:   7D:19:FF:FE:0C:4A:2A' \$((900 * $slowdown)) || stop 102
qv_wait_line_after "$log" \$before 'cid list: .*GUID:   C0:FF:EE:12:34:56:78' \$((900 * $slowdown)) || stop 103
qv_wait_line_after "$log" \$before 'cid detail: selected 1 | .*|  \(51.47 N\|33.86 S\) | .* |  \(Morvik uplink Hub A1\|Sydney earth station\)\$' \$((1800 * $slowdown)) || stop 107
import -window root "$shots/cid-detail.png" || true
if [[ "$mode" == stall ]]; then
  before=\$(wc -l < "$log")
  kill -STOP \$pid
  sleep \$((3 * $slowdown))
  kill -CONT \$pid
  qv_wait_line_after "$log" \$before 'message system: .*ERROR: Hardware overflow detected' \$((600 * $slowdown)) || stop 108
  # Longer than the demodulators took, before they found their signals again, to give both up
  # after an overflow (four losses, under two seconds of signal).
  sleep \$((5 * $slowdown))
  import -window root "$shots/cid-overflow.png" || true
fi
# A click on the list's empty space below its lines gives it the keyboard; the first key makes
# the root line current (the no-signal choice), the next one moves on from there.
read -r x y <<< "\$tab"
xdotool mousemove \$x \$((y + 300)) click 1
before=\$(wc -l < "$log")
xdotool key End
qv_wait_line_after "$log" \$before 'cid detail: selected 0 ' 300 || stop 104
xdotool key End
qv_wait_line_after "$log" \$before 'cid detail: selected 2 | .*|  \(51.47 N\|33.86 S\) | .* |  \(Morvik uplink Hub A1\|Sydney earth station\)\$' 900 || stop 105
import -window root "$shots/cid-list.png" || true
before=\$(wc -l < "$log")
xdotool key Home Down
qv_wait_line_after "$log" \$before 'cid detail: selected 1 | .*|  \(51.47 N\|33.86 S\) | .* |  \(Morvik uplink Hub A1\|Sydney earth station\)\$' 900 || stop 106
kill -TERM \$pid
wait \$pid
INNER
chmod +x "$work/inner.sh"
qv_run_window_script "$log" "$work/inner.sh"

grep -aq "$detected" "$log" || fail 'the search panel never said "  2 Detected"'
# The CID tab: both signals with their GUIDs and the frequencies the search found them at.
list=$(grep -a 'cid list: ' "$log" | sed 's/^.*cid list: //')
grep -qx '   Morvik Digital Video' <<< "$list" || fail "the list lacks the maker's signal"
grep -qx '  Signal [12]' <<< "$list" || fail 'the list lacks the second signal'
grep -qx '    GUID:   7D:19:FF:FE:0C:4A:2A' <<< "$list" || fail "the list lacks the maker's GUID"
grep -qx '    GUID:   C0:FF:EE:12:34:56:78' <<< "$list" || fail "the list lacks the second GUID"
grep -qx "    Frequency:   ${tuner_mhz}.031 Mhz" <<< "$list" || fail 'the list lacks the first frequency'
grep -qx "    Frequency:   $((tuner_mhz - 1)).953 Mhz" <<< "$list" || fail 'the list lacks the second frequency'
grep -qx '    Status:   TRACKING' <<< "$list" || fail 'no signal is tracked'
# The CID Detail tab: each signal's identity as its frame carried it.
grep -aqx '.*cid detail: selected [12] | title  Morvik Digital Video |  Morvik Digital Video |  7D:19:FF:FE:0C:4A:2A |  51.47 N |  12.34 W |  441632960123 ext.47 |  Morvik uplink Hub A1' "$log" ||
  fail "the detail never showed the maker's signal with its position, telephone and user data"
grep -aqx '.*cid detail: selected [12] | title Signal [12] | Signal [12] |  C0:FF:EE:12:34:56:78 |  33.86 S |  151.21 E |  612555012344 |  Sydney earth station' "$log" ||
  fail 'the detail never showed the second signal with its position, telephone and user data'
if [[ "$mode" == stall ]]; then
  overflow=$(grep -an -m 1 'message system: .*ERROR: Hardware overflow detected' "$log" | cut -d: -f1)
  [[ -n "$overflow" ]] || fail 'the overflow was not reported'
  if tail -n +"$overflow" "$log" | grep -a 'cid list: .*HAS BEEN LOST' > /dev/null; then
    fail 'a signal was lost for the overflow'
  fi
  if grep -a "ERROR" "$log" | grep -av 'ERROR: Hardware overflow detected' > /dev/null; then fail "the program reported another error"; fi
elif grep -aq "ERROR" "$log"; then
  fail "the program reported an error"
fi
echo "PASS"
