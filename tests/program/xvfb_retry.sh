# Sourced by the window tests, and by the scripts they run under the X server ($qv_lib).
qv_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/xvfb_retry.sh

fail() { echo "FAIL: $*" >&2; exit 1; }

# qv_window_test_setup NAME: a scratch folder $work, removed at exit, for the program's settings
# and data; the real X server, not the offscreen or a Wayland one.
qv_window_test_setup() {
  work=$(mktemp -d "/tmp/qv-$1-XXXXXX")
  trap 'rm -rf "$work"' EXIT
  export XDG_CONFIG_HOME=$work/config QUILLONVIEW_DATA_HOME=$work/data
  unset QT_QPA_PLATFORM WAYLAND_DISPLAY
  # No simulated receiver hardware unless a test installs a catalogue itself; but always the
  # network-device service's list (empty here), without which the program's scan would look for
  # network devices with discovery Probes on the host's adapters. A test's own catalogue holds
  # <zqeservice/> for the same reason (qv_use_catalogue checks it). The service's named objects
  # and pipes are the test's own.
  export ZQAPI_PIPE_DIR=$work/pipes
  printf '<catalogue><zqeservice/></catalogue>\n' > "$work/no-devices.xml"
  export QUILLONVIEW_SIMULATED_DEVICES=$work/no-devices.xml
  # No session bus: without an address the D-Bus library would fork a bus launcher from the
  # program's D-Bus thread, and under AddressSanitizer such a child can spin for ever on an
  # allocator lock another thread held at the fork (the program then never shows its window).
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-session-bus
}

# qv_use_catalogue FILE: the program is to simulate the devices of FILE, which must start the
# network-device service (<zqeservice/>) so that no scan sends discovery Probes.
qv_use_catalogue() {
  grep -q '<zqeservice/>' "$1" || fail "the catalogue $1 does not start the network-device service"
  export QUILLONVIEW_SIMULATED_DEVICES=$1
}

# qv_xvfb_run LOG SCRIPT [ARGS...] runs the script under a new X
# server, as xvfb-run does. Between xvfb-run choosing a free display and the program connecting,
# the display can be lost; when the program then reports that it could not connect (the scripts'
# exit 90 with Qt's message in LOG, or in the log of any later start of the program that
# qv_wait_window watched), the run is made again on another display, up to three times.
qv_xvfb_run() {
  local log=$1; shift
  local rc=0 attempt lost
  lost=$(mktemp /tmp/qv-display-lost-XXXXXX)
  for attempt in 1 2 3; do
    rc=0
    : > "$lost"
    # -n before -a: the random number is where the search for a free display starts (after -a,
    # -n would replace the free number found, and the X server would first try a display in use).
    # -noreset: by default the X server resets when its last client leaves, and a program started
    # again at once (a test's second start) can be refused while it does so.
    QV_DISPLAY_LOST=$lost xvfb-run -n "$((200 + RANDOM % 600))" -a -s "-screen 0 1280x1024x24 -noreset" "$@" || rc=$?
    if [[ $rc -ne 90 ]] || { ! grep -qs 'could not connect to display' "$log" && [[ ! -s $lost ]]; }; then
      rm -f "$lost"
      return $rc
    fi
    echo "the X server could not be reached (attempt $attempt, $(cat "$lost" 2>/dev/null)); another display" >&2
    : > "$log"
  done
  rm -f "$lost"
  return $rc
}

# qv_run_window_script LOG SCRIPT: runs SCRIPT under a new X server, shows LOG (the program's
# output) and fails unless the script ended with 0.
qv_run_window_script() {
  local log=$1 rc=0
  qv_xvfb_run "$log" "$2" || rc=$?
  if [[ $rc -ne 0 ]]; then
    # Where it stopped comes first: a long output is cut in the middle where a failure is shown.
    echo "--- the script ended with $rc; the program's last lines but its layout:"
    grep -av ': layout ' "$log" | tail -n 25
  fi
  echo "--- program output"; cat "$log"
  [[ $rc -eq 0 ]] || fail "the program did not exit 0 ($rc)"
}

