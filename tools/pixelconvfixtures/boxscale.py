#!/usr/bin/env python3
"""Half- and quarter-size pictures by the box filter of the matrix scaler.

    boxscale.py [--interlaced] W H PICTURE OUTBASE

PICTURE is a v210 picture of W x H pixels, lines packed (W a multiple of 48 pixels, 128 bytes per
48). For F = 2 (half) and F = 4 (quarter) the script writes OUTBASE.F.LAYOUT, the picture of
W / F x H / F pixels with its planes one after another and their lines packed, for the layouts
v210; uyvy422 and yuyv422 (8-bit, U Y V Y and Y U Y V); yuv422p and yuv422p10le (planes Y, Cb, Cr
of 8-bit samples or of 10-bit samples in 16-bit little-endian words); nv16 (8-bit planes Y and
interleaved Cb, Cr); nv12 (as nv16 with a chroma line per pair of lines, the truncated mean of the
two lines' 10-bit chroma, then cut to 8 bits; only when every field has whole pairs of lines).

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


def u16(samples):
    return struct.pack(f"<{len(samples)}H", *samples)


def b8(samples):
    return bytes(s >> 2 for s in samples)


def chroma420(a, b):
    """The 8-bit U, V line of a pair of lines: the rounded-down mean of the two lines' 10-bit chroma,
    truncated to 8 bits."""
    return bytes((a[i] + b[i]) >> 3 for i in range(0, len(a), 2))


# Each layout gives the planes of a picture, each plane a list of its lines' bytes.
LAYOUTS = {
    "v210": lambda rows: [[pack_v210(r) for r in rows]],
    "uyvy422": lambda rows: [[b8(r) for r in rows]],
    "yuyv422": lambda rows: [[b8([r[i + k] for i in range(0, len(r), 4) for k in (1, 0, 3, 2)]) for r in rows]],
    "yuv422p": lambda rows: [[b8(r[1::2]) for r in rows], [b8(r[0::4]) for r in rows], [b8(r[2::4]) for r in rows]],
    "yuv422p10le": lambda rows: [[u16(r[1::2]) for r in rows], [u16(r[0::4]) for r in rows], [u16(r[2::4]) for r in rows]],
    "nv16": lambda rows: [[b8(r[1::2]) for r in rows], [b8(r[0::2]) for r in rows]],
    "nv12": lambda rows: [[b8(r[1::2]) for r in rows], [chroma420(rows[y], rows[y + 1]) for y in range(0, len(rows), 2)]],
}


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
        fields = [lines[0::2], lines[1::2]] if interlaced else [lines]
        scaled = [scale_lines(field, f) for field in fields]
        for name, layout in LAYOUTS.items():
            if name == "nv12" and any(len(field) % 2 for field in scaled):
                continue  # a field without whole pairs of lines has no 4:2:0 form here
            per_field = [layout(field) for field in scaled]
            with open(f"{outbase}.{f}.{name}", "wb") as out:
                for p in range(len(per_field[0])):
                    # the fields' lines of a plane woven, the first field's first
                    for y in range(sum(len(planes[p]) for planes in per_field)):
                        out.write(per_field[y % len(per_field)][p][y // len(per_field)])

if __name__ == "__main__":
    main()
