#!/usr/bin/env bash
# The maker's receiver hardware in the program under Xvfb: with a catalogue of simulated devices
# named by QUILLONVIEW_SIMULATED_DEVICES, the adapter drop-down lists the ports the scan found
# beside the file and the local network card; choosing one opens it (or says that it failed) and the
# program stays up; the information dialog of that port shows the device's type,
# serial number, firmware, PCI location and the port's addresses. Then the catalogue file changes
# while the program runs: the USB device is unplugged and a second card plugged in, and the next
# drop-down shows the card and not the USB device; the file put back, the USB device is there again
# and the card gone; chosen, its information dialog shows its USB bus speed. A second-generation
# device on USB shows its USB bus speed too, one on PCIe none. The program reports the drop-down's entries, the dialog's lines and the
# changes of its hardware list with -debug. Two network devices of the catalogue, listed by the
# network-device service, are in the drop-down with their ports; the first port of one of them,
# chosen last, shows the device's addresses in its dialog and is analysed: at exit the program
# lists the services that qv-tsdump finds in what that port plays once, the start of STREAM (without STREAM
# the network devices play nothing and only their listing is checked). Screenshots are left in
# QV_SHOT (-dropdown.png, -info.png, -changed.png, -restored.png, -usbinfo.png, -bb2usbinfo.png,
# -bb2pcieinfo.png and -netinfo.png) when set.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_retry.sh"
program=$1
catalogue=$2
tsdump=$3
stream=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
qv_window_test_setup hardware
input=
if [[ -f "$stream" ]]; then
  # The network device sends whole 1024-byte blocks: it plays the start of STREAM that fills them
  # (and whole packets, 256 packets being 47 blocks).
  size=$(stat -c %s "$stream")
  head -c $((size / 48128 * 48128)) "$stream" > "$work/blocks.ts"
  input="<input ts=\"$work/blocks.ts\" rate=\"2000000\"/>"
else
  echo "$stream is absent: the network ports play nothing"
fi
# The program watches the file it is given; the test changes a copy of its own. The network
# devices and the service that lists them come in beside the fixture's cards.
network="<zqeservice/>
  <device family=\"network\" host=\"71\" type=\"3137\" serial=\"3137000071\" firmware=\"12\"><vpd keyword=\"PN\" text=\"ZQE-3137\"/><port mac=\"00:14:f4:37:00:47\">$input</port><port/></device>
  <device family=\"network\" host=\"72\" type=\"3160\" serial=\"3160000072\" firmware=\"4\"><vpd keyword=\"PN\" text=\"ZQE-3160\"/><port/><port><output file=\"/dev/null\"/></port></device>
  <device family=\"bb2\" type=\"2178\" serial=\"2178000055\" firmware=\"3\" usbspeed=\"0\"><bb2 version=\"6.5.0\" name=\"ZQ-2178\" bus=\"USB\"/><vpd keyword=\"PN\" text=\"ZQ-2178\"/><port><trait name=\"RX_ASI\"/><trait name=\"RX_TS\"/></port></device>
  <device family=\"bb2\" type=\"2179\" serial=\"2179000056\" firmware=\"3\" usbspeed=\"0\"><bb2 version=\"6.5.0\" name=\"ZQ-2179\"/><vpd keyword=\"PN\" text=\"ZQ-2179\"/><port><trait name=\"RX_ASI\"/><trait name=\"RX_TS\"/></port></device>"
python3 -c 'import sys; t = open(sys.argv[1]).read(); print(t.replace("</catalogue>", sys.argv[2] + "\n</catalogue>"), end="")' \
  "$catalogue" "$network" > "$work/catalogue.xml"
qv_use_catalogue "$work/catalogue.xml"
cp "$work/catalogue.xml" "$work/restored.xml"
# The changed machine: no USB device, a one-port card ZQA-2145 more.
sed -e '/<device family="usb"/,/<\/device>/d' \
    -e 's|</catalogue>|  <device family="pcie" type="2145" serial="2145000042" firmware="4" bus="5" slot="1"><vpd keyword="PN" text="ZQA-2145"/><port caps="52 80 86"/></device>\n</catalogue>|' \
    "$work/catalogue.xml" > "$work/changed.xml"