# Under the X server. qv_wait_window PID LOG TITLE: waits (two minutes at most: a sanitized
# program starts slowly on a loaded machine) for a window whose xwininfo line holds TITLE; ends the
# script with 90 when the program ended first.
qv_wait_window() {
  local pid=$1 log=$2 title=$3 i
  for i in $(seq 1 1200); do
    if xwininfo -root -tree 2>/dev/null | grep -qF "$title"; then return 0; fi
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "program ended before its window showed" >> "$log"
      # Qt ends the program (SIGABRT) when it cannot reach the display. A later start of the
      # program writes to its own log, not the one qv_xvfb_run reads: it is told here.
      if [[ -n ${QV_DISPLAY_LOST:-} ]] && grep -qs 'could not connect to display' "$log"; then
        echo "$log" >> "$QV_DISPLAY_LOST"
      fi
      wait "$pid"
      exit 90
    fi
    sleep 0.1
  done
}

# qv_wait_line LOG PATTERN [TENTHS]: waits until LOG holds a line matching PATTERN (grep), at
# most TENTHS tenths of a second (100).
qv_wait_line() {
  local i
  for ((i = 0; i < ${3:-100}; i++)); do
    if grep -q "$2" "$1"; then return 0; fi
    sleep 0.1
  done
  return 1
}

# qv_wait_line_after LOG FROM PATTERN [TENTHS]: as qv_wait_line, for a line after LOG's first FROM
# lines.
qv_wait_line_after() {
  local i
  for ((i = 0; i < ${4:-100}; i++)); do
    if tail -n +"$(($2 + 1))" "$1" | grep -q -- "$3"; then return 0; fi
    sleep 0.1
  done
  return 1
}

# qv_port_item MODEL PORT: the pattern (grep) of the adapter drop-down's entry for port PORT of a
# device of type MODEL; an entry names the port and its kind, "3: ZQA-2180 (ZQA-2180 port 1, DVB-ASI)".
qv_port_item() {
  echo ".*($1 port $2, .*)"
}

# qv_choose_port LOG HERE ITEM: opens the ribbon's adapter drop-down, again (up to ten times) until
# it lists an item matching ITEM (the start-up scan may not have found the port yet), and clicks the
# last such item. qv_before is then the log's line count before the drop-down that was used.
# Returns 1 when the drop-down's button is not laid out, 2 when no opening listed ITEM, 3 when the
# item's place is not known.
qv_choose_port() {
  local log=$1 here=$2 pattern="layout menu item \"$3\"" select try item point
  select=$("$here/layout_point.sh" "$log" 'ribbon command 33000 "Select adapter"') || return 1
  for ((try = 0; ; try++)); do
    (( try < 10 )) || return 2
    qv_before=$(wc -l < "$log")
    xdotool mousemove $select click 1
    qv_wait_line_after "$log" $qv_before "$pattern" 30 && break
    xdotool key Escape
    sleep 1
  done
  item=$(tail -n +"$((qv_before + 1))" "$log" | grep -a "$pattern" | tail -1 |
         sed 's/.*layout menu item "\(.*\)" at .*/\1/')
  point=$("$here/layout_point.sh" "$log" "menu item \"$item\"") || return 3
  xdotool mousemove $point click 1
}

# qv_picture_colours SHOT: how many colours the screenshot shows on a grid of 8 x 6 points over
# the video view's area: a picture shows several, a plain fill one.
qv_picture_colours() {
  convert "$1" -crop 640x360+520+220 +repage -sample '8x6!' txt:- | tail -n +2 | awk '{print $3}' | sort -u | wc -l
}

# Under the X server. qv_wait_picture SHOT [TENTHS]: takes screenshots into SHOT until one shows a
# picture over the video view (at least three colours), at most TENTHS tenths of a second (40).
qv_wait_picture() {
  local i
  for ((i = 0; i < ${2:-40}; i++)); do
    import -window root "$1"
    (( $(qv_picture_colours "$1") >= 3 )) && return 0
    sleep 0.1
  done
  return 1
}

