#!/usr/bin/env bash
# Starts the program under Xvfb with a CBR stream whose PCRs a python script shifted by seeded
# jitter, clicks the right pane's PCR tab, right-clicks the PCR view and chooses the service from
# its menu: the title names the service and its PCR PID, and the bars and both histograms fill
# (screenshot). Three wheel steps towards the user over the bars widen the axis to +-250; "Stop
# analysis" from the menu ends the samples. The program's -debug lines say what the view shows;
# the script waits for them rather than for fixed times. The screenshots stay in QV_SHOT_DIR when
# set.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_retry.sh"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
program=$1
tsdump=$2
peer=$3
source_ts=$4
qv_window_test_setup pcr
shots=${QV_SHOT_DIR:-$work}
stream=$work/jittered.ts
python3 "$peer" "$tsdump" "$source_ts" 256 --jitter 40 --write "$stream" || fail "the jittered stream was not made"

cat > "$work/inner.sh" <<INNER
#!/usr/bin/env bash
cd "$work"
"$program" -debug "$stream" > "$work/run.log" 2>&1 &
pid=\$!
source "$qv_lib"
qv_wait_window \$pid "$work/run.log" '"Quillonview - No record file"'
stop() { kill -TERM \$pid; wait \$pid; exit \$1; }
paneTab=\$("$here/layout_point.sh" "$work/run.log" 'right pane tab "PCR"') || stop 91
xdotool mousemove \$paneTab click 1
qv_wait_line "$work/run.log" 'quillonview: pcr view at ' 50 || stop 92
bars=\$(grep -a 'quillonview: pcr view at ' "$work/run.log" | tail -1 | sed 's/.* bars //; s/,/ /')
# The view's context menu: opened at the bars, an entry chosen once it shows (the keys would go
# to the view before), then closed.
menu() {
  local windows
  windows=\$(qv_visible_windows \$pid)
  xdotool mousemove \$bars click 3
  qv_wait_windows \$pid \$windows 50 || true
  windows=\$(qv_visible_windows \$pid)
  xdotool key "\$@"
  qv_wait_windows_back \$pid \$((windows - 1)) 50 || true
}
# The service, chosen again until the analysis has found it (each choice given a second and a half).
for i in \$(seq 1 20); do
  menu Down Return
  qv_wait_line "$work/run.log" 'quillonview: pcr title: PCR_AC Snapshot: Service01 (PCR PID: 256)' 15 && break
done
grep -aq 'quillonview: pcr title: PCR_AC Snapshot: Service01 (PCR PID: 256)' "$work/run.log" || stop 93
# The bars come with the PCR timer (every 5 s), the histograms with the snapshots.
for i in \$(seq 1 150); do
  grep -aqE 'quillonview: pcr bars [1-9][0-9] of' "$work/run.log" && grep -aqE 'quillonview: pcr histograms [1-9][0-9]+ samples' "$work/run.log" && break
  sleep 0.1
done
# The pointer moves onto the bars (the menu left it there, and closing it took the highlight):
# the bar graph is highlighted, and the wheel zooms it.
xdotool mousemove_relative 0 150
qv_wait_region_still "\$QV_RIGHT_PANE" 20 || true
pane=\$(qv_region "\$QV_RIGHT_PANE")
xdotool mousemove \$bars
qv_wait_region_change "\$QV_RIGHT_PANE" "\$pane" 20 || true
import -window root "$shots/pcr-tab.png"
# Each wheel step once the one before has set its axis.
for i in 1 2 3; do
  axes=\$(grep -ac 'quillonview: pcr bar axis ' "$work/run.log")
  xdotool click 5
  for t in \$(seq 1 30); do (( \$(grep -ac 'quillonview: pcr bar axis ' "$work/run.log") > axes )) && break; sleep 0.1; done
done
qv_wait_line "$work/run.log" 'quillonview: pcr bar axis -250 to 250' 50 || stop 94
import -window root "$shots/pcr-tab-zoomed.png"
# Stop analysis: the first entry of the menu.
# The title said "No service selected" before a service was chosen too: only a title line that
# comes after the click is the stop's.
before=\$(grep -ac 'quillonview: pcr title: PCR_AC: No service selected' "$work/run.log")
menu Down Return
for i in \$(seq 50); do
  (( \$(grep -ac 'quillonview: pcr title: PCR_AC: No service selected' "$work/run.log") > before )) && break
  sleep 0.1
done
at=\$(grep -an 'quillonview: pcr title: PCR_AC: No service selected' "$work/run.log" | sed -n "\$((before + 1))p")
[[ -n "\$at" ]] || stop 95
echo "\${at#*:}" > "$work/stopped.txt"
sleep 6   # more than one PCR timer period, and several snapshots
# Every count the view reported after the stop: none may exceed the count at the stop (the
# lists may be emptied; no report at all means no new samples).
tail -n +"\${at%%:*}" "$work/run.log" | grep -aE 'quillonview: pcr (bars|histograms) ' > "$work/later.txt"
stop 0
INNER
chmod +x "$work/inner.sh"
rc=0
qv_xvfb_run "$work/run.log" "$work/inner.sh" || rc=$?
[[ $rc -eq 0 ]] || { cat "$work/run.log"; fail "the window test ended with $rc"; }

grep -a 'quillonview: pcr ' "$work/run.log" | sort | uniq -c | sort -rn | head -20
# Pixels of a colour in a screenshot.
count() { convert "$1" -format %c histogram:info:- | awk -v c="$2" 'index($0, c) { sum += $1 } END { print sum + 0 }'; }
blue=$(count "$shots/pcr-tab.png" "#0000FF")
red=$(count "$shots/pcr-tab.png" "#FF0000")
magenta=$(count "$shots/pcr-tab.png" "#FF00FF")
echo "PCR tab: $blue blue (bars), $red red (histograms and bars over 500 ns), $magenta magenta"
(( blue > 300 )) || fail "no accuracy bars in the PCR tab"
(( red > 300 )) || fail "no histogram bins in the PCR tab"
(( magenta == 0 )) || fail "the key colour shows"
samples_stopped=$(sed 's/.* \([0-9]*\) samples$/\1/' "$work/stopped.txt")
samples_later=$(sed 's/.* \([0-9]*\) samples$/\1/' "$work/later.txt" | sort -n | tail -1)
[[ -n "$samples_later" ]] || samples_later=$samples_stopped
echo "samples at the stop: $samples_stopped; most in the six seconds after: $samples_later"
[[ -n "$samples_stopped" ]] && (( samples_later <= samples_stopped )) || fail "samples went on after Stop analysis"
echo "PASS"
