#!/usr/bin/env bash
# An ATSC 3.0 capture carried in a studio-to-transmitter link tunnel, given on the command line of
# a program with fresh settings (the transport-stream mode): the tunnel hides the LLS, and its
# framing alone must take the program to the ATSC 3.0 mode, where the decoding panel offers the
# services of the capture inside. The tunnel is made by qv-atsc3gen from the shared capture of four
# MMT services. A screenshot is left in QV_SHOT when set.
#   stltp_capture_window_test.sh PROGRAM ATSC3GEN CAPTURE
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_retry.sh"
program=$1
atsc3gen=$2
capture=$3
[[ -f "$capture" ]] || { echo "SKIP: $capture is absent"; exit 0; }
qv_window_test_setup stltpcapture

"$atsc3gen" wrap --stltp 239.0.0.5:30000 "$capture" "$work/tunnel.pcap" > /dev/null
[[ -s "$work/tunnel.pcap" ]] || fail "qv-atsc3gen wrote no tunnel"

log=$work/run.log
cat > "$work/inner.sh" <<INNER
#!/usr/bin/env bash
cd "$work"
"$program" -debug tunnel.pcap > "$log" 2>&1 &
pid=\$!
source "$qv_lib"
qv_wait_window \$pid "$log" '"Quillonview'
stop() { kill -TERM \$pid; wait \$pid; exit \$1; }
qv_wait_line "$log" "system: .* Open: $work/tunnel.pcap$" 200 || stop 93
# The services arrive with the snapshots after the tunnel's signalling was read (30 s at most on
# a loaded machine).
qv_wait_line "$log" "decode services: 4$" 300 || stop 94
if [[ -n "${QV_SHOT:-}" ]]; then import -window root "${QV_SHOT:-}" || true; fi
kill -TERM \$pid
wait \$pid
INNER
chmod +x "$work/inner.sh"
qv_run_window_script "$log" "$work/inner.sh"
grep -a "quillonview: status: " "$log" | tail -1 | grep -q "standard ATSC 3.0 " || fail "the status bar does not name the ATSC 3.0 mode"
! grep -aq "quillonview: status: .*standard MPEG-TS .*device tunnel.pcap" "$log" || fail "the tunnel was opened in the transport-stream mode"
if grep -aq "ERROR" "$log"; then fail "the program reported an error"; fi
echo "PASS"
