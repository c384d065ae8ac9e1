#!/usr/bin/env python3
"""Copies a transport stream and leaves out every Nth packet that carries a payload on a PID other
than the PSI and null PIDs, so that the copy has continuity-counter gaps."""
import argparse

ap = argparse.ArgumentParser()
ap.add_argument("src")
ap.add_argument("dst")
ap.add_argument("--every", type=int, default=37)
a = ap.parse_args()
data = open(a.src, "rb").read()
out = bytearray()
seen = 0
for i in range(0, len(data) - 187, 188):
    p = data[i:i + 188]
    pid = ((p[1] & 0x1F) << 8) | p[2]
    payload = (p[3] & 0x10) != 0
    if pid >= 0x100 and pid != 0x1FFF and payload:
        seen += 1
        if seen % a.every == 0:
            continue
    out += p
open(a.dst, "wb").write(out)
