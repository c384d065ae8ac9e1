#!/usr/bin/env bash
# A network device's port whose stream ends, in the program under Xvfb. The simulated ZQE-3137 of
# the catalogue (its service lists it, so no scan probes a real adapter) plays the start of STREAM
# once on its first port, chosen in the adapter drop-down. While it plays the message bar says
# "Input signal detected" and then "Synchronized to stream with 188-byte packets", in that order;
# once the port has played its stream, the device reports its input without a signal and the
# program says "Lost input signal" (after the synchronisation). The screenshots, while it receives
# and after the loss, are left in QV_SHOT (-receiving.png, -lost.png) when set.
#   network_device_lost_window_test.sh PROGRAM STREAM
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_retry.sh"
program=$1
stream=$2
[[ -f "$stream" ]] || { echo "SKIP: $stream is absent"; exit 0; }
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
qv_window_test_setup netlost

# The device sends whole 1024-byte blocks of whole packets (256 packets are 47 blocks): about
# six seconds at 2 Mbit/s (or the whole blocks of a shorter stream).
size=$(stat -c %s "$stream")
blocks=$(( size / 48128 < 30 ? size / 48128 : 30 ))
(( blocks > 0 )) || { echo "SKIP: $stream is shorter than 256 packets"; exit 0; }
head -c $((blocks * 48128)) "$stream" > "$work/blocks.ts"
cat > "$work/catalogue.xml" <<XML
<catalogue><zqeservice/>
  <device family="network" host="73" type="3137" serial="3137000073" firmware="12"><vpd keyword="PN" text="ZQE-3137"/><port mac="00:14:f4:37:00:49"><input ts="$work/blocks.ts" rate="2000000"/></port><port/></device>
</catalogue>
XML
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
qv_choose_port "$log" "$here" "$(qv_port_item ZQE-3137 1)" || stop \$((90 + \$?))
before=\$qv_before
qv_wait_line_after "$log" \$before "Open: hw://3137000073:1" 200 || stop 94
qv_wait_line_after "$log" \$before "message info: .*Synchronized to stream" 300 || stop 95
# The status bar's rate follows on the next one-second tick.
synced=\$(grep -an "message info: .*Synchronized to stream" "$log" | tail -1 | cut -d: -f1)
qv_wait_line_after "$log" \$synced "status: " 50 || true
import -window root "${shot%.png}-receiving.png" || true
qv_wait_line_after "$log" \$before "message info: .*Lost input signal" 300 || stop 96
# The rate pane and the trace bar follow on the next one-second ticks.
lost=\$(grep -an "message info: .*Lost input signal" "$log" | tail -1 | cut -d: -f1)
qv_wait_line_after "$log" \$lost "status: " 50 || true
import -window root "${shot%.png}-lost.png" || true
kill -TERM \$pid
wait \$pid
INNER
chmod +x "$work/inner.sh"
qv_run_window_script "$log" "$work/inner.sh"

# The Info lines in their order.
order=$(grep -a "message info: " "$log" |
        sed -n 's/.*\(Input signal detected\|Synchronized to stream with 188-byte packets\|Lost input signal\).*/\1/p' |
        tr '\n' ,)
[[ "$order" == "Input signal detected,Synchronized to stream with 188-byte packets,Lost input signal," ]] ||
  fail "the message bar said '$order'"
if grep -aq "ERROR" "$log"; then fail "the program reported an error"; fi
echo "PASS"
