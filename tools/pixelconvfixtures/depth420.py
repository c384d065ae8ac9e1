#!/usr/bin/env python3
"""Sample depth changes and 4:2:0 chroma of 4:2:2 pictures, written from the layout rules.

    depth420.py MODE W H IN OUT [ODD]
    depth420.py --jobs FILE      one "MODE W H IN OUT [ODD]" job per line of FILE

W x H pixels; lines back to back, each line packed on its own (packed 10-bit lines start on a
byte). Layouts: "8" one byte per sample, "16" one little-endian word per sample (value in bits
0-9 on output; on input bits 0-9 are read), "10" the packed 10-bit layout (sample n in bits 10n to
10n + 9 of the line's little-endian bit stream). 4:2:2 lines are Cb, Y, Cr, Y per pixel pair.

MODE, source to destination:
    10to8 10to16 16to10 16to8 8to10   the same 4:2:2 picture at another depth: 10 to 8 bits drops
                                      the two low bits, 8 to 10 appends two zero bits
    10to420_8 10to420_10 8to420_8     4:2:2 to two-plane 4:2:0: the luma plane (H lines of W
                                      samples), then the chroma plane (H / 2 lines of W samples,
                                      Cb and Cr alternately); chroma of line pair (2k, 2k + 1) is
                                      the truncated mean of the two lines' samples, then reduced
                                      to the destination depth; an odd last line gives luma only
    420_8to8 420_8to10 420_10to10     4:2:0 back to 4:2:2: each chroma line serves both lines of
                                      its pair, unchanged (8-bit samples to 10 bits append two
                                      zero bits)

ODD, for an odd H: "drop" (the default) as above; "own" gives the odd last line a chroma line of
its own, after those of the pairs: to 4:2:0 that line's own chroma (the mean of the line with
itself), back to 4:2:2 the line takes it as a pair's lines take theirs.
"""
import sys


def line_bytes(depth, samples):
    return samples if depth == 8 else 2 * samples if depth == 16 else (10 * samples + 7) // 8


def read_line(data, depth, samples):
    if depth == 8:
        return list(data[:samples])
    if depth == 16:
        return [int.from_bytes(data[2 * i:2 * i + 2], "little") & 0x3FF for i in range(samples)]
    value = int.from_bytes(data[:line_bytes(10, samples)], "little")
    return [(value >> (10 * i)) & 0x3FF for i in range(samples)]


def write_line(values, depth):
    if depth == 8:
        return bytes(values)
    if depth == 16:
        return b"".join(v.to_bytes(2, "little") for v in values)
    value = 0
    for i, v in enumerate(values):
        value |= v << (10 * i)
    return value.to_bytes(line_bytes(10, len(values)), "little")


def read_plane(data, at, depth, samples, lines):
    step = line_bytes(depth, samples)
    rows = [read_line(data[at + k * step:at + (k + 1) * step], depth, samples) for k in range(lines)]
    return rows, at + lines * step


def to_depth(v, src, dst):
    """A 10-bit sample value (8-bit ones as read) from depth src to depth dst."""
    if src == 8 and dst != 8:
        return v << 2
    if src != 8 and dst == 8:
        return v >> 2
    return v


def main():
    if sys.argv[1] == "--jobs":
        for job in open(sys.argv[2]).read().splitlines():
            if job.strip():
                convert(*job.split())
    else:
        convert(*sys.argv[1:7])


def convert(mode, w, h, src_path, dst_path, odd="drop"):
    w, h = int(w), int(h)
    chroma_lines = (h + 1) // 2 if odd == "own" else h // 2
    data = open(src_path, "rb").read()
    out = b""
    if "420" not in mode:
        src, dst = (int(x) for x in mode.split("to"))
        rows, _ = read_plane(data, 0, src, 2 * w, h)
        for row in rows:
            out += write_line([to_depth(v, src, dst) for v in row], dst)
    elif mode.startswith("420"):
        src, dst = (int(x) for x in mode[4:].split("to"))
        luma, at = read_plane(data, 0, src, w, h)
        chroma, _ = read_plane(data, at, src, w, chroma_lines)
        for y in range(h):
            c = chroma[y // 2]
            row = []
            for i in range(w):
                row += [c[i], luma[y][i]]
            out += write_line([to_depth(v, src, dst) for v in row], dst)
    else:
        src, dst = (int(x) for x in mode.split("to420_"))
        rows, _ = read_plane(data, 0, src, 2 * w, h)
        for row in rows:
            out += write_line([to_depth(row[2 * i + 1], src, dst) for i in range(w)], dst)
        for k in range(chroma_lines):
            a, b = rows[2 * k], rows[min(2 * k + 1, h - 1)]
            mean = [(a[2 * i] + b[2 * i]) // 2 for i in range(w)]
            out += write_line([to_depth(v, src, dst) for v in mean], dst)
    open(dst_path, "wb").write(out)


if __name__ == "__main__":
    main()
