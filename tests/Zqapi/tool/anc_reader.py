#!/usr/bin/env python3
"""A reader of embedded audio in the horizontal ancillary space of one SDI frame, written from the
published rules alone: ancillary packets (SMPTE ST 291), HD audio data and control packets
(SMPTE ST 299-1), SD audio data packets (SMPTE ST 272) and the AES3 channel-status block.

  anc_reader.py check RASTER FRAME GROUPS MASK PCM HANC
      RASTER is 1080i50, 1080p50, 720p50, 625i50 or 525i59.94; FRAME the frame's number (its
      place in the rate's five-frame audio sequence at 29.97 Hz); GROUPS the audio groups 1 to
      GROUPS that were embedded with the channels of MASK. PCM holds the audio that went in:
      sample time after sample time, the channels of group 1, then group 2 ..., each a 32-bit
      little-endian word with the sample in its upper 24 bits. HANC holds the frame's horizontal
      blanking as 16-bit little-endian words, line after line, from the EAV to the end of the SAV;
      HD lines alternate C and Y words, C first. Prints "ok" and a summary, or the first faults
      found (exit status 1).
  anc_reader.py check RASTER FRAME GROUPS MASK PCM HANC DBN
      The same for a frame of a running stream, whose data block numbers go on from the frames
      before it: DBN is that of each group's first packet in this frame (1 to 255).
"""
import struct
import sys

# Per raster: words of one stream in the horizontal blanking (total samples per line minus the
# active ones), streams, lines, the file's first SDI line, the switching lines (SDI numbers) and
# the 48 kHz samples of each frame of the audio sequence.
RASTERS = {
    # ST 274: 2640 samples a line at 25 Hz interlaced and 50 Hz progressive, 1920 active.
    "1080i50": dict(blank=720, streams=2, lines=1125, first=1, switching=[7, 569], cadence=[1920]),
    "1080p50": dict(blank=720, streams=2, lines=1125, first=1, switching=[7], cadence=[960]),
    # ST 296: 1980 samples a line at 50 Hz, 1280 active.
    "720p50": dict(blank=700, streams=2, lines=750, first=1, switching=[7], cadence=[960]),
    # BT.656 / ST 125: 1728 and 1716 words a line, 1440 active; 525-line frames begin at line 4.
    "625i50": dict(blank=288, streams=1, lines=625, first=1, switching=[6, 319], cadence=[1920]),
    "525i59.94": dict(blank=276, streams=1, lines=525, first=4, switching=[10, 273],
                      cadence=[1602, 1601, 1602, 1601, 1602]),
}

HD_DATA = [0xE7, 0xE6, 0xE5, 0xE4]
HD_CONTROL = [0xE3, 0xE2, 0xE1, 0xE0]
SD_DATA = [0xFF, 0xFD, 0xFB, 0xF9]


class Faults:
    def __init__(self):
        self.items = []

    def add(self, text):
        if len(self.items) < 20:
            self.items.append(text)


def parity8_ok(w):
    """An 8-bit value in a 10-bit word: b8 even parity of b0-b7, b9 = not b8."""
    ones = bin(w & 0xFF).count("1")
    b8 = (w >> 8) & 1
    return b8 == (ones & 1) and ((w >> 9) & 1) == 1 - b8


def word9_ok(w):
    """A 9-bit value in a 10-bit word: b0-b8 the value, b9 = not b8."""
    return ((w >> 9) & 1) == 1 - ((w >> 8) & 1)


def checksum(words):
    s = sum(w & 0x1FF for w in words) & 0x1FF
    return s | ((1 - (s >> 8)) << 9)


def ecc299(words24):
    """ST 299-1 error correction: six 8-bit stages, every bit lane of the words' low bytes a
    BCH shift register whose feedback enters stages 0, 2, 3, 4 and 5."""
    stages = [0] * 6
    for w in words24:
        f = (w & 0xFF) ^ stages[0]
        stages = stages[1:] + [0]
        for k in (0, 2, 3, 4, 5):
            stages[k] ^= f
    return stages


