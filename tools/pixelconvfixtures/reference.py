#!/usr/bin/env python3
"""Writes tests/fixtures/pixelconv/reference.txt: lines of the matrix pixel formats and what the
depth changes, the 4:2:0 split and join and the V210 packing give for them, computed symbol by
symbol from the layout rules, independently of the C++ kernels. One "name hex" pair per line."""

import random
import sys


def pack10(symbols):
    value = 0
    for i, s in enumerate(symbols):
        value |= (s & 0x3FF) << (10 * i)
    return value.to_bytes((10 * len(symbols) + 7) // 8, "little")


def words16(symbols):
    return b"".join(s.to_bytes(2, "little") for s in symbols)


def v210(symbols):
    out = b""
    for i in range(0, len(symbols), 3):
        group = symbols[i:i + 3]
        word = 0
        for k, s in enumerate(group):
            word |= s << (10 * k)
        out += word.to_bytes(4, "little")
    return out


def main():
    rng = random.Random(53)
    n = 100  # symbols of one Uyvy10 line: 25 pixel pairs
    a = [rng.randrange(1024) for _ in range(n)]
    b = [rng.randrange(1024) for _ in range(n)]
    narrow = [rng.randrange(256) for _ in range(n)]
    groups = n // 4
    luma_a = [a[4 * k + j] for k in range(groups) for j in (1, 3)]
    luma_b = [b[4 * k + j] for k in range(groups) for j in (1, 3)]
    chroma = [(a[4 * k + j] + b[4 * k + j]) >> 1 for k in range(groups) for j in (0, 2)]
    joined_a = [v for i in range(2 * groups) for v in (chroma[i], luma_a[i])]
    joined_b = [v for i in range(2 * groups) for v in (chroma[i], luma_b[i])]
    rows = [
        ("uyvy10_a", pack10(a)),
        ("uyvy10_b", pack10(b)),
        ("bytes8", bytes(narrow)),
        ("cnv10_8_a", bytes(s >> 2 for s in a)),
        ("cnv8_10", pack10([v << 2 for v in narrow])),
        ("cnv10_16_a", words16(a)),
        ("yuv420_luma_a", pack10(luma_a)),
        ("yuv420_luma_b", pack10(luma_b)),
        ("yuv420_chroma", pack10(chroma)),
        ("yuv420_back_a", pack10(joined_a)),
        ("yuv420_back_b", pack10(joined_b)),
        ("v210_a", v210(a)),
    ]
    out = sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/pixelconv/reference.txt"
    with open(out, "w") as f:
        for name, data in rows:
            f.write(f"{name} {data.hex()}\n")


if __name__ == "__main__":
    main()
