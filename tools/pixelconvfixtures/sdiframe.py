#!/usr/bin/env python3
"""Writes one raw SDI frame built from the published SDI rules, for the frame-alignment tests.

    sdiframe.py STANDARD BITS [--start-line N] [--mismatch] OUT
    sdiframe.py --all DIR     every STANDARD and BITS as DIR/STANDARD.BITS, DIR/720p60.10.mismatch
                              and DIR/525i.10.line1

STANDARD: 720p60 (750 lines of 3300 symbols, two interleaved streams), 625i (625 lines of 1728
symbols) or 525i (525 lines of 1716 symbols). BITS: 8, 10 (least significant bit first), 10msb or
16 (little-endian words).
--start-line N: the buffer starts at line N instead of the frame's first line (the frame rotated).
A frame starts with the first line of field 1: line 1 of 720p and 625i, line 4 of 525i, whose
fields are numbered so that field 2 runs from line 266 through 525 and on to line 3.
--mismatch: in HD, stream 2 carries line numbers one above stream 1's.

Each line is EAV, horizontal blanking, SAV and black active video. HD timing references are the
interleaved chroma/luma words 3FF 3FF 000 000 000 000 XYZ XYZ LN0 LN0 LN1 LN1 CR0 CR0 CR1 CR1, with
LN0 = line bits 6-0 in b8-b2 and LN1 = line bits 10-7 in b5-b2, each with b9 the inverse of b8; the
CRC words are left zero (the alignment check does not read them). SD references are 3FF 000 000 XYZ.
XYZ = 1 F V H P3 P2 P1 P0 0 0 with P3 = V^H, P2 = F^H, P1 = F^V, P0 = F^V^H.
"""
import struct
import sys


def xyz(f, v, h):
    p3, p2, p1, p0 = v ^ h, f ^ h, f ^ v, f ^ v ^ h
    return (1 << 9) | (f << 8) | (v << 7) | (h << 6) | (p3 << 5) | (p2 << 4) | (p1 << 3) | (p0 << 2)


def with_b9(word):
    return word | ((((word >> 8) & 1) ^ 1) << 9)


def hd_720p_line(n, mismatch):
    v = 0 if 26 <= n <= 745 else 1
    ln = [n, n + 1 if mismatch else n]
    eav = [0x3FF, 0x3FF, 0, 0, 0, 0, xyz(0, v, 1), xyz(0, v, 1)]
    eav += [with_b9((ln[0] & 0x7F) << 2), with_b9((ln[1] & 0x7F) << 2)]
    eav += [with_b9(((ln[0] >> 7) & 0xF) << 2), with_b9(((ln[1] >> 7) & 0xF) << 2)]
    eav += [0, 0, 0, 0]
    hanc = [0x200, 0x040] * (716 // 2)
    sav = [0x3FF, 0x3FF, 0, 0, 0, 0, xyz(0, v, 0), xyz(0, v, 0)]
    active = [0x200, 0x040] * (2560 // 2)
    return eav + hanc + sav + active


def sd_625_line(n):
    f = 0 if n <= 312 else 1
    v = 0 if (23 <= n <= 310 or 336 <= n <= 623) else 1
    eav = [0x3FF, 0, 0, xyz(f, v, 1)]
    hanc = [0x200, 0x040] * (280 // 2)
    sav = [0x3FF, 0, 0, xyz(f, v, 0)]
    active = [0x200, 0x040] * (1440 // 2)
    return eav + hanc + sav + active


def sd_525_line(n):
    # Field 1 is lines 4 to 265; vertical blanking lines 1-19 and 264-282.
    f = 0 if 4 <= n <= 265 else 1
    v = 0 if (20 <= n <= 263 or 283 <= n <= 525) else 1
    eav = [0x3FF, 0, 0, xyz(f, v, 1)]
    hanc = [0x200, 0x040] * (268 // 2)
    sav = [0x3FF, 0, 0, xyz(f, v, 0)]
    active = [0x200, 0x040] * (1440 // 2)
    return eav + hanc + sav + active


FIRST_LINE = {"720p60": 1, "625i": 1, "525i": 4}
LINES = {"720p60": 750, "625i": 625, "525i": 525}


def pack(symbols, bits):
    if bits == "8":
        return bytes(s >> 2 for s in symbols)
    if bits == "16":
        return struct.pack("<%dH" % len(symbols), *symbols)
    msb = bits == "10msb"
    out = bytearray()
    for g in range(0, len(symbols), 4):
        group = symbols[g:g + 4]
        if msb:
            value = (group[0] << 30) | (group[1] << 20) | (group[2] << 10) | group[3]
            out += value.to_bytes(5, "big")
        else:
            value = group[0] | (group[1] << 10) | (group[2] << 20) | (group[3] << 30)
            out += value.to_bytes(5, "little")
    return bytes(out)


def main():
    args = sys.argv[1:]
    if args[0] == "--all":
        for standard in ("720p60", "625i", "525i"):
            for bits in ("8", "10", "10msb", "16"):
                write(standard, bits, "%s/%s.%s" % (args[1], standard, bits), FIRST_LINE[standard], False)
        write("720p60", "10", args[1] + "/720p60.10.mismatch", 1, True)
        write("525i", "10", args[1] + "/525i.10.line1", 1, False)
        return
    start = int(args[args.index("--start-line") + 1]) if "--start-line" in args else FIRST_LINE[args[0]]
    write(args[0], args[1], args[-1], start, "--mismatch" in args)


def write(standard, bits, out, start, mismatch):
    lines = LINES[standard]
    make = {"720p60": lambda n: hd_720p_line(n, mismatch), "625i": sd_625_line, "525i": sd_525_line}[standard]
    # Lines and their first 16 symbols are whole groups of four symbols, so the head (the EAV with
    # its line number) and the rest pack on their own; the rest repeats and packs once.
    tails = {}
    with open(out, "wb") as f:
        for k in range(lines):
            n = (start - 1 + k) % lines + 1
            symbols = make(n)
            key = tuple(symbols[16:40])
            if key not in tails:
                tails[key] = pack(symbols[16:], bits)
            f.write(pack(symbols[:16], bits) + tails[key])


if __name__ == "__main__":
    main()
