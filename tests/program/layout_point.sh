#!/usr/bin/env bash
# layout_point.sh LOG WHAT [SECONDS]: the screen point ("x y") of a tab, button or panel that the
# program started with -debug reported last in LOG, e.g. WHAT = 'ribbon tab "Decoding"' or
# 'right pane tab "Grid"'. Waits up to SECONDS (default 20) for the program to report it; fails
# when it never does.
log=$1
what=$2
seconds=${3:-20}
for ((i = 0; i < seconds * 10; i++)); do
  line=$(grep -aF "layout $what at " "$log" 2>/dev/null | tail -1)
  if [[ -n "$line" ]]; then
    point=${line##* at }
    point=${point%% size *}
    echo "${point/,/ }"
    exit 0
  fi
  sleep 0.1
done
echo "the program never reported $what" >&2
exit 1
