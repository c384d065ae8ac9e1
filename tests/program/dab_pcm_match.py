#!/usr/bin/env python3
"""dab_pcm_match.py OURS PEER SKIP RATIO: whether the 16-bit stereo PCM in OURS (from byte SKIP on,
at RATIO times the peer's rate) holds the sound of PEER (32-bit float stereo at 48 kHz, the DAB
peer decoder's output). OURS is taken at every RATIO-th frame (each phase tried); a 512-sample
window one second into PEER is searched for in the first 8 seconds, and two seconds from there are
compared. Prints the difference and the signal in dBFS; exits 0 when the difference stays below
-60 dBFS and the signal is no silence."""
import array
import math
import sys

ratio = int(sys.argv[4])
raw = array.array("h")
with open(sys.argv[1], "rb") as f:
    f.seek(int(sys.argv[3]) // 4 * 4)
    raw.frombytes(f.read(4 * ratio * 48000 * 12))
peer = array.array("f")
with open(sys.argv[2], "rb") as f:
    peer.frombytes(f.read())
if sys.byteorder != "little":
    raw.byteswap()
    peer.byteswap()

start, window, compare = 48000 * 2, 512, 48000 * 2
target = [round(v * 32768.0) for v in peer[start:start + window]]
tolerance = window * (32768.0 * 0.01) ** 2
best, at, ours = tolerance, -1, None
for phase in range(ratio):
    frames = array.array("h")
    for f in range(phase, len(raw) // 2, ratio):
        frames.append(raw[2 * f])
        frames.append(raw[2 * f + 1])
    if len(peer) < start + compare or len(frames) < compare + window:
        print("too little sound: ours %d, peer %d samples" % (len(frames), len(peer)))
        sys.exit(1)
    for off in range(0, min(len(frames) - compare, 48000 * 2 * 8), 2):
        s = 0.0
        for i in range(window):
            d = frames[off + i] - target[i]
            s += d * d
            if s >= best:
                break
        if s < best:
            best, at, ours = s, off, frames
if at < 0:
    print("no alignment")
    sys.exit(1)
diff = signal = 0.0
for i in range(compare):
    p = peer[start + i] * 32768.0
    diff += (ours[at + i] - p) ** 2
    signal += p * p
full = compare * 32768.0 * 32768.0
diff_db = 10 * math.log10(diff / full + 1e-30)
signal_db = 10 * math.log10(signal / full + 1e-30)
print("aligned at sample %d: difference %.1f dBFS, signal %.1f dBFS" % (at, diff_db, signal_db))
sys.exit(0 if diff_db < -60 and signal_db > -40 else 1)