grep -q 'ZQA-2145' "$work/changed.xml" && ! grep -q 'family="usb"' "$work/changed.xml" || fail "the changed catalogue was not made"

log=$work/run.log
shot=${QV_SHOT:-$work/shot.png}
cat > "$work/inner.sh" <<INNER
#!/usr/bin/env bash
# The network devices' addresses are the network namespace's: where it can, the program runs in a
# namespace of its own (loopback alone), so that another copy of this test on the machine, which
# simulates the same addresses, does not hold them meanwhile.
if [[ -z "\${QV_IN_NETNS:-}" ]] && ip link > /dev/null 2>&1 && unshare -n true 2> /dev/null; then
  QV_IN_NETNS=1 exec unshare -n "\$0"
fi
if [[ -n "\${QV_IN_NETNS:-}" ]]; then ip link set lo up || exit 95; fi
cd "$work"
"$program" -debug > "$log" 2>&1 &
pid=\$!
source "$qv_lib"
qv_wait_window \$pid "$log" '"Quillonview'
stop() { kill -TERM \$pid; wait \$pid; exit \$1; }
# describe ITEM SOURCE INFO SHOT [DROPDOWN]: the adapter drop-down opened (shot as DROPDOWN when
# named), its port ITEM chosen, which opens SOURCE (or reconnects it) or says that it failed; then the port's
# information dialog, which shows a line starting with INFO, shot as SHOT.
describe() {
  local before infoBefore i
  before=\$(wc -l < "$log")
  select=\$("$here/layout_point.sh" "$log" 'ribbon command 33000 "Select adapter"') || stop 91
  xdotool mousemove \$select click 1
  qv_wait_line_after "$log" \$before "layout menu item \"\$1\"" 100 || stop 92
  if [[ -n "\${5:-}" ]]; then
    qv_wait_region_still 1280x1024+0+0 20 || true
    import -window root "${shot%.png}-\$5.png" || true
  fi
  # Choosing the port changes the caption, which moves the Info button: its layout after the
  # drop-down closed is the one to click.
  infoBefore=\$(grep -ac 'layout ribbon command 33080 ' "$log" || true)
  item=\$("$here/layout_point.sh" "$log" "menu item \"\$1\"") || stop 93
  xdotool mousemove \$item click 1
  # (A source that failed and is then opened by a retry reconnects.)
  qv_wait_line_after "$log" \$before "\\(Open: \$2\\|ERROR: failed to open: \$2\\|\$2 reconnected\\)" 100 || stop 94
  for ((i = 0; i < 100; i++)); do
    (( \$(grep -ac 'layout ribbon command 33080 ' "$log" || true) > infoBefore )) && break
    sleep 0.1
  done
  (( i < 100 )) || stop 95
  info=\$("$here/layout_point.sh" "$log" 'ribbon command 33080 "Info"') || stop 95
  xdotool mousemove \$info click 1
  qv_wait_line_after "$log" \$before "adapter info: \$3" 100 || stop 96
  qv_wait_window \$pid "$log" '"Adapter info"'
  qv_wait_region_still 1280x1024+0+0 20 || true
  import -window root "${shot%.png}-\$4.png" || true
  xdotool key Return
  qv_wait_gone '"Adapter info"' 50 || true
}
describe "6: ZQA-2180 (ZQA-2180 port 4, IP)" hw://2180000123:4 "" info dropdown
# change FILE NAME PORT: the catalogue is replaced in one step by FILE; once the program reports
# a new list with PORT (a removal and an arrival may come as two lists), the next drop-down (its
# lines after the mark kept in NAME) is shot as NAME.
change() {
  local before=\$(wc -l < "$log") windows
  cp "\$1" "$work/catalogue.new" && mv "$work/catalogue.new" "$work/catalogue.xml"
  qv_wait_line_after "$log" \$before "hardware adapter: \$3" 100 || stop 97
  wc -l < "$log" > "$work/mark-\$2"
  select=\$("$here/layout_point.sh" "$log" 'ribbon command 33000 "Select adapter"') || stop 98
  xdotool mousemove \$select click 1
  qv_wait_line_after "$log" "\$(cat "$work/mark-\$2")" 'layout menu item ' 100 || stop 99
  qv_wait_region_still 1280x1024+0+0 20 || true
  import -window root "${shot%.png}-\$2.png" || true
  windows=\$(qv_visible_windows \$pid)
  xdotool key Escape
  qv_wait_windows_back \$pid \$((windows - 1)) 30 || true
}
change "$work/changed.xml" changed "ZQA-2145 (ZQA-2145)"
change "$work/restored.xml" restored "ZQU-245 (ZQU-245)"
# The USB device plugged in again: chosen, and its information shows its bus speed.
describe "2: ZQU-245 (ZQU-245 port 1, DVB-ASI)" hw://245000077 "USB bus: " usbinfo
# The second-generation devices: the one on USB shows its bus speed, the one on PCIe its serial
# number and no USB line.
for bb2 in "ZQU-2178 2178000055 USB.bus: bb2usbinfo" "ZQA-2179 2179000056 Serial#: bb2pcieinfo"; do
  read -r type serial info name <<< "\$bb2"
  bb2item=\$(grep -a "layout menu item \"\$(qv_port_item \$type 1)\"" "$log" | tail -1 | sed 's/.*layout menu item "\(.*\)" at .*/\1/')
  [[ -n "\$bb2item" ]] || stop 87
  before=\$(wc -l < "$log")
  describe "\$bb2item" "hw://\$serial" "\$info" \$name
  tail -n +\$((before + 1)) "$log" | grep -a "adapter info: " > "$work/\$name.lines"