# Under the X server, the waits that take the place of fixed pauses between X actions: each polls
# ten times a second for what the next step needs and gives up after its bound (generous: a
# sanitized program on a loaded machine is slow), returning 1; the caller decides whether that
# stops the test or whether the check after it is to say what went wrong.

# qv_wait_gone TITLE [TENTHS]: until no window's xwininfo line holds TITLE (100).
qv_wait_gone() {
  local i
  for ((i = 0; i < ${2:-100}; i++)); do
    xwininfo -root -tree 2>/dev/null | grep -qF "$1" || return 0
    sleep 0.1
  done
  return 1
}

# qv_wait_shown TITLE [TENTHS]: until a window's xwininfo line holds TITLE (100).
qv_wait_shown() {
  local i
  for ((i = 0; i < ${2:-100}; i++)); do
    xwininfo -root -tree 2>/dev/null | grep -qF "$1" && return 0
    sleep 0.1
  done
  return 1
}

# qv_wait_active NAME [TENTHS]: until the window with the keyboard focus is named NAME (100).
qv_wait_active() {
  local i
  for ((i = 0; i < ${2:-100}; i++)); do
    [[ "$(xdotool getactivewindow getwindowname 2>/dev/null)" == "$1" ]] && return 0
    sleep 0.1
  done
  return 1
}

# qv_visible_windows PID: how many of the program's windows are mapped (a popup menu or a dialog
# adds one).
qv_visible_windows() {
  xdotool search --onlyvisible --pid "$1" 2>/dev/null | wc -l
}

# qv_wait_windows PID COUNT [TENTHS]: until the program has more than COUNT windows mapped (a menu
# or a dialog it was asked for opened), at most TENTHS tenths of a second (50).
qv_wait_windows() {
  local i
  for ((i = 0; i < ${3:-50}; i++)); do
    (( $(qv_visible_windows "$1") > $2 )) && return 0
    sleep 0.1
  done
  return 1
}

# qv_wait_windows_back PID COUNT [TENTHS]: until the program has at most COUNT windows mapped
# (one less than while its menu or dialog was open: it closed), at most TENTHS tenths of a
# second (50).
qv_wait_windows_back() {
  local i
  for ((i = 0; i < ${3:-50}; i++)); do
    (( $(qv_visible_windows "$1") <= $2 )) && return 0
    sleep 0.1
  done
  return 1
}

# qv_region GEOMETRY: a digest of what the screen shows in GEOMETRY (WxH+X+Y).
qv_region() {
  import -window root -crop "$1" +repage rgb:- 2>/dev/null | md5sum | cut -d' ' -f1
}

# qv_wait_region_change GEOMETRY DIGEST [TENTHS]: until the screen's GEOMETRY no longer shows
# what DIGEST (qv_region, taken before the action) stands for, then until two looks a tenth of a
# second apart agree (the program has drawn what the action asked and stopped), at most TENTHS
# tenths of a second in all (50).
qv_wait_region_change() {
  local i now last=
  for ((i = 0; i < ${3:-50}; i++)); do
    now=$(qv_region "$1")
    if [[ "$now" != "$2" ]]; then
      [[ "$now" == "$last" ]] && return 0
      last=$now
    fi
    sleep 0.1
  done
  return 1
}

