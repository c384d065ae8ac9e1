#!/usr/bin/env python3
"""Teletext of ITU-R BT.653 system B (625 lines), written from the public standards alone: the
42-byte packets of a DVB teletext stream (ETSI EN 300 472) and a slicer of one SD VANC line.

  teletext_reference.py extract TS PID COUNT
      the first COUNT packets of the teletext PES of PID in the transport stream, each 42 bytes
      (the magazine and row address and the 40 data bytes) in the order and bit order they are sent
      on a line: EN 300 472 carries each byte with its first-sent bit as the most significant one,
      a line sends each byte least significant bit first. Written to standard output, concatenated.
  teletext_reference.py slice LINES
      the packet of each line, one line of output a line: 1,440 16-bit little-endian words a line, chroma and luma alternating,
      chroma first, luma sampled at 13.5 MHz. The bit rate of 6.9375 Mbit/s gives 13.5 / 6.9375
      samples a bit; the clock run-in (16 bits 1010...) fixes the phase, the framing code 0x27 must
      follow it, then 42 bytes. Prints the bytes in hexadecimal, or "none" (exit status 1 when any
      line holds none).
"""
import struct
import sys


def rev8(b):
    return int("{:08b}".format(b)[::-1], 2)


def extract(ts_path, pid, count):
    data = open(ts_path, "rb").read()
    pes = []
    current = None
    for off in range(0, len(data) - 187, 188):
        p = data[off: off + 188]
        if p[0] != 0x47 or ((p[1] & 0x1F) << 8 | p[2]) != pid:
            continue
        pusi = p[1] & 0x40
        afc = (p[3] >> 4) & 3
        start = 4
        if afc & 2:
            start += 1 + p[4]
        if not afc & 1 or start >= 188:
            continue
        if pusi:
            if current:
                pes.append(current)
            current = bytearray()
        if current is not None:
            current += p[start:]
    if current:
        pes.append(current)
    out = []
    for b in pes:
        if len(b) < 9 or b[0:3] != b"\x00\x00\x01":
            continue
        i = 9 + b[8]
        if i >= len(b) or not 0x10 <= b[i] <= 0x1F:  # data_identifier of EBU data
            continue
        i += 1
        while i + 2 <= len(b) and len(out) < count:
            unit_id, length = b[i], b[i + 1]
            unit = b[i + 2: i + 2 + length]
            i += 2 + length
            if unit_id in (0x02, 0x03) and length == 0x2C and len(unit) == 44 and unit[1] == 0xE4:
                out.append(bytes(rev8(x) for x in unit[2:44]))
    sys.stdout.buffer.write(b"".join(out))
    return 0 if len(out) == count else 1


def slice_words(words):
    luma = [words[2 * i + 1] >> 2 for i in range(720)]
    period = 13.5 / 6.9375
    lo, hi = min(luma), max(luma)
    if hi - lo < 40:
        return None
    thr = (lo + hi) / 2.0
    crossings = []
    for i in range(1, 720):
        a, b = luma[i - 1] - thr, luma[i] - thr
        if (a < 0) != (b < 0):
            crossings.append(i - 1 + a / (a - b))
    # The run-in starts with a one: crossings 0 .. 16 lie on the bit boundaries 0 .. 16 (bit 15
    # is a zero, the framing code starts with a one). The first edge is left out of the fit.
    if len(crossings) < 17:
        return None
    t0 = sum(crossings[j] - j * period for j in range(1, 17)) / 16.0

    def level(t):
        k = int(t)
        if k < 0 or k + 1 >= 720:
            return lo
        f = t - k
        return luma[k] * (1 - f) + luma[k + 1] * f

    bits = [1 if level(t0 + (k + 0.5) * period) > thr else 0 for k in range(360)]
    if bits[0:16] != [1, 0] * 8 or bits[16:24] != [(0x27 >> k) & 1 for k in range(8)]:
        return None
    data = bytes(sum(bits[24 + 8 * n + k] << k for k in range(8)) for n in range(42))
    return data


def slice_lines(path):
    raw = open(path, "rb").read()
    status = 0 if raw and len(raw) % 2880 == 0 else 1
    for k in range(len(raw) // 2880):
        data = slice_words(struct.unpack("<1440H", raw[2880 * k: 2880 * (k + 1)]))
        print(data.hex() if data is not None else "none")
        status |= data is None
    return status


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "extract":
        return extract(sys.argv[2], int(sys.argv[3], 0), int(sys.argv[4]))
    if len(sys.argv) == 3 and sys.argv[1] == "slice":
        return slice_lines(sys.argv[2])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
