#!/usr/bin/env bash
# Starts the program under Xvfb with a transport-stream file on its command line: the file must
# be opened through the file input as the file button would, and the message bar must say
# "Open: <path>" (the program writes its message-bar lines to its error output with -debug).
# The input must also synchronise to the file's packets, -sl must start TR 101 290 tracing into a
# log file, and the Home category must show its panels
# with their captions (the program reports its layout with -debug). A screenshot is left in
# QV_SHOT when set.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_retry.sh"
program=$1
qv_window_test_setup openfile

# 3000 packets on PID 0x100 with a running continuity counter.
python3 - "$work/in.ts" <<'PY'
import sys
with open(sys.argv[1], 'wb') as f:
    for i in range(3000):
        f.write(bytes([0x47, 0x01, 0x00, 0x10 | (i & 15)]) + bytes(184))
PY

# The settings name a TR 101 290 log folder that exists (a missing one would be asked for with a
# folder dialog when -sl starts tracing): the program's log folder, through the source used
# last, whose settings the file opened from the command line takes.
mkdir -p "$work/data/Morvik/Quillonview/Log" "$work/config/Morvik/Quillonview"
python3 - "$(dirname "${BASH_SOURCE[0]}")/../../Quillonview/resources/settings/QuillonviewDefault.qxc" \
  "$work/config/Morvik/Quillonview/Quillonview.qxc" "$work/data/Morvik/Quillonview/Log" <<'PY'
import re, sys
text = open(sys.argv[1], encoding='utf-8').read()
device = re.search(r'    <Device path="hw://0:0".*?</Device>\n', text, re.S).group(0)
last = device.replace('path="hw://0:0"', 'path="udp://239.0.0.1:1234"')
last = last.replace('<LogDirectory path=""/>', '<LogDirectory path="%s"/>' % sys.argv[3])
text = text.replace(device, device + last)
text = text.replace('<MruSettings>\n    <Device path="hw://0:0"/>', '<MruSettings>\n    <Device path="udp://239.0.0.1:1234"/>')
open(sys.argv[2], 'w', encoding='utf-8').write(text)
PY
grep -q 'LogDirectory path="/' "$work/config/Morvik/Quillonview/Quillonview.qxc" || fail "no log folder in the settings written"

log=$work/run.log
cat > "$work/inner.sh" <<INNER
#!/usr/bin/env bash
cd "$work"
"$program" -debug -sl in.ts > "$log" 2>&1 &
pid=\$!
source "$qv_lib"
qv_wait_window \$pid "$log" '"Quillonview - No record file"'
# Synchronisation can take a while on a loaded machine: wait for it (10 s at most).
qv_wait_line "$log" "Synchronized to stream" 100 || true
if [[ -n "${QV_SHOT:-}" ]]; then import -window root "${QV_SHOT:-}" || true; fi
kill -TERM \$pid
wait \$pid
INNER
chmod +x "$work/inner.sh"
qv_run_window_script "$log" "$work/inner.sh"
grep -q "system: .* Open: $work/in.ts$" "$log" || fail "no 'Open: $work/in.ts' in the message bar"
grep -q "info: .*Synchronized to stream with 188-byte packets" "$log" || fail "the file's packets were not synchronised"
# -sl: TR 101 290 tracing of that file, into a log in the program's log folder.
line=$(grep -a -m 1 "info: .*Started TR 101 290 tracing (Log file: " "$log")
[[ -n "$line" ]] || fail "-sl did not start TR 101 290 tracing"
logfile=${line##*(Log file: }; logfile=${logfile%)}
[[ "$logfile" == "$work/data/Morvik/Quillonview/Log/"* && -s "$logfile" ]] || fail "no TR 101 290 log at '$logfile'"
# The Home category as drawn for a DVB file: its panels with their captions, left to right, and
# the application button with its image left of the tabs.
last=0
for panel in "Mode" "TS Standard" "Settings" "File Position" "Input Adapter"; do
  line=$(grep -aF "layout ribbon panel \"$panel\" at " "$log" | tail -1)
  [[ -n "$line" ]] || fail "the Home category shows no '$panel' panel"
  x=${line##* at }; x=${x%%,*}
  (( x > last )) || fail "the '$panel' panel is not right of the panel before it"
  last=$x
done
for absent in "ATSC 3.0 Standard" "DEPI" "T2-MI"; do
  if grep -aF "layout ribbon panel \"$absent\" at " "$log" | grep . > /dev/null; then fail "a DVB file shows the '$absent' panel"; fi
done
button=$(grep -aF 'layout ribbon button "Quillonview" at ' "$log" | tail -1)
home=$(grep -aF 'layout ribbon tab "Home" at ' "$log" | tail -1)
[[ -n "$button" && -n "$home" ]] || fail "no application button or no Home tab"
bx=${button##* at }; bx=${bx%%,*}; hx=${home##* at }; hx=${hx%%,*}
(( bx < hx )) || fail "the application button is not left of the tabs"
echo "PASS"
