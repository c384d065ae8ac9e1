#!/usr/bin/env python3
"""Copies a transport stream and flips one byte inside the Nth section start of a PID.

usage: flip_byte.py IN OUT --pid PID [--occurrence N] [--offset K]
The byte K of the section (counted from its table_id) in the Nth packet with
payload_unit_start_indicator on PID is XORed with 0xFF; nothing else changes.
"""
import argparse

parser = argparse.ArgumentParser()
parser.add_argument("src")
parser.add_argument("dst")
parser.add_argument("--pid", type=lambda s: int(s, 0), required=True)
parser.add_argument("--occurrence", type=int, default=3)
parser.add_argument("--offset", type=int, default=10)
args = parser.parse_args()

data = bytearray(open(args.src, "rb").read())
seen = 0
for pos in range(0, len(data) - 187, 188):
    p = data[pos:pos + 188]
    pid = ((p[1] & 0x1F) << 8) | p[2]
    if pid != args.pid or not (p[1] & 0x40):
        continue
    seen += 1
    if seen != args.occurrence:
        continue
    start = 4 + (1 + p[4] if p[3] & 0x20 else 0)
    section = start + 1 + p[start]
    data[pos + section + args.offset] ^= 0xFF
    break
else:
    raise SystemExit("no such section start")
open(args.dst, "wb").write(data)