done
# The network device's first port: its address in the dialog, and its stream analysed (it plays
# once, 7.1 s at 2 Mbit/s).
netitem=\$(grep -a "layout menu item \"$(qv_port_item ZQE-3137 1)\"" "$log" | tail -1 | sed 's/.*layout menu item "\(.*\)" at .*/\1/')
[[ -n "\$netitem" ]] || stop 89
before=\$(wc -l < "$log")
describe "\$netitem" hw://3137000071:1 "IP Address: 127.77.0.71" netinfo
if [[ -n '$input' ]]; then
  qv_wait_line_after "$log" \$before "Synchronized to stream" 200 || stop 88
  # The port plays its stream once: all of it has been analysed when the signal is lost.
  qv_wait_line_after "$log" \$before "message info: .*Lost input signal" 300 || true
fi
kill -TERM \$pid
wait \$pid
INNER
chmod +x "$work/inner.sh"
qv_run_window_script "$log" "$work/inner.sh"

# The drop-down: the file, the USB device's port, the card's four ports and the local network card.
entries=$(grep -a 'layout menu item ' "$log" | sed 's/.*layout menu item "\(.*\)" at .*/\1/' | sort -u)
for want in "ZQU-245 (ZQU-245 port 1, DVB-ASI)" "ZQA-2180 (ZQA-2180 port 1, DVB-ASI)" "ZQA-2180 (ZQA-2180 port 2, DVB-ASI)" \
            "ZQA-2180 (ZQA-2180 port 3, DVB-ASI)" "ZQA-2180 (ZQA-2180 port 4, IP)" "(No file specified)" "Local-NIC"; do
  grep -qF "$want" <<< "$entries" || fail "the adapter drop-down lists no '$want'"
done
# The IF sampler of the catalogue is no input.
if grep -qF "ZQA-2315" <<< "$entries"; then fail "the drop-down lists the IF sampler"; fi
if grep -qF "not supported in this version" "$log"; then fail "the program says that receiver hardware is not supported"; fi
# The information dialog of the card's IP port.
for want in "adapter info: Type: ZQA-2180 REV3" "adapter info: Serial#: 2180000123" "adapter info: Firmware: V7" \
            "adapter info: Location: PCI-bus 3, Slot 2" "adapter info: IP Address: " \
            "adapter info: Phys. Address: 02-00-5E-10-00-01"; do
  grep -qF "$want" "$log" || fail "the information dialog shows no '$want'"
