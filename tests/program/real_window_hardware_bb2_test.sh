#!/usr/bin/env bash
# Second-generation devices and a PCIe card driven through function blocks in the program under
# Xvfb. A catalogue of simulated devices holds a second-generation device with an ASI input and a
# function-block card whose ASI port plays STREAM in a loop. The adapter drop-down lists the ports
# of both with the device library's texts; the information dialog of each shows its type, serial
# number and firmware (the second-generation port itself does not open: its ASI reception is not
# built); the card's ASI port chosen is analysed, and at exit (with -debug) the
# program lists the services that qv-tsdump finds in STREAM. Screenshots are left in QV_SHOT
# (-dropdown.png, -bb2info.png, -fbinfo.png and -analysis.png) when set.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_retry.sh"
program=$1
tsdump=$2
stream=$3
[[ -f "$stream" ]] || { echo "SKIP: $stream is absent"; exit 0; }
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
qv_window_test_setup hardwarebb2

io='<io group="0" value="21" sub="-1"/><io group="1" value="34" sub="-1"/><io group="16" value="19" sub="-1"/>'
cat > "$work/catalogue.xml" <<XML
<catalogue><zqeservice/>
  <driver name="ZqPcie" version="2.1.0.0"/>
  <device family="bb2" type="2178" serial="2178000001" firmware="3">
    <bb2 level="3" key2="1" version="6.5.0" name="ZQ-2178"/>
    <port><trait name="RX_ASI"/><trait name="RX_TS"/></port>
    <vpd keyword="PN" text="ZQ-2178"/>
  </device>
  <device family="pcie" type="2190" serial="2190000555" firmware="5" bus="6" slot="1" blocks="1">
    <vpd keyword="PN" text="ZQA-2190"/>
    <port caps="52 80 86">$io<input ts="$stream" rate="4000000" loop="1"/></port>
  </device>
</catalogue>
XML
qv_use_catalogue "$work/catalogue.xml"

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
# choose PATTERN SOURCE [DROPDOWN]: the drop-down opened (once the start-up scan lists the
# port; shot as DROPDOWN when named) and its item matching PATTERN chosen; the message bar then
# names SOURCE (opened, reconnected after the failed open before it, or failed).
choose() {
  local before select item point try
  select=\$("$here/layout_point.sh" "$log" 'ribbon command 33000 "Select adapter"') || stop 91
  for ((try = 0; ; try++)); do
    (( try < 10 )) || stop 92
    before=\$(wc -l < "$log")
    xdotool mousemove \$select click 1
    qv_wait_line_after "$log" \$before "layout menu item \"\$1\"" 30 && break
    xdotool key Escape
    sleep 1
  done
  if [[ -n "\${3:-}" ]]; then
    qv_wait_region_still 1280x1024+0+0 20 || true
    import -window root "${shot%.png}-\$3.png" || true
  fi
  item=\$(tail -n +"\$((before + 1))" "$log" | grep -a "layout menu item \"\$1\"" | tail -1 |
         sed 's/.*layout menu item "\(.*\)" at .*/\1/')
  infoBefore=\$(grep -ac 'layout ribbon command 33080 ' "$log" || true)
  point=\$("$here/layout_point.sh" "$log" "menu item \"\$item\"") || stop 93
  xdotool mousemove \$point click 1
  qv_wait_line_after "$log" \$before "message .*\$2" 100 || stop 94
}
# describe INFO SHOT: the chosen port's information dialog shows a line starting with INFO.
describe() {
  local before=\$(wc -l < "$log") info i
  for ((i = 0; i < 100; i++)); do
    (( \$(grep -ac 'layout ribbon command 33080 ' "$log" || true) > infoBefore )) && break
    sleep 0.1
  done
  (( i < 100 )) || stop 95
  info=\$("$here/layout_point.sh" "$log" 'ribbon command 33080 "Info"') || stop 95
  xdotool mousemove \$info click 1
  qv_wait_line_after "$log" \$before "adapter info: \$1" 100 || stop 96
  qv_wait_window \$pid "$log" '"Adapter info"'
  qv_wait_region_still 1280x1024+0+0 20 || true
  import -window root "${shot%.png}-\$2.png" || true
  xdotool key Return
  qv_wait_gone '"Adapter info"' 50 || true
}
choose "$(qv_port_item ZQA-2178 1)" hw://2178000001 dropdown
describe "Serial#: 2178000001" bb2info
before=\$(wc -l < "$log")
choose "$(qv_port_item ZQA-2190 1)" hw://2190000555
qv_wait_line_after "$log" \$before "Synchronized to stream" 200 || stop 97
describe "Serial#: 2190000555" fbinfo
# The analysis has found every service of the file (the decoding panel lists them).
qv_wait_line_after "$log" \$before "decode services: \$(wc -l < "$work/want.txt")\$" 150 || true
import -window root "${shot%.png}-analysis.png" || true
kill -TERM \$pid
wait \$pid
INNER
chmod +x "$work/inner.sh"
qv_run_window_script "$log" "$work/inner.sh"

entries=$(grep -a 'layout menu item ' "$log" | sed 's/.*layout menu item "\(.*\)" at .*/\1/' | sort -u)
for want in "(ZQA-2178 port 1, DVB-ASI)" "(ZQA-2190 port 1, DVB-ASI)"; do
  grep -qF "$want" <<< "$entries" || fail "the adapter drop-down lists no port of '$want'"
done
for want in "adapter info: Type: ZQ-2178" "adapter info: Serial#: 2178000001" "adapter info: Firmware: V3" \
            "adapter info: Type: ZQA-2190" "adapter info: Serial#: 2190000555" "adapter info: Firmware: V5"; do
  grep -qF "$want" "$log" || fail "the information dialog shows no '$want'"
done
grep -aq "message .*\(Open: hw://2190000555:1\|hw://2190000555:1 reconnected\)" "$log" ||
  fail "the function-block card's ASI port did not open"
if grep -aq "message .*failed to open: hw://2190000555" "$log"; then fail "the function-block card's ASI port failed to open"; fi
grep -a '^.*service: [0-9]*$' "$log" | sed 's/.*\(service: [0-9]*\)$/\1/' | sort -u > "$work/got.txt"
diff "$work/want.txt" "$work/got.txt" || fail "the program's services differ from those of qv-tsdump"
echo "PASS"
