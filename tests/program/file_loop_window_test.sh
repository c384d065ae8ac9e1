#!/usr/bin/env bash
# Starts the program under Xvfb with a real file that it plays in a loop (test-026, 1.1 s a pass at
# its own rate) and lets it play several passes: the return to the file's start is the program's
# doing, so at exit the TR 101 290 rows count the continuity errors and the un-signalled PCR
# discontinuities of one pass of the file, as qv-tsdump reads it (none); the PCR accuracy errors
# the file has of its own in every pass show that the passes were analysed. Meanwhile the PCR tab,
# given the file's service from its menu, marks where the clock started again in its bars (the
# view's -debug lines say so). The screenshot of the PCR tab is left in QV_SHOT when set.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_retry.sh"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
program=$1
tsdump=$2
file=$3
[[ -f "$file" ]] || { echo "SKIP: $file not found"; exit 0; }
qv_window_test_setup fileloop
shot=${QV_SHOT:-$work/shot.png}

# One pass, as the analysis dump reads it.
read -r rate cc disc accuracy < <(qv_one_pass_counts "$tsdump" "$file")
(( accuracy > 0 )) || fail "one pass of $file has no PCR accuracy error to count the passes by"
# Six passes at the file's rate.
play=$(python3 -c "import os; print(int(6 * os.path.getsize('$file') * 8 / $rate) + 1)")

log=$work/run.log
cat > "$work/inner.sh" <<INNER
#!/usr/bin/env bash
cd "$work"
"$program" -debug "$file" > "$log" 2>&1 &
pid=\$!
source "$qv_lib"
qv_wait_window \$pid "$log" '"Quillonview - No record file"'
stop() { kill -TERM \$pid; wait \$pid; exit \$1; }
qv_wait_line "$log" "Synchronized to stream" 300 || stop 91
started=\$SECONDS
# The PCR tab, and the file's service from the view's menu (opened at the bars; the entry chosen
# once the menu shows, then closed), chosen again until the analysis has found it.
tab=\$("$here/layout_point.sh" "$log" 'right pane tab "PCR"') || stop 92
xdotool mousemove \$tab click 1
qv_wait_line "$log" 'quillonview: pcr view at ' 100 || stop 93
bars=\$(grep -a 'quillonview: pcr view at ' "$log" | tail -1 | sed 's/.* bars //; s/,/ /')
for i in \$(seq 1 20); do
  windows=\$(qv_visible_windows \$pid)
  xdotool mousemove \$bars click 3
  qv_wait_windows \$pid \$windows 50 || true
  windows=\$(qv_visible_windows \$pid)
  xdotool key Down Return
  qv_wait_windows_back \$pid \$((windows - 1)) 50 || true
  qv_wait_line "$log" 'quillonview: pcr title: PCR_AC Snapshot: France 2 (PCR PID: 120)' 15 && break
done
grep -aqF 'quillonview: pcr title: PCR_AC Snapshot: France 2 (PCR PID: 120)' "$log" || stop 94
# The bars come every 5 s and show the last second: one pass in 1.1 s brings a seam into most.
qv_wait_line "$log" 'quillonview: pcr bars [0-9]* of [0-9]* samples, [1-9] run start' 300 || stop 95
xdotool mousemove_relative 0 150
qv_wait_region_still "\$QV_RIGHT_PANE" 20 || true
import -window root "$shot" || true
left=\$(( $play - (SECONDS - started) ))
(( left > 0 )) && sleep \$left
stop 0
INNER
chmod +x "$work/inner.sh"
qv_run_window_script "$log" "$work/inner.sh"
qv_loop_counts_match "$log" "file loop" "$cc" "$disc" "$accuracy"
echo "PASS"