def crcc(bits184):
    """AES3 channel-status CRC: x^8 + x^4 + x^3 + x^2 + 1, register preset to ones, bits in
    transmission order."""
    r = 0xFF
    for b in bits184:
        fb = ((r >> 7) & 1) ^ b
        r = (r << 1) & 0xFF
        if fb:
            r ^= 0x1D
    return r


def status_faults(bits, hd, where, faults):
    """One 192-bit channel-status block in transmission order."""
    byte = [bits[8 * k: 8 * k + 8] for k in range(24)]
    # Byte 0: professional use, linear PCM, no emphasis, locked, 48 kHz (bits 6-7 = 0 1).
    if byte[0] != [1, 0, 0, 0, 0, 0, 0, 1]:
        faults.add(f"{where}: channel-status byte 0 {byte[0]}")
    # Byte 2: bits 0-2 the maximum word length (001: 24 bits, 000: 20 bits), bits 3-5 = 101 its
    # full length.
    want2 = [0, 0, 1, 1, 0, 1, 0, 0] if hd else [0, 0, 0, 1, 0, 1, 0, 0]
    if byte[2] != want2:
        faults.add(f"{where}: channel-status byte 2 {byte[2]}")
    for k in list(range(3, 23)) + [1]:
        if any(byte[k]):
            faults.add(f"{where}: channel-status byte {k} not zero")
    crc = crcc(bits[:184])
    if [(crc >> (7 - i)) & 1 for i in range(8)] != byte[23]:
        faults.add(f"{where}: channel-status CRC")


def packets(stream, start, end, line, fill, faults, where):
    """The packets between start and end of one stream's words; every other word is blanking."""
    out = []
    i = start
    while i < end:
        if stream[i] == 0x000 and i + 2 < end and stream[i + 1] == 0x3FF and stream[i + 2] == 0x3FF:
            if i + 6 > end:
                faults.add(f"{where} line {line}: packet header past the blanking")
                break
            did, sdid, dc = stream[i + 3], stream[i + 4], stream[i + 5]
            n = dc & 0xFF
            if i + 7 + n > end:
                faults.add(f"{where} line {line}: packet of DC {n} past the blanking")
                break
            for name, w in (("DID", did), ("SDID/DBN", sdid), ("DC", dc)):
                if not parity8_ok(w):
                    faults.add(f"{where} line {line}: {name} word {w:#05x} parity")
            udw = stream[i + 6: i + 6 + n]
            cs = stream[i + 6 + n]
            if cs != checksum([did, sdid, dc] + udw):
                faults.add(f"{where} line {line}: DID {did & 0xFF:#04x} checksum {cs:#05x}")
            out.append(dict(did=did & 0xFF, sdid=sdid & 0xFF, udw=udw, words=stream[i: i + 7 + n], line=line))
            i += 7 + n
        else:
            if stream[i] != fill(i):
                faults.add(f"{where} line {line}: word {i - start} is {stream[i]:#05x}, not blanking")
                return out
            i += 1
    return out


