#!/usr/bin/env python3
"""Copies a 188-byte-packet transport stream without the n-th payload-carrying packet of one PID
(a packet without payload leaves the continuity counter where it is, so losing one is not seen)."""
import argparse

parser = argparse.ArgumentParser()
parser.add_argument("source")
parser.add_argument("target")
parser.add_argument("--pid", type=int, required=True)
parser.add_argument("--nth", type=int, required=True, help="0-based index among the PID's packets with payload")
args = parser.parse_args()

data = open(args.source, "rb").read()
packets = [data[i:i + 188] for i in range(0, len(data) - len(data) % 188, 188)]
seen = 0
kept = []
for p in packets:
    pid = ((p[1] & 0x1F) << 8) | p[2]
    if pid == args.pid and (p[3] & 0x10):
        if seen == args.nth:
            seen += 1
            continue
        seen += 1
    kept.append(p)
if seen <= args.nth:
    raise SystemExit("the PID has too few packets")
open(args.target, "wb").write(b"".join(kept))
