#!/usr/bin/env bash
# Starts the program under Xvfb with the teletext capture test-012 on its command line, chooses
# the service in the Teletext ribbon category and the Teletext tab of the right pane with mouse
# clicks (the window sits at the screen's top-left at scale 1), and checks the screenshots: page
# 100 (blue box, yellow key row) when it first shows and again after the capture has come round
# several times, then the typed subtitle page 889 over the frame's hatch. It waits for what it
# looks for, a screenshot at a time, rather than for fixed times.
# The screenshots stay in QV_SHOT_DIR when set.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_retry.sh"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
program=$1
capture=$2
[[ -f "$capture" ]] || { echo "SKIP: $capture not found"; exit 0; }
qv_window_test_setup teletext
shots=${QV_SHOT_DIR:-$work}

cat > "$work/inner.sh" <<INNER
#!/usr/bin/env bash
cd "$work"
"$program" -debug "$capture" > "$work/run.log" 2>&1 &
pid=\$!
source "$qv_lib"
qv_wait_window \$pid "$work/run.log" '"Quillonview - No record file"'
# Pixels of a colour in the screen.
count() { import -window root "\$1" && convert "\$1" -format %c histogram:info:- | awk -v c="\$2" 'index(\$0, c) { sum += \$1 } END { print sum + 0 }'; }
# The tabs where the program says they are.
ribbonTab=\$("$here/layout_point.sh" "$work/run.log" 'ribbon tab "Teletext"') || { kill -TERM \$pid; wait \$pid; exit 91; }
paneTab=\$("$here/layout_point.sh" "$work/run.log" 'right pane tab "Teletext"') || { kill -TERM \$pid; wait \$pid; exit 91; }
# The Teletext ribbon tab, then the right pane's Teletext tab, each once it has been drawn.
ribbon=\$(qv_region "\$QV_RIBBON")
xdotool mousemove \$ribbonTab click 1
qv_wait_region_change "\$QV_RIBBON" "\$ribbon" 50 || true
pane=\$(qv_region "\$QV_RIGHT_PANE")
xdotool mousemove \$paneTab click 1
qv_wait_region_change "\$QV_RIGHT_PANE" "\$pane" 50 || true
# The first service of the program list, chosen again until the analysis has found it and page
# 100 shows with its blue box and yellow key row (each choice looked at for a second and a half).
shown() {
  (( \$(count "$shots/teletext-100.png" "#0000FF") > 5000 )) &&
    (( \$(convert "$shots/teletext-100.png" -format %c histogram:info:- | awk 'index(\$0, "#FFFF00") { sum += \$1 } END { print sum + 0 }') > 2000 ))
}
for i in \$(seq 1 20); do
  windows=\$(qv_visible_windows \$pid)
  xdotool mousemove 162 42 click 1
  qv_wait_windows \$pid \$windows 30 || true
  windows=\$(qv_visible_windows \$pid)
  xdotool key Home Down Return
  qv_wait_windows_back \$pid \$((windows - 1)) 30 || true
  for t in \$(seq 1 8); do shown && break 2; sleep 0.1; done
done
sleep 3                                            # the capture comes round ten times meanwhile
import -window root "$shots/teletext-100-later.png"
xdotool mousemove 211 65 click 1; xdotool key ctrl+a; xdotool type 889; xdotool key Return
for i in \$(seq 1 20); do
  sleep 0.5
  (( \$(count "$shots/teletext-889.png" "#1EB41E") > 10000 )) && break
done
kill -TERM \$pid
wait \$pid
INNER
chmod +x "$work/inner.sh"
rc=0
qv_xvfb_run "$work/run.log" "$work/inner.sh" || rc=$?
[[ $rc -eq 0 ]] || { cat "$work/run.log"; fail "the program did not exit 0 ($rc)"; }

# Pixels of a colour in a screenshot.
count() { convert "$1" -format %c histogram:info:- | awk -v c="$2" 'index($0, c) { sum += $1 } END { print sum + 0 }'; }
blue=$(count "$shots/teletext-100.png" "#0000FF")
yellow=$(count "$shots/teletext-100.png" "#FFFF00")
hatch=$(count "$shots/teletext-889.png" "#1EB41E")
blueLater=$(count "$shots/teletext-100-later.png" "#0000FF")
yellowLater=$(count "$shots/teletext-100-later.png" "#FFFF00")
echo "page 100: $blue blue, $yellow yellow; three seconds later: $blueLater blue, $yellowLater yellow; page 889: $hatch hatch"
(( blue > 5000 )) || fail "page 100's blue box is not shown"
(( yellow > 2000 )) || fail "page 100's yellow key row is not shown"
# Rows of another page in page 100 would take the blue box's place.
(( blueLater * 10 > blue * 9 && blueLater * 10 < blue * 11 )) || fail "page 100 changed while it was shown"
(( yellowLater > 2000 )) || fail "page 100's yellow key row went"
(( hatch > 10000 )) || fail "page 889 is not shown over the hatch"
echo "PASS"
