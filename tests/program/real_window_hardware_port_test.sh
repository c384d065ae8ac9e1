#!/usr/bin/env bash
# An ASI port of the maker's hardware analysed by the program under Xvfb. A catalogue of simulated
# devices holds a card whose first port plays STREAM in a loop; the port is chosen in the adapter
# drop-down. While the program runs, the card is unplugged and plugged in again (taken out of the
# catalogue file the program watches, and put back): the message bar says that the port was
# disconnected and that it reconnected, and the analysis, started afresh at the loss, goes on with
# the stream the port plays again: at exit (with -debug) the program lists the services that
# qv-tsdump finds in STREAM. (The port loops: after the reconnection the start of the stream the
# port plays again is not always analysed, so a port playing once can end without its tables.)
# With AWAY (seconds) the card stays out that long before it is plugged in again: longer than the
# retry timer's rounds (four of 2 s), the port is still reopened when it comes back, and the
# status bar names the port again. A screenshot is left in QV_SHOT when set.
#   real_window_hardware_port_test.sh PROGRAM QV-TSDUMP STREAM [AWAY]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_retry.sh"
program=$1
tsdump=$2
stream=$3
away=${4:-0}
[[ -f "$stream" ]] || { echo "SKIP: $stream is absent"; exit 0; }
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
qv_window_test_setup hardwareport

serial=2180000123
io='<io group="0" value="21" sub="-1"/><io group="1" value="34" sub="-1"/><io group="16" value="19" sub="-1"/>'
# One pass of the stream takes 3.6 s at 4 Mbit/s.
cat > "$work/catalogue.xml" <<XML
<catalogue><zqeservice/>
  <driver name="Zqa" version="4.28.7.283"/>
  <device family="pcie" type="2180" subtype="0" serial="$serial" firmware="7" bus="3" slot="2">
    <vpd keyword="PN" text="ZQA-2180"/>
    <port caps="52 80 86">$io<input ts="$stream" rate="4000000" loop="1"/></port>
  </device>
</catalogue>
XML
cp "$work/catalogue.xml" "$work/plugged.xml"
sed -e '/<device /,/<\/device>/d' "$work/plugged.xml" > "$work/unplugged.xml"
if grep -q '<device ' "$work/unplugged.xml"; then fail "the catalogue without the card was not made"; fi
qv_use_catalogue "$work/catalogue.xml"

# The services of the stream as the analysis dump finds them.
"$tsdump" "$stream" > "$work/dump.json"
python3 -c 'import json, sys; [print("service: %d" % s["id"]) for s in json.load(open(sys.argv[1]))["services"]]' \
  "$work/dump.json" | sort > "$work/want.txt"
[[ -s "$work/want.txt" ]] || fail "qv-tsdump found no service in $stream"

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
# The drop-down lists the port once the start-up scan has found it.
before=\$(wc -l < "$log")
qv_choose_port "$log" "$here" "$(qv_port_item ZQA-2180 1)" || stop \$((91 + \$?))
before=\$qv_before
qv_wait_line_after "$log" \$before "Open: hw://$serial:1" 100 || stop 95
qv_wait_line_after "$log" \$before "Synchronized to stream" 200 || stop 96
# The card unplugged once the stream has played, plugged in again, and the analysis of the
# stream played again.
sleep 5
cp "$work/unplugged.xml" "$work/catalogue.new" && mv "$work/catalogue.new" "$work/catalogue.xml"
qv_wait_line_after "$log" \$before "ZQA-2180 port 1 - PCIe disconnected" 200 || stop 97
sleep $away
mark=\$(wc -l < "$log")
cp "$work/plugged.xml" "$work/catalogue.new" && mv "$work/catalogue.new" "$work/catalogue.xml"
qv_wait_line_after "$log" \$mark "hw://$serial:1 reconnected" 200 || stop 98
# The analysis started afresh at the loss: what it shows at exit came after the reconnection
# (two passes of the stream).
sleep 8
import -window root "$shot" || true
kill -TERM \$pid
wait \$pid
INNER
chmod +x "$work/inner.sh"
qv_run_window_script "$log" "$work/inner.sh"

grep -a '^.*service: [0-9]*$' "$log" | sed 's/.*\(service: [0-9]*\)$/\1/' | sort -u > "$work/got.txt"
diff "$work/want.txt" "$work/got.txt" || fail "the program's services differ from those of qv-tsdump"
if grep -aq "not supported" "$log"; then fail "the program says that something is not supported"; fi
# The lines in their order: opened, disconnected, reconnected.
order=$(grep -a "message system: " "$log" | sed -n 's/.*\(Open: hw:\|PCIe disconnected\|reconnected\).*/\1/p' | tr '\n' ,)
[[ "$order" == "Open: hw:,PCIe disconnected,reconnected," ]] || fail "the message bar said '$order'"
if grep -aq "ERROR" "$log"; then fail "the program reported an error"; fi
# The status bar at exit names the port, not "No device".
status=$(grep -a "status: " "$log" | tail -1)
[[ -n "$status" && "$status" != *"No device"* ]] || fail "the status bar said '$status'"
echo "PASS"