def check(raster, frame, groups, mask, pcm_path, hanc_path, first_dbn=1):
    r = RASTERS[raster]
    hd = r["streams"] == 2
    faults = Faults()
    data = open(hanc_path, "rb").read()
    words = list(struct.unpack("<%dH" % (len(data) // 2), data))
    per_line = r["blank"] * r["streams"]
    if len(words) != per_line * r["lines"]:
        print(f"{len(words)} words, not {r['lines']} lines of {per_line}")
        return 1
    channels = [c for c in range(4) if (mask >> c) & 1]
    n_frame = r["cadence"][frame % len(r["cadence"])]
    pcm = open(pcm_path, "rb").read()
    inputs = struct.unpack("<%di" % (len(pcm) // 4), pcm)
    width = len(channels) * groups
    if len(inputs) != n_frame * width:
        print(f"the PCM holds {len(inputs)} samples, not {n_frame} times {width}")
        return 1

    def sdi_line(k):  # line index in the file -> SDI line number
        n = k + r["first"]
        return n if n <= r["lines"] else n - r["lines"]

    got = {(g, c): [] for g in range(groups) for c in channels}
    zflags = {(g, c): [] for g in range(groups) for c in range(4)}
    cbits = {(g, c): [] for g in range(groups) for c in channels}
    dbns = {g: [] for g in range(groups)}
    controls = []
    data_lines = set()
    for k in range(r["lines"]):
        line = sdi_line(k)
        base = k * per_line
        raw = words[base: base + per_line]
        streams = [raw[0::2], raw[1::2]] if hd else [raw]
        found = []
        for s, st in enumerate(streams):
            name = ("C" if s == 0 else "Y") if hd else "SD"
            # EAV at the start, SAV at the end.
            if st[0:3] != [0x3FF, 0, 0] or st[-4:-1] != [0x3FF, 0, 0]:
                faults.add(f"{name} line {line}: timing references")
                continue
            if (st[3] >> 6) & 1 != 1 or (st[-1] >> 6) & 1 != 0:
                faults.add(f"{name} line {line}: EAV/SAV H bits")
            if hd:
                ln = ((st[4] >> 2) & 0x7F) | (((st[5] >> 2) & 0xF) << 7)
                if ln != line:
                    faults.add(f"{name} line {line}: line number {ln}")
            start = 8 if hd else 4
            fill_c = (lambda i: 0x200) if s == 0 else (lambda i: 0x040)
            fill = fill_c if hd else (lambda i, b=base: 0x200 if (b + i) % 2 == 0 else 0x040)
            for p in packets(st, start, len(st) - 4, line, fill, faults, name):
                p["stream"] = name
                found.append(p)
        for p in found:
            did = p["did"]
            if hd and did in HD_CONTROL and p["stream"] == "Y":
                controls.append((line, HD_CONTROL.index(did), p))
            elif hd and did in HD_DATA and p["stream"] == "C":
                g = HD_DATA.index(did)
                data_lines.add(line)
                dbns[g].append(p["sdid"])
                u = p["udw"]
                if len(u) != 24:
                    faults.add(f"line {line}: HD audio DC {len(u)}")
                    continue
                for w in u:
                    if not parity8_ok(w):
                        faults.add(f"line {line}: HD audio word parity")
                ecc = ecc299(p["words"][0:24])
                if [w & 0xFF for w in u[18:24]] != ecc:
                    faults.add(f"line {line}: ECC {[hex(w & 0xFF) for w in u[18:24]]} != {[hex(e) for e in ecc]}")
                for c in range(4):
                    b = [u[2 + 4 * c + j] & 0xFF for j in range(4)]
                    sub = b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24
                    if g < groups:
                        zflags[(g, c)].append((sub >> 3) & 1)
                    if c not in channels:
                        if (sub >> 28) & 1 != 1:
                            faults.add(f"line {line}: unused channel {c + 1} without V")
                        continue
                    if bin(sub >> 4).count("1") & 1:
                        faults.add(f"line {line}: channel {c + 1} AES3 parity")
                    if g < groups:
                        got[(g, c)].append((sub >> 4) & 0xFFFFFF)
                        cbits[(g, c)].append((sub >> 30) & 1)
            elif not hd and did in SD_DATA:
                g = SD_DATA.index(did)
                data_lines.add(line)
                dbns[g].append(p["sdid"])
                u = p["udw"]
                if len(u) % 3 != 0:
                    faults.add(f"line {line}: SD audio DC {len(u)}")
                    continue
                for t in range(0, len(u), 3):
                    x0, x1, x2 = u[t], u[t + 1], u[t + 2]
                    for w in (x0, x1, x2):
                        if ((w >> 9) & 1) != 1 - ((w >> 8) & 1):
                            faults.add(f"line {line}: SD audio word {w:#05x} bit 9")
                    bits26 = (x0 & 0x1FF) | (x1 & 0x1FF) << 9 | (x2 & 0xFF) << 18
                    if (bin(bits26).count("1") + ((x2 >> 8) & 1)) & 1:
                        faults.add(f"line {line}: SD audio P bit")
                    c = (x0 >> 1) & 3
                    if g < groups:
                        zflags[(g, c)].append(x0 & 1)
                    if c not in channels:
                        if (x2 >> 5) & 1 != 1:
                            faults.add(f"line {line}: unused SD channel {c + 1} without V")
                        continue
                    a20 = ((x0 >> 3) & 0x3F) | (x1 & 0x1FF) << 6 | (x2 & 0x1F) << 15
                    if g < groups:
                        got[(g, c)].append(a20)
                        cbits[(g, c)].append((x2 >> 7) & 1)
            elif did == 0x41 and p["sdid"] == 0x01 and p["stream"] != "C":
                pass  # an ST 352 payload identifier: no audio, its words checked above
            else:
                faults.add(f"line {line}: unexpected packet DID {did:#04x} in {p['stream']}")

    # Audio is not carried on the line after a switching line.
    for sw in r["switching"]:
        after = sw + 1 if sw + 1 <= r["lines"] else 1
        if after in data_lines:
            faults.add(f"audio data on line {after}, after the switching line {sw}")
    # HD control packets: on the second line after each switching line, one per group.
    if hd:
        want = sorted((sw + 2, g) for sw in r["switching"] for g in range(groups))
        have = sorted((line, g) for line, g, _ in controls)
        if have != want:
            faults.add(f"control packets on {have}, not {want}")
        for line, g, p in controls:
            w = p["udw"]
            u = [x & 0xFF for x in w]
            if len(u) != 11 or p["sdid"] != 0:
                faults.add(f"line {line}: control packet DC {len(u)} DBN {p['sdid']}")
                continue
            # ST 299-1: AF is a 9-bit number (b0-b8, b9 = not b8); RATE and ACT are 8-bit
            # words with even parity; the delay and reserved words are 9-bit again.
            af = w[0] & 0x1FF
            if not word9_ok(w[0]) or af != frame % len(r["cadence"]) + 1 or u[2] != mask:
                faults.add(f"line {line}: control packet AF {w[0]:#05x} ({af}) ACT {u[2]:#x}")
            if not parity8_ok(w[1]) or not parity8_ok(w[2]):
                faults.add(f"line {line}: control packet RATE {w[1]:#05x} ACT {w[2]:#05x} parity")
            if not all(word9_ok(x) for x in w[3:]):
                faults.add(f"line {line}: control packet DEL/RSRV {[hex(x) for x in w[3:]]}")
    elif controls:
        faults.add("control packets in SD")
    # Data block numbers run 1 to 255, then 1 again.
    for g in range(groups):
        seq = dbns[g]
        for i, d in enumerate(seq):
            if d != (first_dbn - 1 + i) % 255 + 1:
                faults.add(f"group {g + 1}: DBN {d} at packet {i}")
                break
    # The samples of the frame, all of them, in order.
    for g in range(groups):
        for ci, c in enumerate(channels):
            sent = [inputs[t * width + g * len(channels) + ci] for t in range(n_frame)]
            want = [(v >> 8) & 0xFFFFFF for v in sent] if hd else [(v >> 12) & 0xFFFFF for v in sent]
            if got[(g, c)] != want:
                have = got[(g, c)]
                first = next((i for i in range(min(len(have), len(want))) if have[i] != want[i]), None)
                faults.add(f"group {g + 1} channel {c + 1}: {len(have)} samples, {n_frame} sent, first difference "
                           f"at {first}")
            # Z on channels 1 and 3 every 192 samples from the block start, never on 2 and 4.
            z = zflags[(g, c)]
            want_z = [1 if (c in (0, 2) and i % 192 == 0) else 0 for i in range(len(z))]
            if z != want_z:
                faults.add(f"group {g + 1} channel {c + 1}: Z flags")
            bits = cbits[(g, c)]
            if len(bits) >= 192:
                status_faults(bits[:192], hd, f"group {g + 1} channel {c + 1}", faults)
    if faults.items:
        print("\n".join(faults.items))
        return 1
    packets_per_group = [len(dbns[g]) for g in range(groups)]
    print(f"ok {raster} frame {frame}: {n_frame} samples a channel, packets per group {packets_per_group}")
    return 0


def main():
    if len(sys.argv) in (8, 9) and sys.argv[1] == "check":
        first_dbn = int(sys.argv[8]) if len(sys.argv) == 9 else 1
        if not 1 <= first_dbn <= 255:
            print(__doc__)
            return 2
        return check(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5], 0), sys.argv[6], sys.argv[7],
                     first_dbn)
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
