#!/usr/bin/env python3
"""Two-sample-interleave division of a 4K picture, written from the SDI quad-link rule.

    twosample.py split BITS W H PICTURE LINKS     picture of W x H pixels to four links one after another
    twosample.py combine BITS W H LINKS PICTURE   the four links back to the picture

BITS: 8 (UYVY, a byte per sample) or 10 (UYVY in the packed 10-bit layout: sample n in bits 10n to
10n + 9 of each line's little-endian bit stream). Even picture lines go to links 1 and 2, odd lines
to links 3 and 4 (numbered from 1 here, 0 to 3 in the files); along a line the pixel pairs
(Cb, Y, Cr, Y) alternate between the two links, the lower-numbered link first. Each link is a
picture of W / 2 x H / 2 pixels.
"""
import sys


def unpack(line, samples, bits):
    if bits == 8:
        return list(line[:samples])
    value = int.from_bytes(line, "little")
    return [(value >> (10 * n)) & 0x3FF for n in range(samples)]


def pack(samples, bits):
    if bits == 8:
        return bytes(samples)
    value = 0
    for n, s in enumerate(samples):
        value |= s << (10 * n)
    return value.to_bytes((10 * len(samples) + 7) // 8, "little")


def line_bytes(samples, bits):
    return samples if bits == 8 else (10 * samples + 7) // 8


def main():
    mode, bits, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    src, dst = sys.argv[5], sys.argv[6]
    data = open(src, "rb").read()
    full, half = 2 * w, w  # samples of a picture line and of a link line
    links = [[None] * (h // 2) for _ in range(4)]
    picture = [None] * h
    if mode == "split" and bits == 8 and full % 4 == 0:
        # A byte a sample: a pixel pair is four bytes, so the two links of a line are its 4-byte
        # units taken alternately.
        step = full
        for y in range(h):
            units = memoryview(data[y * step:(y + 1) * step]).cast("I")
            first, second = (0, 1) if y % 2 == 0 else (2, 3)
            links[first][y // 2] = units[0::2].tobytes()
            links[second][y // 2] = units[1::2].tobytes()
        with open(dst, "wb") as f:
            for link in links:
                for line in link:
                    f.write(line)
    elif mode == "split":
        step = line_bytes(full, bits)
        for y in range(h):
            s = unpack(data[y * step:(y + 1) * step], full, bits)
            pairs = [s[4 * p:4 * p + 4] for p in range(full // 4)]
            first, second = (0, 1) if y % 2 == 0 else (2, 3)
            links[first][y // 2] = [v for p in pairs[0::2] for v in p]
            links[second][y // 2] = [v for p in pairs[1::2] for v in p]
        with open(dst, "wb") as f:
            for link in links:
                for line in link:
                    f.write(pack(line, bits))
    else:
        step = line_bytes(half, bits)
        at = 0
        for k in range(4):
            for y in range(h // 2):
                links[k][y] = unpack(data[at:at + step], half, bits)
                at += step
        with open(dst, "wb") as f:
            for y in range(h):
                first, second = (0, 1) if y % 2 == 0 else (2, 3)
                a, b = links[first][y // 2], links[second][y // 2]
                line = []
                for p in range(half // 4):
                    line += a[4 * p:4 * p + 4] + b[4 * p:4 * p + 4]
                f.write(pack(line, bits))


if __name__ == "__main__":
    main()
