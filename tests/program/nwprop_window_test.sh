#!/usr/bin/env bash
# nwprop_window_test.sh QV_NWPROP [SHOTS]: the host program of the network property page under a
# real X server, in a network namespace of its own with a veth pair: the sheet shows the "VLAN"
# tab; Add, clicked with the mouse, opens "Add new VLAN", where an ID is typed and confirmed; the
# row is listed and, after the sheet's OK, written to the registry and announced to the driver.
# Screenshots of the sheet and the dialog are kept in SHOTS when given. Exits 77 (skipped) where no
# network namespace can be made.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_retry.sh"
host=$1
shots=${2:-}

if ! { ip link > /dev/null 2>&1 && unshare -n true 2> /dev/null; }; then
  echo "no network namespace of its own here: skipped"
  exit 77
fi

qv_window_test_setup nwprop
export QUILLONVIEW_NETCFG_DIR=$work/netcfg
log=$work/nwprop.log
: > "$log"

cat > "$work/run.sh" <<INNER
#!/usr/bin/env bash
if [[ -z "\${QV_IN_NETNS:-}" ]]; then QV_IN_NETNS=1 exec unshare -n "\$0"; fi
source "$qv_lib"
ip link add vA type veth peer name vB && ip link set vA up && ip link set vB up || exit 92
"$host" --adapter vA --bind-ap -debug >> "$log" 2>&1 &
pid=\$!
qv_wait_window \$pid "$log" "vA Properties"
point() { "$here/layout_point.sh" "$log" "\$1"; }
read -r x y < <(point 'tab "VLAN"') || exit 93
qv_wait_region_still 1280x1024+0+0 30 || true
import -window root "$work/sheet.png"
read -r x y < <(point 'button "Add"') || exit 94
xdotool mousemove \$x \$y click 1
qv_wait_window \$pid "$log" "Add new VLAN"
read -r x y < <(point 'dialog field "VLAN ID"') || exit 95
xdotool mousemove \$x \$y click 1
digest=\$(qv_region 1280x1024+0+0)
xdotool type --delay 50 "100"
qv_wait_region_change 1280x1024+0+0 "\$digest" 30 || true
import -window root "$work/dialog.png"
xwininfo -root -tree > "$work/windows-dialog.txt"
read -r x y < <(point 'dialog button "OK"') || exit 96
xdotool mousemove \$x \$y click 1
qv_wait_gone "Add new VLAN" 50 || true
qv_wait_region_still 1280x1024+0+0 30 || true
import -window root "$work/added.png"
read -r x y < <(point 'button "OK"') || exit 97
xdotool mousemove \$x \$y click 1
for i in \$(seq 1 100); do kill -0 \$pid 2> /dev/null || break; sleep 0.1; done
wait \$pid
INNER
chmod +x "$work/run.sh"
rc=0
qv_xvfb_run "$log" "$work/run.sh" || rc=$?
echo "--- program output (its own lines)"; grep -v '^ZqPcieNwProp ' "$log" || true
[[ $rc -eq 0 ]] || fail "the run ended with $rc"

if [[ -n "$shots" ]]; then mkdir -p "$shots" && cp "$work"/*.png "$shots"/; fi
grep -q 'layout tab "VLAN"' "$log" || fail "the sheet shows no VLAN tab"
grep -q '"Add new VLAN"' "$work/windows-dialog.txt" || fail "Add opened no \"Add new VLAN\" dialog"
grep -qx 'vlan: 100 | VLAN100' "$log" || fail "the new VLAN is not listed"
grep -q '| VLAN ID | 100$' "$log" || fail "the VLAN ID is not in the registry"
grep -q '^driver: B02C7078 ' "$log" || fail "the driver was not told about the adapter"
# The screenshots are whole pictures of the screen with the windows on them.
for shot in sheet dialog added; do
  [[ $(identify -format '%wx%h' "$work/$shot.png") == 1280x1024 ]] || fail "$shot.png is not a screenshot"
done
echo "PASS"
