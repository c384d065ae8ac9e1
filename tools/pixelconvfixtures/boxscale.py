#!/usr/bin/env python3
"""Half- and quarter-size pictures by the box filter of the matrix scaler.

    boxscale.py [--interlaced] W H PICTURE OUTBASE

PICTURE is a v210 picture of W x H pixels, lines packed (W a multiple of 48 pixels, 128 bytes per
48). For F = 2 (half) and F = 4 (quarter) the script writes OUTBASE.F.v210 (lines packed),
OUTBASE.F.uyvy422 (8-bit U, Y, V, Y) and OUTBASE.F.yuv422p10le (planes Y, Cb, Cr one after another,
10-bit samples in 16-bit little-endian words) of W / F x H / F pixels.

The scaler works on 4:2:2 10-bit lines: each output pixel pair (U, Y, V, Y') comes from a block of
F lines and 2F pixels (F pixel pairs). U and V are the truncated means of the F x F chroma samples
of the block, Y the truncated mean of the luma of the block's first F pixels on the F lines, Y' that
of its last F pixels. Incomplete blocks are dropped. 8-bit output drops the two low bits of each
10-bit sample, 16-bit output keeps the sample as it is.

With --interlaced the even picture lines are the first field and the odd ones the second: each
field is scaled on its own (its lines 0 to F - 1 give its output line 0, and so on) and the two
scaled fields are woven again, the first field on the even lines.
"""
import struct
import sys


def unpack_v210(line, width):
    """The U, Y, V, Y samples of a v210 line, in their order along the line."""
    samples = []
    for (word,) in struct.iter_unpack("<I", line[: (width + 47) // 48 * 128]):
        samples += [word & 0x3FF, (word >> 10) & 0x3FF, (word >> 20) & 0x3FF]
    return samples[: 2 * width]


def pack_v210(samples):
    width = len(samples) // 2
    padded = samples + [0] * ((width + 47) // 48 * 96 - len(samples))
    out = bytearray()
    for i in range(0, len(padded), 3):
        out += struct.pack("<I", padded[i] | padded[i + 1] << 10 | padded[i + 2] << 20)
    return bytes(out)


def scale_lines(lines, f):
    """Box-filtered lines: every f input lines give one output line of a f-th of the samples."""
    out = []
    for j in range(len(lines) // f):
        block = lines[f * j : f * j + f]
        row = []
        for g in range(len(block[0]) // (4 * f)):
            base = 4 * f * g  # symbol of the block's first pixel pair
            u = sum(l[base + 4 * k] for l in block for k in range(f))
            v = sum(l[base + 4 * k + 2] for l in block for k in range(f))
            # pixel p of the block is symbol base + 2p + 1
            y0 = sum(l[base + 2 * p + 1] for l in block for p in range(f))
            y1 = sum(l[base + 2 * p + 1] for l in block for p in range(f, 2 * f))
            n = f * f
            row += [u // n, y0 // n, v // n, y1 // n]
        out.append(row)
    return out


def main():
    args = sys.argv[1:]
    interlaced = args[:1] == ["--interlaced"]
    if interlaced:
        args = args[1:]
    w, h, picture, outbase = int(args[0]), int(args[1]), args[2], args[3]
    data = open(picture, "rb").read()
    stride = (w + 47) // 48 * 128
    lines = [unpack_v210(data[y * stride : (y + 1) * stride], w) for y in range(h)]
    for f in (2, 4):
        if interlaced:
            first, second = scale_lines(lines[0::2], f), scale_lines(lines[1::2], f)
            scaled = [None] * (len(first) + len(second))
            scaled[0::2], scaled[1::2] = first, second
        else:
            scaled = scale_lines(lines, f)
        with open(f"{outbase}.{f}.v210", "wb") as out:
            for row in scaled:
                out.write(pack_v210(row))
        with open(f"{outbase}.{f}.uyvy422", "wb") as out:
            for row in scaled:
                out.write(bytes(s >> 2 for s in row))
        with open(f"{outbase}.{f}.yuv422p10le", "wb") as out:
            for plane in (slice(1, None, 2), slice(0, None, 4), slice(2, None, 4)):
                for row in scaled:
                    out.write(struct.pack(f"<{len(row[plane])}H", *row[plane]))


if __name__ == "__main__":
    main()
