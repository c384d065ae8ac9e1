#!/usr/bin/env bash
# qv_xvfb_run runs a window script again on another display when a start of the program could not
# reach the X server, whichever start it was (the first, whose log the caller names, or a later one
# with its own log), and not when the program ended early for another reason. The "program" here
# is a shell that says what Qt says and aborts, as Qt does.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_retry.sh"
qv_window_test_setup xvfbretry

# case: which start fails on the first display | what it says | runs expected | exit expected
cases=(
  "first|qt.qpa.xcb: could not connect to display|2|0"
  "second|qt.qpa.xcb: could not connect to display|2|0"
  "second|Segmentation fault|1|90"
  "none||1|0"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r failing message runs expected <<< "$entry"
  dir=$work/$failing-${message%% *}
  mkdir -p "$dir"
  echo 0 > "$dir/count"
  cat > "$dir/inner.sh" <<INNER
#!/usr/bin/env bash
cd "$dir"
source "$qv_lib"
n=\$((\$(cat count) + 1)); echo \$n > count
for start in first second; do
  if [[ \$n -eq 1 && \$start == "$failing" ]]; then
    bash -c 'echo "$message"; kill -ABRT \$\$' > \$start.log 2>&1 &
    qv_wait_window \$! \$start.log '"never shown"'
  fi
  echo "\$start start ran" > \$start.log
done
exit 0
INNER
  chmod +x "$dir/inner.sh"
  rc=0
  qv_xvfb_run "$dir/first.log" "$dir/inner.sh" 2> "$dir/retry.err" || rc=$?
  [[ $rc -eq $expected ]] || fail "$entry: exit $rc, not $expected ($(cat "$dir/retry.err"))"
  [[ $(cat "$dir/count") -eq $runs ]] || fail "$entry: the script ran $(cat "$dir/count") times, not $runs"
done
echo "PASS"
