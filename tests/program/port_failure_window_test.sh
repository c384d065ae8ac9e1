#!/usr/bin/env bash
# A receiver port that cannot be opened, in the program under Xvfb. The catalogue's USB device has
# an ASI port whose I/O configuration lacks the items the port needs, so attaching it fails with
# the device library's answer. Chosen in the adapter drop-down, the message bar says what failed,
# and the PID information names the port (by its description's port name, "ZQU-245" for this
# one-port device) and the failure (with -debug its message is written as a "pid info:" line),
# not a disconnection; once the device is unplugged (taken out of the catalogue file the program
# watches) the PID information says that it is disconnected, naming the port by the URL's model
# and port, as the description is gone. The screenshots are left in QV_SHOT (-failed.png,
# -unplugged.png) when set.
#   port_failure_window_test.sh PROGRAM
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_retry.sh"
program=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
qv_window_test_setup portfailure

cat > "$work/plugged.xml" <<XML
<catalogue><zqeservice/>
  <driver name="Zqu" version="4.15.2.90"/>
  <device family="usb" type="245" serial="245000091" firmware="3" usb="11" usbspeed="1">
    <vpd keyword="PN" text="ZQU-245"/>
    <port caps="52 80 86"/>
  </device>
</catalogue>
XML
sed -e '/<device /,/<\/device>/d' "$work/plugged.xml" > "$work/unplugged.xml"
if grep -q '<device ' "$work/unplugged.xml"; then fail "the catalogue without the device was not made"; fi
cp "$work/plugged.xml" "$work/catalogue.xml"
qv_use_catalogue "$work/catalogue.xml"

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
qv_choose_port "$log" "$here" "$(qv_port_item ZQU-245 1)" || stop \$((90 + \$?))
before=\$qv_before
qv_wait_line_after "$log" \$before "ERROR: failed to open: hw://245000091:1 (attaching the port: " 200 || stop 94
qv_wait_line_after "$log" \$before "pid info: ZQU-245 - failed to open (attaching the port: " 200 || stop 95
sleep 1
import -window root "${shot%.png}-failed.png" || true
mark=\$(wc -l < "$log")
cp "$work/unplugged.xml" "$work/catalogue.new" && mv "$work/catalogue.new" "$work/catalogue.xml"
qv_wait_line_after "$log" \$mark "pid info: ZQU-245 port 1 - USB disconnected" 300 || stop 96
sleep 1
import -window root "${shot%.png}-unplugged.png" || true
kill -TERM \$pid
wait \$pid
INNER
chmod +x "$work/inner.sh"
qv_run_window_script "$log" "$work/inner.sh"

# What the PID information said, in its order: the failure, then the disconnection.
order=$(grep -a "pid info: " "$log" | sed -n 's/.*pid info: ZQU-245\( port 1\)\? - \(failed to open\|USB disconnected\).*/\2/p' |
        uniq | tr '\n' ,)
[[ "$order" == "failed to open,USB disconnected," ]] || fail "the PID information said '$order'"
# The failure names the device library's answer, as the message bar does.
why=$(grep -a "message system: .*ERROR: failed to open: hw://245000091:1 (" "$log" | tail -1 | sed 's/.*hw:\/\/245000091:1 //')
grep -aqF "pid info: ZQU-245 - failed to open $why" "$log" || fail "the PID information does not say '$why'"
echo "PASS"
