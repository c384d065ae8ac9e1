#!/usr/bin/env bash
# DAB in the program under Xvfb. A catalogue of simulated devices holds a receiver whose DAB port
# plays ETI (an ETI-NI recording) on Band III channel 12B; the DAB mode and then the port are
# chosen with the mouse. The services tab shows the ensemble and its services, the FIC tab the
# Fast Information Channel, the Home "Decoding" panel lists the services and plays the first one;
# choosing another service in it plays that one. At exit (with -debug) the program lists its DAB
# trees and the panel's entries, which must name what qv-dabdump finds in ETI. SDL's disk audio
# driver takes the sound: it must hold sound after the switch, and the service played before must
# have stopped within a second of the switch. Screenshots are left in QV_SHOT_DIR when set.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_retry.sh"
program=$1
dabdump=$2
eti=$3
[[ -f "$eti" ]] || { echo "SKIP: $eti is absent"; exit 0; }
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
qv_window_test_setup dab
[[ -n "${QV_KEEP_WORK:-}" ]] && { trap - EXIT; echo "work: $work"; }

serial=2139000456
freq=225648000
cat > "$work/catalogue.xml" <<XML
<catalogue><zqeservice/>
  <driver name="Zqa" version="4.28.7.283"/>
  <device family="pcie" type="2139" subtype="0" serial="$serial" firmware="3" bus="4" slot="1">
    <vpd keyword="PN" text="ZQA-2139"/>
    <port caps="52 89 80 37 203 193">
      <io group="0" value="21" sub="-1"/><io group="1" value="37" sub="-1"/>
      <property name="MOD_FREQ_ABSMAX" value="862"/><property name="MOD_FREQ_ABSMIN" value="50"/>
      <property name="MOD_FREQ_MAX" value="858"/><property name="MOD_FREQ_MIN" value="51"/>
      <property name="REGISTERS_IQD" value="1"/><property name="REGISTERS_SRC" value="1"/>
      <table name="DEMOD_LPF_SCALEFACTOR"><entry key="1700000" value="20000"/></table>
      <table name="DEMOD_LPF_1700000HZ"><entry key="0" value="5"/><entry key="1" value="6"/></table>
      <input baseband="$eti" rate="16000000" loop="1"/>
      <demod freq="$freq" mod="15" lockms="50"><ZqDemodPars mod="15"><Iq bw="1700000"/></ZqDemodPars></demod>
    </port>
  </device>
</catalogue>
XML
qv_use_catalogue "$work/catalogue.xml"
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$work/audio.raw

# The services of the recording as the dump finds them: "label (SubChId)".
"$dabdump" "$eti" > "$work/dump.json"
python3 -c '
import json, sys
d = json.load(open(sys.argv[1]))
for s in d["services"]:
    for c in s.get("components", []):
        if c.get("subchid") is not None: print("%s (%d)" % (s["label"], c["subchid"]))
