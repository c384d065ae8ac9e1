#!/usr/bin/env python3
"""Moves every PCR of a 188-byte transport stream by a random offset in [-max, +max] ns.

Only the PCR fields change; the packets stay where they are, so the result is a stream whose
PCRs are off their ideal position by a known, bounded amount.
"""
import argparse
import random

PCR_RANGE = (1 << 33) * 300


def read_pcr(p):
    base = (p[6] << 25) | (p[7] << 17) | (p[8] << 9) | (p[9] << 1) | (p[10] >> 7)
    ext = ((p[10] & 1) << 8) | p[11]
    return base * 300 + ext


def write_pcr(p, pcr):
    base, ext = divmod(pcr % PCR_RANGE, 300)
    p[6] = (base >> 25) & 0xFF
    p[7] = (base >> 17) & 0xFF
    p[8] = (base >> 9) & 0xFF
    p[9] = (base >> 1) & 0xFF
    p[10] = ((base & 1) << 7) | 0x7E | ((ext >> 8) & 1)
    p[11] = ext & 0xFF


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("source")
    parser.add_argument("target")
    parser.add_argument("--max-ns", type=float, default=2000.0)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    max_ticks = int(args.max_ns * 27e6 / 1e9)
    data = bytearray(open(args.source, "rb").read())
    if len(data) % 188:
        raise SystemExit("not a stream of 188-byte packets")
    moved = 0
    for i in range(0, len(data), 188):
        p = memoryview(data)[i:i + 188]
        if p[0] != 0x47 or not (p[3] & 0x20) or p[4] == 0 or not (p[5] & 0x10):
            continue
        write_pcr(p, read_pcr(p) + rng.randint(-max_ticks, max_ticks))
        moved += 1
    open(args.target, "wb").write(data)
    print(f"{args.target}: {moved} PCRs moved by up to +-{max_ticks} ticks")


if __name__ == "__main__":
    main()
