#!/usr/bin/env bash
# A capture on the command line opens in the mode it needs, whatever mode was saved: the program
# last ran in the OTT mode (its settings say so), and is started with a capture of a shared
# transport stream carried over UDP. It must switch to the transport-stream mode, replay the
# capture's flow at its pace and find the stream's service (257); the status bar names the mode,
# from the start. A screenshot is left in QV_SHOT when set.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_retry.sh"
program=$1
stream=$2
[[ -f "$stream" ]] || { echo "shared test data not found: $stream"; exit 77; }
qv_window_test_setup capturemode

# The stream's packets, seven to a datagram to 239.1.2.3:5000, paced at its 7.16 Mbit/s.
python3 - "$stream" "$work/in.pcap" <<'PY'
import struct, sys
ts = open(sys.argv[1], 'rb').read()
ts = ts[:len(ts) // 188 * 188]
def ipv4(payload):
    udp = struct.pack('>HHHH', 40000, 5000, 8 + len(payload), 0) + payload
    head = struct.pack('>BBHHHBBH4s4s', 0x45, 0, 20 + len(udp), 0, 0, 16, 17, 0, bytes([10, 0, 0, 1]), bytes([239, 1, 2, 3]))
    s = sum(struct.unpack('>10H', head))
    s = (s & 0xFFFF) + (s >> 16); s = (s & 0xFFFF) + (s >> 16)
    return head[:10] + struct.pack('>H', ~s & 0xFFFF) + head[12:] + udp
with open(sys.argv[2], 'wb') as f:
    f.write(struct.pack('<IHHiIII', 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
    step = 7 * 188
    for n, at in enumerate(range(0, len(ts), step)):
        data = bytes([1, 0, 0x5e, 1, 2, 3, 2, 0, 0, 0, 0, 1]) + struct.pack('>H', 0x0800) + ipv4(ts[at:at + step])
        micros = n * step * 8 * 1000000 // 7155787
        f.write(struct.pack('<IIII', 1000 + micros // 1000000, micros % 1000000, len(data), len(data)) + data)
PY

# The settings of a program that ran in the OTT mode last: a first run writes them for a file,
# which are then turned into those of an OTT address.
cat > "$work/first.sh" <<INNER
#!/usr/bin/env bash
cd "$work"
"$program" -debug "$stream" > "$work/first.log" 2>&1 &
pid=\$!
source "$qv_lib"
qv_wait_window \$pid "$work/first.log" '"Quillonview'
kill -TERM \$pid
wait \$pid
INNER
chmod +x "$work/first.sh"
qv_xvfb_run "$work/first.log" "$work/first.sh" > /dev/null || { cat "$work/first.log"; fail "the first run did not end cleanly"; }
settings=$XDG_CONFIG_HOME/Morvik/Quillonview/Quillonview.qxc
[[ -f "$settings" ]] || fail "no settings were written"
sed -i -e 's|<Standard mode="dvb">|<Standard mode="ott">|' \
  -e "s|<Device path=\"file:[^\"]*\" last_used|<Device path=\"http://127.0.0.1:9/saved.mpd\" last_used|" \
  -e "s|<Device path=\"file:[^\"]*\"/>|<Device path=\"ott\$http://127.0.0.1:9/saved.mpd\"/>|" "$settings"
grep -q 'mode="ott"' "$settings" && grep -q 'path="ott\$http' "$settings" || fail "the settings do not say OTT"

log=$work/run.log
cat > "$work/inner.sh" <<INNER
#!/usr/bin/env bash
cd "$work"
"$program" -debug in.pcap > "$log" 2>&1 &
pid=\$!
source "$qv_lib"
qv_wait_window \$pid "$log" '"Quillonview - '
# The replay must synchronise and the service be offered for decoding (30 s at most on a loaded
# machine).
qv_wait_line "$log" "decode services: 1" 300 || true
if [[ -n "${QV_SHOT:-}" ]]; then import -window root "${QV_SHOT:-}" || true; fi
kill -TERM \$pid
wait \$pid
INNER
chmod +x "$work/inner.sh"
qv_run_window_script "$log" "$work/inner.sh"
grep -q "system: .* Open: $work/in.pcap$" "$log" || fail "no 'Open: $work/in.pcap' in the message bar"
grep -q "info: .*Synchronized to stream with 188-byte packets" "$log" || fail "the capture's flow was not replayed"
grep -q "quillonview: decode services: 1$" "$log" || fail "the capture's service was not offered for decoding"
grep -q "quillonview: service: 257$" "$log" || fail "the analysis did not find service 257"
grep -a "quillonview: status: " "$log" | tail -1 | grep -q "| standard MPEG-TS" || fail "the status bar does not name the transport-stream mode"
# The program starts in the capture's mode: the saved OTT mode never shows.
! grep -q "quillonview: status: .*standard OTT" "$log" || fail "the program showed the saved OTT mode"
# The replay keeps to the capture's pace: a machine that falls behind shows less, never more
# (twice the stream's rate leaves room for the catch-up after a late wake-up).
for rate in $(grep -a 'quillonview: status: good ' "$log" | sed -n 's/.* | rate \([0-9.]*\)bps .*/\1/p' | tr -d .); do
  (( rate <= 2 * 7155787 )) || fail "the capture replays at $rate bit/s, its stream has 7155787"
done
echo "PASS"
