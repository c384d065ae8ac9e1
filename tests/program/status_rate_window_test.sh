#!/usr/bin/env bash
# Starts the program under Xvfb with a shared capture on its command line: the transport rate its
# status bar shows (the -debug "status:" lines, written when the bar changes and at exit) must be
# the one qv-tsdump prints for the file, within 0.5%. The capture given (test-072) carries an AVC
# service with a PCR every few packets, whose rate a mean of per-step rates takes 2.66 times too
# high. A screenshot is left in QV_SHOT when set.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_retry.sh"
program=$1
tsdump=$2
capture=$3
[[ -f "$capture" ]] || { echo "shared test data not found: $capture"; exit 77; }
# The program names the file by its normalised absolute path.
capture=$(realpath "$capture")
qv_window_test_setup statusrate

expected=$("$tsdump" "$capture" | sed -n 's/.*"ts_bitrate": \([0-9]*\).*/\1/p' | head -1)
[[ -n "$expected" && "$expected" -gt 0 ]] || fail "qv-tsdump gave no rate for $capture"

log=$work/run.log
cat > "$work/inner.sh" <<INNER
#!/usr/bin/env bash
cd "$work"
"$program" -debug "$capture" > "$log" 2>&1 &
pid=\$!
source "$qv_lib"
qv_wait_window \$pid "$log" '"Quillonview - '
# The rate pane fills once the input reports its rate (30 s at most on a loaded machine).
qv_wait_line "$log" 'status: good .* | rate [1-9]' 300 || true
if [[ -n "${QV_SHOT:-}" ]]; then import -window root "${QV_SHOT:-}" || true; fi
kill -TERM \$pid
wait \$pid
INNER
chmod +x "$work/inner.sh"
qv_run_window_script "$log" "$work/inner.sh"
grep -q "system: .* Open: $capture$" "$log" || fail "no 'Open: $capture' in the message bar"
# The rate pane's text is "1.213.134bps / 100.0%": the total grouped by threes with full stops.
rates=$(grep -a 'quillonview: status: good ' "$log" | sed -n 's/.* | rate \([0-9.]*\)bps .*/\1/p' | tr -d . | grep -v '^0*$' || true)
[[ -n "$rates" ]] || fail "the status bar never showed a rate with a synchronised input"
# Every rate shown, the one at exit among them (the last status line).
for rate in $rates; do
  python3 -c "import sys; r, e = int(sys.argv[1]), int(sys.argv[2]); sys.exit(0 if abs(r - e) <= e * 0.005 else 1)" \
    "$rate" "$expected" || fail "the status bar shows $rate bit/s, qv-tsdump $expected bit/s"
done
last=$(grep -a 'quillonview: status: ' "$log" | tail -1)
[[ "$last" == *"| rate "* && "$last" == *"| standard MPEG-TS"* ]] || fail "no status line at exit: $last"
echo "PASS (status bar $rate bit/s, qv-tsdump $expected bit/s)"
