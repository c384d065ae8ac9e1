#!/usr/bin/env bash
# Starts the program under Xvfb with a real file whose only PMT names PCR PID 0x1FFF while one of
# its PIDs carries PCRs (test-072: its video, PID 101, as the independent toolkit's report says)
# and clicks the right pane's PCR tab: the view's menu has no service to offer, and its title says
# why instead of leaving the graphs empty without a word.
# The screenshot stays in QV_SHOT when set.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_retry.sh"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
program=$1
file=$2
[[ -f "$file" ]] || { echo "SKIP: $file not found"; exit 0; }
qv_window_test_setup pcrnoclock
shot=${QV_SHOT:-$work/shot.png}
title='quillonview: pcr title: PCR_AC: No PCR: the PMT of program 1 names PCR PID 0x1FFF (PCRs arrive on PID 101)'

log=$work/run.log
cat > "$work/inner.sh" <<INNER
#!/usr/bin/env bash
cd "$work"
"$program" -debug "$file" > "$log" 2>&1 &
pid=\$!
source "$qv_lib"
qv_wait_window \$pid "$log" '"Quillonview - No record file"'
stop() { kill -TERM \$pid; wait \$pid; exit \$1; }
tab=\$("$here/layout_point.sh" "$log" 'right pane tab "PCR"') || stop 91
xdotool mousemove \$tab click 1
qv_wait_line "$log" 'quillonview: pcr view at ' 100 || stop 92
qv_wait_line "$log" '$title' 300 || stop 93
qv_wait_region_still "\$QV_RIGHT_PANE" 20 || true
import -window root "$shot" || true
stop 0
INNER
chmod +x "$work/inner.sh"
qv_run_window_script "$log" "$work/inner.sh"
grep -aqF "$title" "$log" || fail "the PCR view does not say why it stays empty"
echo "PASS"
