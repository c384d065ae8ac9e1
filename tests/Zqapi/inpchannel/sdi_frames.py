#!/usr/bin/env python3
"""Writes SD-SDI frames in the interface's digital form (ITU-R BT.656: 625/50 and 525/59.94 lines
of 1728 and 1716 words, EAV and SAV timing references 3FF 000 000 XYZ with XYZ = 1 F V H P3 P2 P1 P0
0 0), stored the way a card stores whole frames:
sdi_frames.py PREFIX LINES COUNT [--damage K]
  PREFIX.sdi   COUNT full frames of 10-bit words packed least significant bit first, each padded
               to a multiple of 4 bytes
  PREFIX.8     the same frames in 8-bit words (the top 8 bits)
  PREFIX.a8    active video only, 8-bit: for each line that is not vertical blanking, its SAV and
               1440 samples
  PREFIX.a10   the same, 10-bit packed and padded
A frame is stored from the first line of field 1: line 1 of 625 lines, line 4 of 525 lines.
--damage K: frame K's first EAV says field 2, so the frame does not begin where a frame begins."""
import sys

prefix, lines, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
damage = int(sys.argv[5]) if len(sys.argv) > 5 and sys.argv[4] == "--damage" else -1

if lines == 625:
    words, blank_words = 1728, 280  # EAV 4 + horizontal blanking + SAV 4 + 1440 samples
    # Field 1: lines 1-312, field 2: 313-625; active lines 23-310 and 336-623.
    field2 = lambda n: n >= 313
    vblank = lambda n: not (23 <= n <= 310 or 336 <= n <= 623)
else:
    words, blank_words = 1716, 268
    # Line numbering of 525: field 1 lines 4-265, field 2 lines 266-525 and 1-3; active lines
    # 20-263 and 283-525.
    field2 = lambda n: n <= 3 or n >= 266
    vblank = lambda n: not (20 <= n <= 263 or 283 <= n <= 525)


def xyz(f, v, h):
    p3, p2, p1, p0 = v ^ h, f ^ h, f ^ v, f ^ v ^ h
    return 0x200 | f << 8 | v << 7 | h << 6 | p3 << 5 | p2 << 4 | p1 << 3 | p0 << 2


def pack10(symbols):
    # Symbol i takes bits 10 i to 10 i + 9 of a little-endian number.
    bits = "".join(BIN10[s] for s in reversed(symbols))
    out = int(bits, 2).to_bytes((10 * len(symbols) + 7) // 8, "little")
    return out + bytes(-len(out) % 4)


BIN10 = [format(v, "010b") for v in range(1024)]


BLANK = [0x200 if i % 2 == 0 else 0x040 for i in range(1440)]


def frame(k):
    """The frame's lines in order of storage, beginning with the first line of field 1 (its EAV
    first): line 1 of 625, line 4 of 525."""
    order = list(range(1, lines + 1)) if lines == 625 else list(range(4, 526)) + [1, 2, 3]
    out = []
    for n in order:
        f, v = (1 if field2(n) else 0), (1 if vblank(n) else 0)
        eav = [0x3FF, 0, 0, xyz(f, v, 1)]
        if n == order[0] and k == damage:
            eav[3] = xyz(1, 1, 1)
        sav = [0x3FF, 0, 0, xyz(f, v, 0)]
        blank = BLANK[:blank_words]
        if v:
            samples = BLANK
        else:
            samples = [0x040 + (n * 7 + i + k * 13) % 0x380 for i in range(1440)]
        out.append((eav + blank, sav + samples, bool(v)))
    return out


files = {ext: open(prefix + "." + ext, "wb") for ext in ("sdi", "8", "a8", "a10")}
for k in range(count):
    full, active = [], []
    for head, tail, v in frame(k):
        full += head + tail
        if not v:
            active += tail
    files["sdi"].write(pack10(full))
    files["8"].write(bytes(s >> 2 for s in full))
    files["a8"].write(bytes(s >> 2 for s in active))
    files["a10"].write(pack10(active))
for f in files.values():
    f.close()
