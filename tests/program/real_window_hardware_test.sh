#!/usr/bin/env bash
# The maker's receiver hardware in the program under Xvfb: with a catalogue of simulated devices
# named by QUILLONVIEW_SIMULATED_DEVICES, the adapter drop-down lists the ports the scan found
# beside the file and the local network card; choosing one says plainly that it cannot be opened
# (and the program stays up); the information dialog of that port shows the device's type,
# serial number, firmware, PCI location and the port's addresses. The program reports the
# drop-down's entries and the dialog's lines with -debug. Screenshots are left in QV_SHOT
# (-dropdown.png and -info.png) when set.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_retry.sh"
program=$1
catalogue=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
qv_window_test_setup hardware
export QUILLONVIEW_SIMULATED_DEVICES=$catalogue

log=$work/run.log
shot=${QV_SHOT:-$work/shot.png}
cat > "$work/inner.sh" <<INNER
#!/usr/bin/env bash
cd "$work"
"$program" -debug > "$log" 2>&1 &
pid=\$!
source "$qv_lib"
qv_wait_window \$pid "$log" '"Quillonview'
stop() { kill -TERM \$pid; wait \$pid; exit \$1; }
select=\$("$here/layout_point.sh" "$log" 'ribbon command 33000 "Select adapter"') || stop 91
xdotool mousemove \$select click 1
qv_wait_line "$log" 'layout menu item ".*(ZQA-2180 port 4)"' 100 || stop 92
sleep 0.5
import -window root "${shot%.png}-dropdown.png" || true
infoBefore=\$(grep -ac 'layout ribbon command 33080 ' "$log" || true)
item=\$("$here/layout_point.sh" "$log" 'menu item "6: ZQA-2180 (ZQA-2180 port 4)"') || stop 93
xdotool mousemove \$item click 1
qv_wait_line "$log" 'ERROR: failed to open: hw://2180000123:4' 100 || stop 94
# The chosen port's caption moves the Info button: wait for the layout after the drop-down closed.
for i in \$(seq 1 100); do
  (( \$(grep -ac 'layout ribbon command 33080 ' "$log" || true) > infoBefore )) && break
  sleep 0.1
done
info=\$("$here/layout_point.sh" "$log" 'ribbon command 33080 "Info"') || stop 95
xdotool mousemove \$info click 1
qv_wait_line "$log" 'adapter info: ' 100 || stop 96
for i in \$(seq 1 50); do
  if xwininfo -root -tree 2>/dev/null | grep -qF '"Adapter info"'; then break; fi
  sleep 0.1
done
sleep 0.5
import -window root "${shot%.png}-info.png" || true
xdotool key Return
sleep 0.5
kill -TERM \$pid
wait \$pid
INNER
chmod +x "$work/inner.sh"
qv_run_window_script "$log" "$work/inner.sh"

# The drop-down: the file, the USB device's port, the card's four ports and the local network card.
entries=$(grep -a 'layout menu item ' "$log" | sed 's/.*layout menu item "\(.*\)" at .*/\1/' | sort -u)
for want in "ZQU-245 (ZQU-245)" "ZQA-2180 (ZQA-2180 port 1)" "ZQA-2180 (ZQA-2180 port 2)" \
            "ZQA-2180 (ZQA-2180 port 3)" "ZQA-2180 (ZQA-2180 port 4)" "(No file specified)" "Local-NIC"; do
  grep -qF "$want" <<< "$entries" || fail "the adapter drop-down lists no '$want'"
done
# The IF sampler of the catalogue is no input.
if grep -qF "ZQA-2315" <<< "$entries"; then fail "the drop-down lists the IF sampler"; fi
grep -qF "(receiver hardware is not supported in this version of Quillonview)" "$log" ||
  fail "opening the port did not say why it failed"
# The information dialog of the card's IP port.
for want in "adapter info: Type: ZQA-2180 REV3" "adapter info: Serial#: 2180000123" "adapter info: Firmware: V7" \
            "adapter info: Location: PCI-bus 3, Slot 2" "adapter info: IP Address: " \
            "adapter info: Phys. Address: 02-00-5E-10-00-01"; do
  grep -qF "$want" "$log" || fail "the information dialog shows no '$want'"
done
echo "PASS"
