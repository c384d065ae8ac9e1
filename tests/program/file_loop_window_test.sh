#!/usr/bin/env bash
# Starts the program under Xvfb with a real file that it plays in a loop (test-026, 1.1 s a pass at
# its own rate) and lets it play several passes: the return to the file's start is the program's
# doing, so at exit the TR 101 290 rows count the continuity errors and the un-signalled PCR
# discontinuities of one pass of the file, as qv-tsdump reads it (none); the PCR accuracy errors
# the file has of its own in every pass show that the passes were analysed. A screenshot is left
# in QV_SHOT when set.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_retry.sh"
program=$1
tsdump=$2
file=$3
[[ -f "$file" ]] || { echo "SKIP: $file not found"; exit 0; }
qv_window_test_setup fileloop

# One pass, as the analysis dump reads it.
"$tsdump" "$file" > "$work/one.json"
read -r rate cc disc accuracy < <(python3 - "$work/one.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
t = d["tr101290"]
print(d["ts_bitrate"], t["Continuity_count_error"], t["PCR_discontinuity_indicator_error"], t["PCR_accuracy_error"])
PY
)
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
qv_wait_line "$log" "Synchronized to stream" 300 || { kill -TERM \$pid; wait \$pid; exit 91; }
sleep $play
if [[ -n "${QV_SHOT:-}" ]]; then import -window root "${QV_SHOT:-}" || true; fi
kill -TERM \$pid
wait \$pid
INNER
chmod +x "$work/inner.sh"
qv_run_window_script "$log" "$work/inner.sh"
grep -aq "Overflow of internal buffer" "$log" && fail "the analysis fell behind the file and dropped bytes"
row() {
  local line
  line=$(grep -a "tr101290: $1 | " "$log" | tail -1)
  [[ -n "$line" ]] || fail "the TR 101 290 list has no $1 row"
  awk -F' [|] ' '{ print $2 }' <<< "$line"
}
looped_cc=$(row Continuity_count_error)
looped_disc=$(row PCR_discontinuity_indicator_error)
looped_accuracy=$(row PCR_accuracy_error)
echo "one pass (qv-tsdump): $cc continuity, $disc PCR discontinuity, $accuracy PCR accuracy errors"
echo "looped (program, $play s): $looped_cc continuity, $looped_disc PCR discontinuity, $looped_accuracy PCR accuracy errors"
(( looped_accuracy > 2 * accuracy )) || fail "fewer than three passes were analysed"
[[ "$looped_cc" == "$cc" ]] || fail "the loop counts $looped_cc continuity errors, one pass $cc"
[[ "$looped_disc" == "$disc" ]] || fail "the loop counts $looped_disc un-signalled PCR discontinuities, one pass $disc"
echo "PASS"
