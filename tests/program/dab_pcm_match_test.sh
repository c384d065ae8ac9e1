#!/usr/bin/env bash
# The DAB window test's sound comparison on captures made from the peer decoder's own sound of
# each service of ETI, as the audio device would have written them at four times the rate: the
# service played before, a gap of the device, then the chosen service passes, also when the
# device interpolates and the peer's frames fall on its third phase (the capture a whole number of
# blocks or not), the chosen service's blocks
# differing from the peer's sound by the rounding to 16 bits alone; the service played before
# going on after the chosen one started, the chosen service missing, or two services mixed fail;
# so does the service played before when it plays past the bound given for it to stop.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
dabdump=$1
eti=$2
[[ -f "$eti" ]] || { echo "SKIP: $eti is absent"; exit 0; }
command -v dablin > /dev/null 2>&1 || { echo "SKIP: no dablin"; exit 0; }
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d /tmp/qv-dabmatch-XXXXXX)
trap 'rm -rf "$work"' EXIT
"$dabdump" "$eti" > "$work/dump.json"
sids=$(python3 -c '
import json, sys
d = json.load(open(sys.argv[1]))
print(" ".join("0x%04X" % sid for label, sid in sorted((s["label"], s["sid"]) for s in d["services"])))
' "$work/dump.json")
set -- $sids
(( $# >= 3 )) || fail "ETI has fewer than three services ($sids)"
first=$1 second=$2 last=${!#}
# The peer decodes at the recording's pace: the services at once.
peers=()
for sid in $sids; do dablin -f eti -p -s $sid "$eti" > "$work/$sid.f32" 2> /dev/null & peers+=($!); done
for p in "${peers[@]}"; do wait "$p" || fail "the peer decoder failed"; done
# CAPTURE NAME PIECES...: a capture of pieces "SID:FROM:SECONDS" (the peer's sound of SID from
# FROM seconds on), "gap:SECONDS" (zeros) or "mix:SID:SID:FROM:SECONDS" (both at half level), each
# frame four times; with PHASE=P in the environment, interpolated between the peer's frames, which
# fall on the frames P modulo 4 (the comparison has to find that phase).
capture() {
  python3 - "$work" "$@" <<'PY'
import os
import sys
import numpy as np
work, name, pieces = sys.argv[1], sys.argv[2], sys.argv[3:]
phase = int(os.environ["PHASE"]) if "PHASE" in os.environ else None
def peer(sid, start, seconds):
    p = np.fromfile("%s/%s.f32" % (work, sid), dtype="<f4").reshape(-1, 2)
    a = int(float(start) * 48000)
    return p[a:a + int(float(seconds) * 48000)] * 32768.0
out = []
for piece in pieces:
    f = piece.split(":")
    if f[0] == "gap":
        out.append(np.zeros((int(float(f[1]) * 48000), 2)))
    elif f[0] == "mix":
        out.append((peer(f[1], f[3], f[4]) + peer(f[2], f[3], f[4])) / 2)
    else:
        out.append(peer(f[0], f[1], f[2]))
pcm = np.concatenate(out)
if phase is None:
    pcm = np.repeat(pcm, 4, axis=0)
else:
    # Between the peer's frames the device interpolates; its own frames fall on PHASE modulo 4.
    at = np.arange(4 * len(pcm)) / 4.0
    pcm = np.stack([np.interp(at, np.arange(len(pcm)), pcm[:, ch]) for ch in (0, 1)], axis=1)[(4 - phase) % 4:]
np.clip(np.round(pcm), -32768, 32767).astype("<i2").tofile("%s/%s.raw" % (work, name))
PY
}
match() {
  python3 "$here/dab_pcm_match.py" "$work/$1.raw" "$work/$last.f32" 0 4 "$work/$first.f32" "$work/$second.f32" |
    tee "$work/$1.out"
}
# rounded NAME: the chosen service's blocks in the capture differ from the peer's sound by the
# rounding to 16 bits alone (about -101 dBFS) at the offset that fits them, neither less (a sum
# of squares taken at one offset and its energy at another) nor more.
rounded() {
  awk '/^chosen service:/ { seen = 1; if ($6 + 0 < -104 || $8 + 0 > -98) bad = 1 }
       END { exit !(seen && !bad) }' "$work/$1.out"
}
# match_by SECONDS NAME: as match, the service before having to stop by SECONDS into the capture
# (at four times 48 kHz, four bytes a frame).
match_by() {
  python3 "$here/dab_pcm_match.py" --left-by $(python3 -c "print(int($1 * 48000 * 4 * 4))" ) \
    "$work/$2.raw" "$work/$last.f32" 0 4 "$work/$first.f32" "$work/$second.f32"
}
capture late $first:0.5:2 gap:1.5 $last:1:3
capture jumps $last:0.5:1.2 gap:0.3 $last:3:1.5 $last:0.2:1
capture after $first:0.5:1 $last:1:1.5 $first:2:1
capture other $second:0.5:4
capture mixed $last:0.5:0.5 mix:$first:$last:1:3
capture short $first:0.5:2 $last:1:1.2
# At a phase past 0 the last block of a capture of a whole number of blocks is a frame short there:
# it is not judged, whatever the phases of the other services fit.
PHASE=3 capture phased $first:0.5:2 gap:1.5 $last:1:3.05
PHASE=3 capture phased_whole $first:0.5:2 gap:1.5 $last:1:3
match late || fail "the chosen service after the one before and a gap is not found"
match jumps || fail "the chosen service with gaps and jumps is not found"
match phased || fail "the chosen service at the third phase of the device's rate is not found"
match phased_whole || fail "a capture of whole blocks at the third phase fails on its last block"
for good in late jumps phased phased_whole; do
  rounded $good || fail "the capture '$good' does not differ from the peer's sound by the rounding alone"
done
for bad in after other mixed short; do
  if match $bad; then fail "the capture '$bad' passes"; fi
done
# 'late' plays the service before for its first 2 s.
match_by 2.1 late || fail "the service before that stops within its bound fails"
if match_by 1 late; then fail "the service before playing 1 s past its bound passes"; fi
echo "PASS"