# qv_click_region GEOMETRY X Y [KEYS...]: a click at X,Y (then KEYS, when given), and a wait until
# the screen's GEOMETRY has been drawn anew (qv_wait_region_change, three seconds at most).
qv_click_region() {
  local region=$1 x=$2 y=$3 before
  shift 3
  before=$(qv_region "$region")
  xdotool mousemove "$x" "$y" click 1
  [[ $# -eq 0 ]] || xdotool key "$@"
  qv_wait_region_change "$region" "$before" 30
}

# qv_wait_region_still GEOMETRY [TENTHS]: until two looks at the screen's GEOMETRY a tenth of a
# second apart agree (nothing is being drawn there any more), at most TENTHS tenths (50).
qv_wait_region_still() {
  local i now last=
  for ((i = 0; i < ${2:-50}; i++)); do
    now=$(qv_region "$1")
    [[ "$now" == "$last" ]] && return 0
    last=$now
    sleep 0.1
  done
  return 1
}

# qv_wait_shot SHOT TENTHS COMMAND [ARGS...]: takes screenshots into SHOT until COMMAND ARGS SHOT
# succeeds (what the step needs shows), at most TENTHS tenths of a second; SHOT is the last one.
qv_wait_shot() {
  local shot=$1 tenths=$2 i
  shift 2
  for ((i = 0; i < tenths; i++)); do
    import -window root "$shot"
    "$@" "$shot" && return 0
    sleep 0.1
  done
  return 1
}

# qv_pixel_is X Y RGB SHOT: whether SHOT's pixel at X,Y has the colour RGB ("191,219,255").
qv_pixel_is() {
  [[ "$(convert "$4" -crop 1x1+"$1"+"$2" -format '%[fx:int(255*r+0.5)],%[fx:int(255*g+0.5)],%[fx:int(255*b+0.5)]' info:)" == "$3" ]]
}

# qv_wait_file_size FILE BYTES [TENTHS]: until FILE holds more than BYTES (300).
qv_wait_file_size() {
  local i
  for ((i = 0; i < ${3:-300}; i++)); do
    (( $(stat -c %s "$1" 2>/dev/null || echo 0) > $2 )) && return 0
    sleep 0.1
  done
  return 1
}

# qv_one_pass_counts TSDUMP FILE: one pass of FILE as the analysis dump reads it: its rate, its
# continuity errors, un-signalled PCR discontinuities and PCR accuracy errors, on one line.
qv_one_pass_counts() {
  "$1" "$2" | python3 -c '
import json, sys
d = json.load(sys.stdin)
t = d["tr101290"]
print(d["ts_bitrate"], t["Continuity_count_error"], t["PCR_discontinuity_indicator_error"], t["PCR_accuracy_error"])'
}

# qv_loop_counts_match LOG WHAT CC DISC ACCURACY: the TR 101 290 rows at the program's exit (its
# -debug lines in LOG) of a source played in a loop (WHAT) count the continuity errors CC and the
# un-signalled PCR discontinuities DISC of one pass, and more than twice its ACCURACY errors (three
# passes or more were analysed).
qv_loop_counts_match() {
  local row name counts=()
  grep -aq "Overflow of internal buffer" "$1" && fail "the analysis fell behind the $2 and dropped bytes"
  for name in Continuity_count_error PCR_discontinuity_indicator_error PCR_accuracy_error; do
    row=$(grep -a "tr101290: $name | " "$1" | tail -1)
    [[ -n "$row" ]] || fail "the TR 101 290 list has no $name row"
    counts+=("$(awk -F' [|] ' '{ print $2 }' <<< "$row")")
  done
  echo "one pass (qv-tsdump): $3 continuity, $4 PCR discontinuity, $5 PCR accuracy errors"
  echo "$2 (program): ${counts[0]} continuity, ${counts[1]} PCR discontinuity, ${counts[2]} PCR accuracy errors"
  (( counts[2] > 2 * $5 )) || fail "fewer than three passes were analysed"
  [[ "${counts[0]}" == "$3" ]] || fail "the $2 counts ${counts[0]} continuity errors, one pass $3"
  [[ "${counts[1]}" == "$4" ]] || fail "the $2 counts ${counts[1]} un-signalled PCR discontinuities, one pass $4"
}

# Where the program's window shows its ribbon's current page and its left and right panes, on
# the tests' 1280x1024 screen (qv_region geometries).
QV_RIBBON=1280x92+0+26
QV_LEFT_PANE=420x800+10+150
QV_RIGHT_PANE=820x800+450+150
