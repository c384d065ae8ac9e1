#!/usr/bin/env bash
# The command line under Xvfb, and SIGTERM whatever dialog is open:
#  - a plain parameter that names no file (a receiver port's URL): no file choice opens; the
#    message bar says that nothing could be opened, and SIGTERM closes the program, which exits 0;
#  - -cf with a settings file that is not there: the parser's message box shows before the main
#    window, and SIGTERM sent while it is open ends the start-up and closes the program (exit 0).
# Each wait is bounded: a program that ignores the signal is killed and the case fails.
#   command_line_window_test.sh PROGRAM
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_retry.sh"
program=$1
qv_window_test_setup commandline

run() {  # run NAME WINDOW-PATTERN ARGS...: starts the program, waits for the window, sends SIGTERM
  local name=$1 window=$2; shift 2
  local log=$work/$name.log
  cat > "$work/$name.sh" <<INNER
#!/usr/bin/env bash
cd "$work"
"$program" -debug $* > "$log" 2>&1 &
pid=\$!
source "$qv_lib"
qv_wait_window \$pid "$log" '$window'
if [[ "$name" == port ]]; then
  # The start-up is over (the status bar is written) and no file choice has opened. (The line of
  # the start-up is in the message bar before its -debug echo: the messages at exit list it.)
  qv_wait_line "$log" "status: " 300 || { kill -KILL \$pid; exit 94; }
  sleep 1
  if xwininfo -root -tree | grep -q '"Open '; then echo "a file choice opened" >> "$log"; kill -KILL \$pid; exit 95; fi
fi
xwininfo -root -tree | grep '"Quillonview' >> "$work/$name.windows" || true
kill -TERM \$pid
for ((i = 0; i < 600; i++)); do
  kill -0 \$pid 2>/dev/null || break
  sleep 0.1
done
if kill -0 \$pid 2>/dev/null; then echo "SIGTERM did not close the program" >> "$log"; kill -KILL \$pid; wait \$pid; exit 96; fi
wait \$pid
INNER
  chmod +x "$work/$name.sh"
  qv_run_window_script "$log" "$work/$name.sh"
}

run port '"Quillonview' hw://2180000123:1
grep -aq "quillonview: system: .*ERROR: failed to open: hw://2180000123:1 (no such file)$" "$work/port.log" ||
  fail "the messages at exit do not say that hw://2180000123:1 could not be opened"

# The message box is the only window while it is open: the main window comes after it.
run missingcf '"Quillonview"' -cf "$work/missing.qxc"
grep -q '"Quillonview"' "$work/missingcf.windows" || fail "no message box showed"
echo "PASS"
