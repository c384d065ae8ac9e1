#!/usr/bin/env python3
"""Ancillary spaces of one SDI frame written from the public standards alone: SMPTE ST 291 packets
(flag 000 3FF 3FF, DID, SDID or DBN, DC, user words with parity, checksum), the timing references
of BT.656 and ST 274 with the HD line-number words of ST 292, and the ST 352 payload identifier.

  st291_writer.py all SEED DIR
      every layout below into DIR/LAYOUT.0, DIR/LAYOUT.1 and DIR/LAYOUT.txt (the packet lines).
  st291_writer.py LAYOUT SEED OUT
      LAYOUT: hd-hanc, hd-vanc, sd-hanc, sd-vanc (fixed lines) or the same with "-compact"
      (timing references and packets only, closed by four 0x3FF words), or 3gb-hanc (1080p50
      level B, link A's identifier on an even line). HD is 1080i50: HANC 720 words a stream and
      line (EAV, line number, CRC, 708 words, SAV) over lines 1-1125; VANC 1920 words a stream over
      lines 1-20. SD is 625 lines: HANC 288 words (EAV, 280, SAV) over lines 1-625; VANC 1440 words
      over lines 1-22. Writes OUT.0 (Y, or the SD stream) and OUT.1 (C) as 16-bit little-endian
      words, and prints one line a packet in stream order: "LINE STREAM DID SDID DC POSITION",
      the stream 2 (Y), 1 (C) or -1 (SD) as a receiver assuming link A on odd lines names it (8 and 4
      for link B), the position in words of the stream from the start of active video.
"""
import random
import struct
import sys


def word10(v):
    v &= 0xFF
    p = bin(v).count("1") & 1
    return v | (p << 8) | ((1 - p) << 9)


def checksum(words):
    s = sum(w & 0x1FF for w in words) & 0x1FF
    return s | ((1 - (s >> 8)) << 9)


def packet(did, sdid, data):
    body = [word10(did), word10(sdid), word10(len(data))] + [word10(b) for b in data]
    return [0x000, 0x3FF, 0x3FF] + body + [checksum(body)]


def xyz(f, v, h):
    return 0x200 | f << 8 | v << 7 | h << 6 | (v ^ h) << 5 | (f ^ h) << 4 | (f ^ v) << 3 | (f ^ v ^ h) << 2


class Raster:
    def __init__(self, hd, levelb=False):
        self.hd = hd
        self.levelb = levelb
        if hd:
            self.lines = 1125
            self.hanc = 720          # a stream's words from EAV through SAV
            self.active = 1920
            self.vanc_lines = (1, 20)
        else:
            self.lines = 625
            self.hanc = 288
            self.active = 1440
            self.vanc_lines = (1, 22)

    def fv(self, line):
        if self.hd and self.levelb:  # progressive: lines 42-1121 active
            return 0, 0 if 42 <= line <= 1121 else 1
        if self.hd:
            f = 0 if line <= 563 else 1
            v = 0 if (21 <= line <= 560 or 584 <= line <= 1123) else 1
            return f, v
        f = 0 if line <= 312 else 1
        v = 0 if (23 <= line <= 310 or 336 <= line <= 623) else 1
        return f, v

    def eav(self, line):
        f, v = self.fv(line)
        w = [0x3FF, 0, 0, xyz(f, v, 1)]
        if self.hd:
            ln0 = (line & 0x7F) << 2
            w += [ln0 | ((1 - (ln0 >> 8 & 1)) << 9), ((line >> 7) & 0xF) << 2 | 0x200, 0x200, 0x200]
        return w

    def sav(self, line):
        f, v = self.fv(line)
        return [0x3FF, 0, 0, xyz(f, v, 0)]

    def stream_of(self, line, luma):
        if not self.hd:
            return -1
        if self.levelb and line % 2 == 0:
            return 8 if luma else 4
        return 2 if luma else 1


def fill_word(hd, luma, pos):
    if hd:
        return 0x040 if luma else 0x200
    return 0x200 if pos % 2 == 0 else 0x040


