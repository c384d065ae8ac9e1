#!/usr/bin/env bash
# Starts the program under Xvfb on a transport stream, brings the right pane's "Grid" tab forward
# with a mouse click and checks the screenshot: the PID grid (its lines, the table colour of the
# legend and of PID 0, the hover frame under the mouse) and the trace bar's bit-rate graph (its
# dark background and the green rate line). The pictures are left in QV_SHOT_DIR when set.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_retry.sh"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
program=$1
stream=${2:-}
qv_window_test_setup views

if [[ -z "$stream" || ! -f "$stream" ]]; then
  echo "no real stream given: a generated one (PAT and 3000 packets on PID 0x100)"
  stream=$work/in.ts
  python3 - "$stream" <<'PY'
import sys, zlib
def crc(b):
    c = 0xFFFFFFFF
    for x in b:
        c ^= x << 24
        for _ in range(8):
            c = ((c << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if c & 0x80000000 else (c << 1) & 0xFFFFFFFF
    return c
sec = bytes([0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xE1, 0x00])
sec += crc(sec).to_bytes(4, 'big')
with open(sys.argv[1], 'wb') as f:
    for i in range(3000):
        if i % 50 == 0:
            p = bytes([0x47, 0x40, 0x00, 0x10 | ((i // 50) & 15), 0x00]) + sec
            f.write(p + b'\xff' * (188 - len(p)))
        else:
            f.write(bytes([0x47, 0x01, 0x00, 0x10 | (i & 15)]) + bytes(184))
PY
fi

log=$work/run.log
cat > "$work/inner.sh" <<INNER
#!/usr/bin/env bash
cd "$work"
"$program" -debug "$stream" > "$log" 2>&1 &
pid=\$!
source "$qv_lib"
qv_wait_window \$pid "$log" '"Quillonview'
# Pixels of a colour in the screen.
count() { convert "\$1" -fill black +opaque "\$2" -fill white -opaque "\$2" -format '%[fx:int(mean*w*h+0.5)]' info:; }
# The right pane's "Grid" tab (where the program says it is), then the mouse over the grid for
# the hover frame and tooltip; then a screenshot every half second until the grid, its hover
# frame and the bit-rate graph with its rate line are all there (a loaded machine takes a while
# for the first snapshots), 30 s at most.
tab=\$("$here/layout_point.sh" "$log" 'right pane tab "Grid"') || { kill -TERM \$pid; wait \$pid; exit 91; }
import -window root "$work/start.png"
pane=\$(qv_region "\$QV_RIGHT_PANE")
xdotool mousemove \$tab click 1
qv_wait_region_change "\$QV_RIGHT_PANE" "\$pane" 50 || true
xdotool mousemove 700 400
for i in \$(seq 1 150); do
  sleep 0.2
  import -window root "$work/grid.png"
  (( \$(count "$work/grid.png" 'rgb(196,196,196)') > 5000 )) || continue
  (( \$(count "$work/grid.png" 'rgb(0,24,255)') >= 40 )) || continue
  (( \$(count "$work/grid.png" 'rgb(255,216,0)') >= 8 )) || continue
  (( \$(count "$work/grid.png" 'rgb(0,0,64)') > 20000 )) || continue
  (( \$(count "$work/grid.png" 'rgb(0,255,64)') >= 3 )) && break
done
kill -TERM \$pid
wait \$pid
INNER
chmod +x "$work/inner.sh"
qv_run_window_script "$log" "$work/inner.sh"
if [[ -n "${QV_SHOT_DIR:-}" ]]; then cp "$work"/*.png "$QV_SHOT_DIR"/; fi

# Pixels of each colour in the screenshot.
count() { convert "$1" -fill black +opaque "$2" -fill white -opaque "$2" -format '%[fx:int(mean*w*h+0.5)]' info:; }
lines=$(count "$work/grid.png" 'rgb(196,196,196)')
table=$(count "$work/grid.png" 'rgb(0,24,255)')
ghost=$(count "$work/grid.png" 'rgb(164,164,168)')
frame=$(count "$work/grid.png" 'rgb(255,216,0)')
graph=$(count "$work/grid.png" 'rgb(0,0,64)')
rate=$(count "$work/grid.png" 'rgb(0,255,64)')
echo "grid lines $lines, table $table, ghost $ghost, hover frame $frame, graph background $graph, rate line $rate"
(( lines > 5000 )) || fail "no PID grid on the right pane ($lines line pixels)"
(( table >= 40 )) || fail "the table colour is missing from the legend and PID 0 ($table pixels)"
(( frame >= 8 )) || fail "no hover frame under the mouse ($frame pixels)"
(( graph > 20000 )) || fail "no bit-rate graph in the trace bar ($graph background pixels)"
(( rate >= 3 )) || fail "no rate line in the bit-rate graph ($rate pixels)"
echo "PASS"