done
# The drop-downs after the catalogue changed: each lists what the file held then.
entriesBetween() {
  sed -n "$1,$2p" "$log" | grep -a 'layout menu item ' | sed 's/.*layout menu item "\(.*\)" at .*/\1/' | sort -u
}
changed=$(entriesBetween "$(cat "$work/mark-changed")" "$(cat "$work/mark-restored")")
restored=$(entriesBetween "$(cat "$work/mark-restored")" '$')
[[ -n "$changed" && -n "$restored" ]] || fail "no drop-down was shown after the catalogue changed"
grep -qF "ZQA-2145 (ZQA-2145 port 1, DVB-ASI)" <<< "$changed" || fail "the plugged-in card is not in the drop-down"
if grep -qF "ZQU-245" <<< "$changed"; then fail "the unplugged USB device is still in the drop-down"; fi
grep -qF "ZQU-245 (ZQU-245 port 1, DVB-ASI)" <<< "$restored" || fail "the USB device plugged in again is not in the drop-down"
if grep -qF "ZQA-2145" <<< "$restored"; then fail "the card taken out is still in the drop-down"; fi
for want in "ZQA-2180 (ZQA-2180 port 1, DVB-ASI)" "ZQA-2180 (ZQA-2180 port 4, IP)" "Local-NIC"; do
  grep -qF "$want" <<< "$changed" && grep -qF "$want" <<< "$restored" || fail "'$want' left the drop-down"
done
grep -qF "hardware adapter: ZQA-2145 (ZQA-2145)" "$log" || fail "the program did not report the new card"
# The USB device of the catalogue runs at full speed.
for want in "adapter info: Serial#: 245000077" "adapter info: USB bus: Full-Speed (USB 1)"; do
  grep -qF "$want" "$log" || fail "the USB device's information shows no '$want'"
done
# The second-generation device on USB at full speed; the one on PCIe without a USB line.
grep -qF "adapter info: Serial#: 2178000055" "$work/bb2usbinfo.lines" || fail "the second-generation USB device's information is not there"
grep -qF "adapter info: USB bus: Full-Speed (USB 1)" "$work/bb2usbinfo.lines" || fail "the second-generation USB device shows no USB bus speed"
grep -qF "adapter info: Serial#: 2179000056" "$work/bb2pcieinfo.lines" || fail "the second-generation PCIe device's information is not there"
if grep -qF "adapter info: USB" "$work/bb2pcieinfo.lines"; then fail "the second-generation PCIe device shows a USB line"; fi
# The network devices' ports beside the cards', their first device's dialog, and with a stream
# the services of its port's analysis.
for want in "ZQE-3137 port 1, DVB-ASI" "ZQE-3137 port 2, DVB-ASI" "ZQE-3160 port 1, DVB-ASI" "ZQE-3160 port 2, DVB-ASI"; do
  grep -qF "($want" <<< "$entries" || fail "the adapter drop-down lists no port '$want'"
done
for want in "adapter info: Type: ZQE-3137" "adapter info: Serial#: 3137000071" "adapter info: Firmware: V1.2" \
            "adapter info: IP Address: 127.77.0.71" "adapter info: Phys. Address: 00-14-F4-37-00-47"; do
  grep -qF "$want" "$log" || fail "the network device's information shows no '$want'"
done
if grep -aq "failed to open: hw://3137000071:1" "$log" || ! grep -aq "\(Open: \|^.* \)hw://3137000071:1\( reconnected\)\?$" "$log"; then
  fail "the network device's port did not open"
fi
if [[ -n "$input" ]]; then
  "$tsdump" "$work/blocks.ts" > "$work/dump.json"
  python3 -c 'import json, sys; [print("service: %d" % s["id"]) for s in json.load(open(sys.argv[1]))["services"]]' \
    "$work/dump.json" | sort > "$work/want.txt"
  [[ -s "$work/want.txt" ]] || fail "qv-tsdump found no service in the start of $stream"
  grep -a '^.*service: [0-9]*$' "$log" | sed 's/.*\(service: [0-9]*\)$/\1/' | sort -u > "$work/got.txt"
  diff "$work/want.txt" "$work/got.txt" || fail "the network port's services differ from those of qv-tsdump"
fi
echo "PASS"