def random_packets(rng, room, count):
    """Up to `count` packets whose words and gaps fit in `room`."""
    out = []
    for _ in range(count):
        did = rng.choice([d for d in list(range(0x42, 0x80)) + list(range(0xC0, 0xE0)) if d not in (0x80,)])
        data = [rng.randrange(256) for _ in range(rng.randrange(0, 24))]
        out.append((did, rng.randrange(256), data))
    while out and sum(len(d) + 7 for _, _, d in out) + 4 * len(out) > room:
        out.pop()
    return out


def place(rng, hd, luma, region, packets, expected, line, stream, base, shift, compact):
    """Packets into `region` (a list of words to fill in place) with gaps of blanking words."""
    n = len(region)
    at = 0
    free = n - sum(len(d) + 7 for _, _, d in packets)
    for did, sdid, data in packets:
        gap = 0 if compact else rng.randrange(0, max(free // max(len(packets), 1), 1))
        for i in range(gap):
            region[at + i] = fill_word(hd, luma, base + at + i)
        at += gap
        free -= gap
        words = packet(did, sdid, data)
        region[at: at + len(words)] = words
        expected.append((line, stream, did, sdid, len(data), at + shift))
        at += len(words)
    for i in range(at, n if not compact else at):
        region[i] = fill_word(hd, luma, base + i)
    return at


LAYOUTS = ["hd-hanc", "hd-vanc", "sd-hanc", "sd-vanc", "hd-hanc-compact", "hd-vanc-compact", "sd-hanc-compact",
           "sd-vanc-compact", "3gb-hanc"]


def write(layout, seed, out, listing=sys.stdout):
    rng = random.Random(seed)
    compact = layout.endswith("-compact")
    kind = layout.replace("-compact", "")
    levelb = kind == "3gb-hanc"
    hd = kind.startswith("hd") or levelb
    r = Raster(hd, levelb)
    hanc = kind.endswith("hanc")
    streams = [[], []] if hd else [[]]
    expected = [[], []] if hd else [[]]
    if hanc:
        lines = range(1, r.lines + 1)
    else:
        lines = range(r.vanc_lines[0], r.vanc_lines[1] + 1)
    start = 8 if hd else 4
    for line in lines:
        for s in range(len(streams)):
            luma = s == 0
            st = r.stream_of(line, luma)
            words = streams[s]
            exp = expected[s]
            if hanc:
                region_len = r.hanc - start - 4
                pk = random_packets(rng, region_len - 40, rng.randrange(0, 4))
                if levelb and luma and line in (9, 10):
                    # Link A's identifier on the even line: 1080p50 level B, byte 4 bit 6 the link.
                    ident = [0x8A, 0xC9, 0x00, 0x01 | (0x40 if line == 9 else 0)]
                    pk = [(0x41, 0x01, ident)] + pk
                words += r.eav(line)
                region = [0] * region_len
                used = place(rng, hd, luma, region, pk, exp, line, st, start, start + r.active, compact)
                if compact:
                    region = region[:used] + [fill_word(hd, luma, start + i) for i in range(rng.randrange(0, 3))]
                words += region
                words += r.sav(line)
            else:
                pk = random_packets(rng, r.active, rng.randrange(0, 4))
                if compact:
                    # HD: a reference opens and one closes every line; SD: one opens the run,
                    # one closes every line.
                    if hd or line == lines[0]:
                        words += r.sav(line)
                    region = [0] * r.active
                    used = place(rng, hd, luma, region, pk, exp, line, st, 0, 0, True)
                    words += region[:used]
                    words += [0x3FF, 0, 0, xyz(*r.fv(line), 1)]
                else:
                    region = [0] * r.active
                    place(rng, hd, luma, region, pk, exp, line, st, 0, 0, False)
                    words += region
    if compact:
        for words in streams:
            words += [0x3FF] * 4
    for s, words in enumerate(streams):
        open(f"{out}.{s}", "wb").write(struct.pack("<%dH" % len(words), *words))
    for s in range(len(streams)):
        for e in expected[s]:
            print(*e, file=listing)
    return 0


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "all":
        for layout in LAYOUTS:
            with open(f"{sys.argv[3]}/{layout}.txt", "w") as listing:
                write(layout, int(sys.argv[2]) * 100 + LAYOUTS.index(layout), f"{sys.argv[3]}/{layout}", listing)
        return 0
    if len(sys.argv) == 4 and sys.argv[1] in LAYOUTS:
        return write(sys.argv[1], int(sys.argv[2]), sys.argv[3])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
