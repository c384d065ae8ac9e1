#!/usr/bin/env bash
# The program under Xvfb, started twice. The first start opens a stream whose PCRs come every
# 100 ms on its command line, without tracing: the TR 101 290 list counts the PCR repetition
# errors from the first packet (the program writes the list's rows to its error output at exit
# with -debug). The second start has no argument: it opens the same file again, as the source of
# the settings the first run left, and its service shows again.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_retry.sh"
program=$1
qv_window_test_setup lastinput

# 1000 packets a second for 30 s: the PAT and the PMT (PID 0x20) of service 1 every 50 ms, a PCR
# on PID 0x100 every 250 ms (the built-in profiles allow 100 ms), the rest null packets.
python3 - "$work/pcr.ts" <<'PY'
import sys, zlib

def crc32(data):
    crc = 0xFFFFFFFF
    for b in data:
        crc ^= b << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if crc & 0x80000000 else (crc << 1) & 0xFFFFFFFF
    return crc

def section(table_id, ext, body):
    length = 5 + len(body) + 4
    s = bytes([table_id, 0xB0 | (length >> 8), length & 0xFF, ext >> 8, ext & 0xFF, 0xC1, 0, 0]) + body
    return s + crc32(s).to_bytes(4, 'big')

pat = section(0x00, 1, bytes([0, 1, 0xE0, 0x20]))
pmt = section(0x02, 1, bytes([0xE1, 0x00, 0xF0, 0x00, 0x1B, 0xE1, 0x00, 0xF0, 0x00]))

def psi(pid, sec, cc):
    payload = bytes([0]) + sec
    return bytes([0x47, 0x40 | pid >> 8, pid & 0xFF, 0x10 | cc]) + payload + b'\xff' * (184 - len(payload))

def pcr(cc, ticks):
    base = ticks // 300
    ext = ticks % 300
    field = bytes([base >> 25 & 0xFF, base >> 17 & 0xFF, base >> 9 & 0xFF, base >> 1 & 0xFF,
                   (base & 1) << 7 | 0x7E | ext >> 8, ext & 0xFF])
    adaptation = bytes([183, 0x10]) + field
    return bytes([0x47, 0x01, 0x00, 0x20 | cc]) + adaptation + b'\xff' * (184 - len(adaptation))

null = bytes([0x47, 0x1F, 0xFF, 0x10]) + bytes(184)
cc = {0: 0, 0x20: 0, 0x100: 0}
with open(sys.argv[1], 'wb') as f:
    for i in range(30000):
        if i % 50 == 0:
            f.write(psi(0, pat, cc[0])); cc[0] = (cc[0] + 1) & 15
        elif i % 50 == 1:
            f.write(psi(0x20, pmt, cc[0x20])); cc[0x20] = (cc[0x20] + 1) & 15
        elif i % 250 == 2:
            # 27 MHz ticks at 1000 packets a second.
            f.write(pcr(cc[0x100], i * 27000))
        else:
            f.write(null)
PY

log1=$work/run.log
log2=$work/run2.log
cat > "$work/inner.sh" <<INNER
#!/usr/bin/env bash
cd "$work"
source "$qv_lib"
"$program" -debug pcr.ts > "$log1" 2>&1 &
pid=\$!
qv_wait_window \$pid "$log1" '"Quillonview - No record file"'
qv_wait_line "$log1" "Synchronized to stream" 150 || true
# A few snapshots of the list.
sleep 3
if [[ -n "\${QV_SHOT:-}" ]]; then import -window root "\${QV_SHOT}-1.png" || true; fi
kill -TERM \$pid
wait \$pid
"$program" -debug > "$log2" 2>&1 &
pid=\$!
qv_wait_window \$pid "$log2" '"Quillonview - No record file"'
qv_wait_line "$log2" "Synchronized to stream" 150 || true
sleep 2
if [[ -n "\${QV_SHOT:-}" ]]; then import -window root "\${QV_SHOT}-2.png" || true; fi
kill -TERM \$pid
wait \$pid
INNER
chmod +x "$work/inner.sh"
rc=0
qv_xvfb_run "$log1" "$work/inner.sh" || rc=$?
echo "--- program output"; cat "$log1"
# Shown whether or not the run succeeded: a failure may be the second start's.
echo "--- second start"; cat "$log2" 2>/dev/null || true
[[ $rc -eq 0 ]] || fail "the program did not exit 0 ($rc)"

# The first run: PCR repetition errors counted without tracing.
grep -q "Started TR 101 290 tracing" "$log1" && fail "tracing ran, but it was not asked for"
row=$(grep -a "tr101290: .*PCR_repetition_error" "$log1" | tail -1)
[[ -n "$row" ]] || fail "the TR 101 290 list has no PCR_repetition_error row"
count=$(awk -F' [|] ' '{ for (i = 2; i <= NF; ++i) if ($i ~ /^[0-9]+$/) { print $i; exit } }' <<< "$row")
[[ -n "$count" && "$count" -gt 0 ]] || fail "no PCR repetition error counted: '$row'"
grep -q "^.*service: 1$" "$log1" || fail "the first run found no service 1"

# The second run: the same file again, without an argument, and its service.
grep -q "system: .* Open: $work/pcr.ts$" "$log2" || fail "the second start did not open $work/pcr.ts again"
grep -q "^.*service: 1$" "$log2" || fail "the second run shows no service 1"
echo "PASS"
