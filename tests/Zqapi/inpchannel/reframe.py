#!/usr/bin/env python3
"""Re-frames a transport-stream file as a receiver delivers it in a receive mode, written from the
modes' descriptions: reframe.py FILE MODE UNITS OUT [FILE MODE UNITS OUT ...] writes to OUT the
first UNITS units, the file played from its start and again from the start when it ends.
  17  the first 188 bytes of each packet
  18  204 bytes: a 188-byte packet and 16 zero bytes, a 204-byte packet as it is
  19  each packet as received
  20  the file's bytes
  25  204 bytes as in 18, then 'X', the packet size and a 16-bit counter, low byte first"""
import sys



def reframe(path, mode, units):
    data = open(path, "rb").read()
    size = 188 if len(data) >= 376 and data[0] == 0x47 and data[188] == 0x47 else 204
    packets = [data[i:i + size] for i in range(0, len(data) - size + 1, size)]
    out = bytearray()
    for k in range(units):
        p = packets[k % len(packets)]
        if mode == 17:
            out += p[:188]
        elif mode == 18:
            out += p + bytes(204 - len(p))
        elif mode in (19, 20):
            out += p
        elif mode == 25:
            out += p + bytes(204 - len(p)) + bytes([0x58, len(p), k & 0xFF, (k >> 8) & 0xFF])
        else:
            sys.exit("mode %d is not re-framed here" % mode)
    return out


args = sys.argv[1:]
for i in range(0, len(args) - 3, 4):
    with open(args[i + 3], "wb") as f:
        f.write(reframe(args[i], int(args[i + 1], 0), int(args[i + 2])))
