#!/usr/bin/env python3
"""IQ packets of a second-generation SDR receiver, written from the packet format alone.

  iq_packets.py tone OUT.iq PAIRS                 a complex tone: PAIRS little-endian int16 I/Q pairs
  iq_packets.py pack IN.iq N W OUT.pkt [GARBAGE]  the pairs as packets of N pairs of W bits; with
                                                  GARBAGE, that many bytes of junk before every
                                                  third packet and a packet of the wrong width
                                                  after the first
  iq_packets.py cut IN.iq W OUT.iq                each value cut to its top W bits (what the
                                                  receiver's samples are worth)
  iq_packets.py all DIR PAIRS N GARBAGE           DIR/tone.iq, and per width W of 16, 12 and 10
                                                  DIR/toneW.pkt (packed, with GARBAGE) and DIR/toneW.cut

A packet is little-endian 32-bit words: 0x789A8765; W in bits 0-4 and N in bits 16-31; two words
not looked at; then 2N values of W bits, each value the top W bits of the 16-bit sample, packed
into a bit stream that runs through each word from bit 31 down to bit 0. No numpy: plain integers.
"""
import math
import struct
import sys

SYNC = 0x789A8765


def tone(path, pairs):
    out = bytearray()
    for k in range(pairs):
        phase = 2 * math.pi * k * 0.0123 + 0.3
        i = int(round(30000 * math.cos(phase))) + (k * 7) % 13 - 6
        q = int(round(-29000 * math.sin(phase))) + (k * 11) % 17 - 8
        out += struct.pack('<hh', i, q)
    open(path, 'wb').write(out)


def values_of(data):
    return [v & 0xFFFF for v in struct.unpack('<%dh' % (len(data) // 2), data)]


def packet(values, n, w, counter):
    assert w in (10, 12, 16) and (2 * n * w) % 32 == 0
    bits = 0
    nbits = 0
    words = []
    for v in values:
        bits = (bits << w) | (v >> (16 - w))
        nbits += w
        while nbits >= 32:
            nbits -= 32
            words.append((bits >> nbits) & 0xFFFFFFFF)
            bits &= (1 << nbits) - 1
    assert nbits == 0
    head = struct.pack('<IIII', SYNC, w | (n << 16), counter, 0)
    return head + b''.join(struct.pack('<I', x) for x in words)


def pack(src, n, w, dst, garbage=0):
    values = values_of(open(src, 'rb').read())
    per = 2 * n
    assert len(values) % per == 0, 'whole packets only'
    out = bytearray()
    for p in range(len(values) // per):
        if garbage and p % 3 == 2:
            out += bytes((0x5A + 3 * k) & 0xFF for k in range(garbage))
        out += packet(values[p * per:(p + 1) * per], n, w, p)
        if garbage and p == 0:
            # the right sync word with another width: not a packet of this stream
            other = 12 if w != 12 else 16
            m = n if (2 * n * other) % 32 == 0 else n * 2
            out += packet([0x1234] * (2 * m), m, other, 99)
    open(dst, 'wb').write(out)


def cut(src, w, dst):
    mask = (0xFFFF << (16 - w)) & 0xFFFF
    values = values_of(open(src, 'rb').read())
    open(dst, 'wb').write(struct.pack('<%dH' % len(values), *[v & mask for v in values]))


if __name__ == '__main__':
    cmd = sys.argv[1]
    if cmd == 'tone':
        tone(sys.argv[2], int(sys.argv[3]))
    elif cmd == 'pack':
        pack(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5],
             int(sys.argv[6]) if len(sys.argv) > 6 else 0)
    elif cmd == 'cut':
        cut(sys.argv[2], int(sys.argv[3]), sys.argv[4])
    elif cmd == 'all':
        folder = sys.argv[2]
        tone(folder + '/tone.iq', int(sys.argv[3]))
        for w in (16, 12, 10):
            pack(folder + '/tone.iq', int(sys.argv[4]), w, '%s/tone%d.pkt' % (folder, w), int(sys.argv[5]))
            cut(folder + '/tone.iq', w, '%s/tone%d.cut' % (folder, w))
    else:
        sys.exit('unknown command ' + cmd)
