#!/usr/bin/env bash
# Starts the program twice, each time under its own Xvfb server; the window is found by its
# title and closed with SIGTERM (the program closes its window as the operator would). First
# run: placed with -wp; the exit code, the settings file and the saved placement are checked.
# Then an option is changed in the settings file. Second run: no -wp; the window must come back
# where the first run left it, and the changed option must be read and written back.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_retry.sh"
program=$1
qv_window_test_setup realwindow
settings=$XDG_CONFIG_HOME/Morvik/Quillonview/Quillonview.qxc
registry=$XDG_CONFIG_HOME/Morvik/Quillonview/Registry.txt

# One run of the program inside xvfb-run; extra arguments go to the program.
run_once() {
  local log=$1; shift
  cat > "$work/inner.sh" <<INNER
#!/usr/bin/env bash
"$program" -debug "\$@" > "$log" 2>&1 &
pid=\$!
source "$qv_lib"
qv_wait_window \$pid "$log" '"Quillonview - No record file"'
xwininfo -root -tree | grep -q '"Quillonview - No record file"' || { echo "no window titled 'Quillonview - No record file'" >> "$log"; kill \$pid; exit 91; }
# The event loop runs once the program has reported where the ribbon's tabs are.
qv_wait_line "$log" 'layout ribbon tab ' 100 || { echo "the program never laid out its ribbon" >> "$log"; kill \$pid; exit 91; }
kill -TERM \$pid
wait \$pid
INNER
  chmod +x "$work/inner.sh"
  local rc=0
  qv_xvfb_run "$log" "$work/inner.sh" "$@" || rc=$?
  echo "--- program output ($log)"; cat "$log"
  return $rc
}

mkdir -p "$(dirname "$settings")"
run_once "$work/run1.log" -wp 40,30,900,700 || fail "the first start (with -wp) did not exit 0"
[[ -s $settings ]] || fail "no settings file after the first run"
if command -v xmllint >/dev/null; then xmllint --noout "$settings" || fail "the settings file is not well-formed XML"; fi
grep -q '^S WindowPlacement 40,30,900,700,0$' "$registry" || { cat "$registry"; fail "the placement was not saved"; }
grep -q 'window 40,30,900,700' "$work/run1.log" || fail "-wp did not place the window"

# An option changed between runs (as the options dialog would leave it) must be read back and
# written again.
sed -i 's/<PcrAc update_rate_ms="5000"/<PcrAc update_rate_ms="4321"/' "$settings"
grep -q 'update_rate_ms="4321"' "$settings" || fail "could not change the option"

run_once "$work/run2.log" || fail "the second start did not exit 0"
grep -q 'window 40,30,900,700' "$work/run2.log" || fail "the saved placement was not restored"
grep -q 'update_rate_ms="4321"' "$settings" || fail "the changed option did not survive the second run"
echo "PASS"