' "$work/dump.json" | LC_ALL=C sort > "$work/want.txt"
[[ -s "$work/want.txt" ]] || fail "qv-dabdump found no service in $eti"
# The peer decoder's sound of each service, decoded beside the program: the last service's is
# what must play after the switch, the others' what must not.
sids=$(python3 -c '
import json, sys
d = json.load(open(sys.argv[1]))
print(" ".join("0x%04X" % sid for label, sid in sorted((s["label"], s["sid"]) for s in d["services"])))
' "$work/dump.json")
last_sid=${sids##* }
have_peer=0
peer_pids=()
if command -v dablin > /dev/null 2>&1; then
  have_peer=1
  for sid in $sids; do
    timeout 120 dablin -f eti -p -s $sid "$eti" > "$work/peer-$sid.f32" 2> /dev/null &
    peer_pids+=($!)
  done
fi

log=$work/run.log
shots=${QV_SHOT_DIR:-$work}
cat > "$work/inner.sh" <<INNER
#!/usr/bin/env bash
cd "$work"
"$program" -debug > "$log" 2>&1 &
pid=\$!
source "$qv_lib"
qv_wait_window \$pid "$log" '"Quillonview'
stop() { import -window root "$shots/dab-failed.png" || true; kill -TERM \$pid; wait \$pid; exit \$1; }
# The DAB mode, once the start-up scan has found the port that enables it.
mode=\$("$here/layout_point.sh" "$log" 'ribbon command 33210 "DAB / DAB+"') || stop 91
before=\$(wc -l < "$log")
xdotool mousemove \$mode click 1
# The ribbon is laid out anew for the mode.
qv_wait_line_after "$log" \$before 'layout ribbon command 33000 "Select adapter"' 100 || stop 99
qv_wait_region_still "\$QV_RIBBON" 20 || true
# The port from the adapter drop-down.
qv_choose_port "$log" "$here" "$(qv_port_item ZQA-2139 1)" || stop \$((91 + \$?))
before=\$qv_before
qv_wait_line_after "$log" \$before "Open: hw://$serial:1" 300 || stop 95
# Channel 12B, the one the port receives, typed as its frequency: in the field's place once the
# ribbon has settled with the port's panels (it is laid out again as they fill).
frequency=\$("$here/layout_point.sh" "$log" 'ribbon field 33081 "Frequency"') || stop 98
for settle in \$(seq 1 20); do
  sleep 0.5
  now=\$("$here/layout_point.sh" "$log" 'ribbon field 33081 "Frequency"') || stop 98
  [[ "\$now" == "\$frequency" ]] && break
  frequency=\$now
done
xdotool mousemove \$frequency click 1
xdotool key ctrl+a
xdotool type 225.648
xdotool key Return
# The first service plays once the ensemble is known.
services=\$(wc -l < "$work/want.txt")
qv_wait_line "$log" "dab panel: \$services services, selected 0, audio on" 1200 || stop 89
qv_wait_region_still "\$QV_LEFT_PANE" 20 || true
import -window root "$shots/dab-services.png" || true
fic=\$("$here/layout_point.sh" "$log" 'left pane tab "FIC"') || stop 96
qv_click_region "\$QV_LEFT_PANE" \$fic || true
import -window root "$shots/dab-fic.png" || true
# Another service from the Decoding panel's box: the last one.
combo=\$("$here/layout_point.sh" "$log" 'ribbon field 60418 ""') || stop 97
before=\$(stat -c %s "$work/audio.raw" 2>/dev/null || echo 0)
echo "\$before" > "$work/switch.txt"
windows=\$(qv_visible_windows \$pid)
xdotool mousemove \$combo click 1
qv_wait_windows \$pid \$windows 50 || true
xdotool key End Return
qv_wait_line "$log" "dab panel: \$services services, selected \$((services - 1)), audio on" 600 || stop 88
# The sound after the switch: the device plays what the program queued before it (the service
# chosen before) until the program takes the switch and drops that, silence while the program is
# late, then the chosen service. Once eleven seconds at the output's 192 kHz have been written
# after the panel took the switch, the capture goes on until its last three seconds are sound
# without a gap (the chosen service plays), two minutes at most; the comparison then says what
# played.
switched=\$(stat -c %s "$work/audio.raw")
echo "\$switched" > "$work/switched.txt"
end=\$((SECONDS + 120))
while (( SECONDS < end )); do
  if (( \$(stat -c %s "$work/audio.raw") - switched > 11 * 192000 * 4 )) &&
     python3 "$here/dab_pcm_match.py" --sounds "$work/audio.raw" \$((3 * 192000 * 4)); then
    break
  fi
  sleep 0.5
done
import -window root "$shots/dab-switched.png" || true
kill -TERM \$pid
wait \$pid
INNER
chmod +x "$work/inner.sh"
qv_run_window_script "$log" "$work/inner.sh"

grep -a 'dab service: ' "$log" | sed 's/.*dab service: //' | LC_ALL=C sort > "$work/got.txt"
diff "$work/want.txt" "$work/got.txt" || fail "the panel's services differ from those of qv-dabdump"
grep -aq 'dab: DAB+ Ensemble' "$log" || fail "the services view shows no ensemble"
grep -aq 'dab: Fast Information Channel' "$log" || fail "the FIC view shows no FIC tree"
grep -aq 'dab:     FIG 0/1  Sub-Channel Organization  (' "$log" || fail "the FIC tree has no sub-channels"
last=$(tail -1 "$work/want.txt")
[[ "$(grep -a 'dab selected: ' "$log" | tail -1)" == *"dab selected: $(( $(wc -l < "$work/want.txt") - 1 )) audio on" ]] ||
  fail "the last service is not the one chosen ($last)"
# The sound written after the switch is the last service's, as the peer decodes it.
(( have_peer )) && wait "${peer_pids[@]}" || true
if (( have_peer )); then
  skip=$(cat "$work/switch.txt")
  others=()
  for sid in $sids; do [[ $sid == "$last_sid" ]] || others+=("$work/peer-$sid.f32"); done
  # SDL's disk driver takes the first rate the output asks for, 192 kHz: four times the DAB rate.
  # The service before stops within a second of sound after the panel took the switch (the device
  # writes no faster than it plays; the program drops what it had queued as it takes the switch).
  left_by=$(( $(cat "$work/switched.txt") + 192000 * 4 ))
  python3 "$here/dab_pcm_match.py" --left-by $left_by "$work/audio.raw" "$work/peer-$last_sid.f32" "$skip" 4 \
    "${others[@]}" || fail "the sound after the switch is not the chosen service's"
else
  echo "no dablin: the sound is not compared"
  [[ $(stat -c %s "$work/audio.raw") -gt $(cat "$work/switch.txt") ]] || fail "no sound after the switch"
fi
echo "PASS"
