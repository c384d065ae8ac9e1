# Sourced by the window tests. qv_xvfb_run LOG SCRIPT [ARGS...] runs the script under a new X
# server, as xvfb-run does. Between xvfb-run choosing a free display and the program connecting,
# the display can be lost; when the program then reports that it could not connect (the scripts'
# exit 90 with Qt's message in LOG), the run is made again on another display, up to three times.
qv_xvfb_run() {
  local log=$1; shift
  local rc=0 attempt
  for attempt in 1 2 3; do
    rc=0
    xvfb-run -a -n "$((200 + RANDOM % 600))" -s "-screen 0 1280x1024x24" "$@" || rc=$?
    if [[ $rc -ne 90 ]] || ! grep -qs 'could not connect to display' "$log"; then
      return $rc
    fi
    echo "the X server could not be reached (attempt $attempt); another display" >&2
    : > "$log"
  done
  return $rc
}
