#!/usr/bin/env python3
"""Cuts the ALP packets of a capture (pcap, link type 289) into 188-byte carrier packets.

Carrier packets are on PID 0x002D. One in which an ALP packet begins has bit 6 of byte 1 set and
byte 3 counts the bytes before the first new packet (184 data bytes from byte 4); any other has
185 data bytes from byte 3. Before every fifth ALP packet stands a PLP carrier: an empty packet
(0x08 0x00, additional header 0x05) with a header extension of type 0xF1 whose data byte holds
the PLP in its upper six bits. Packets on another PID, and packets flagged with a transport
error, are mixed in; they must be ignored. A last start packet closes the stream.

usage: alp_carriers.py CAPTURE OUT_CARRIERS OUT_EXPECTED
OUT_CARRIERS: per carrier packet, its time (seconds, nanoseconds; 32-bit little-endian) and the
188 bytes. OUT_EXPECTED: per ALP packet, the PLP (signed 32-bit, -1 for none), the number of the
carrier packet where it begins (counting the carriers on PID 0x002D only), its length and bytes.
"""
import struct
import sys


def read_pcap(path):
    data = open(path, 'rb').read()
    magic, _, _, _, _, _, link = struct.unpack('<IHHiIII', data[:24])
    assert magic == 0xA1B2C3D4 and link == 289, 'not an ALP capture'
    off, out = 24, []
    while off + 16 <= len(data):
        _, _, incl, _ = struct.unpack('<IIII', data[off:off + 16])
        out.append(data[off + 16:off + 16 + incl])
        off += 16 + incl
    return out


def main():
    capture, out_path, expected_path = sys.argv[1:4]
    packets = read_pcap(capture)
    stream = bytearray()
    boundaries = []  # (offset, index into packets or None for a PLP carrier)
    plps = []
    for i, p in enumerate(packets):
        plp = -1
        if i % 5 == 0:
            plp = (i // 5) % 64
            boundaries.append((len(stream), None))
            stream += bytes([0x08, 0x00, 0x05, 0xF1, 0x00, plp << 2])
        boundaries.append((len(stream), i))
        stream += p
        plps.append(plp)

    carriers = []  # (pid/flags byte 1, byte 2, data after byte 2)
    begins = [0] * len(packets)
    pos, b = 0, 0
    while pos < len(stream):
        while b < len(boundaries) and boundaries[b][0] < pos:
            b += 1
        if b < len(boundaries) and boundaries[b][0] - pos <= 184:
            pointer = boundaries[b][0] - pos
            chunk = stream[pos:pos + 184]
            k = b
            while k < len(boundaries) and boundaries[k][0] < pos + 184:
                if boundaries[k][1] is not None:
                    begins[boundaries[k][1]] = len(carriers)
                k += 1
            carriers.append((0x40, bytes([pointer]) + chunk + b'\xff' * (184 - len(chunk))))
            pos += 184
        else:
            chunk = stream[pos:pos + 185]
            carriers.append((0x00, chunk + b'\xff' * (185 - len(chunk))))
            pos += 185
    carriers.append((0x40, b'\x00' + b'\xff' * 184))

    with open(out_path, 'wb') as f:
        for c, (flags, body) in enumerate(carriers):
            t = struct.pack('<II', 100 + c // 1000, (c % 1000) * 1000000)
            f.write(t + bytes([0x47, flags, 0x2D]) + body)
            if c % 10 == 3:
                # another PID, then a damaged carrier that would start a packet
                f.write(t + bytes([0x47, 0x41, 0x00, 0x00]) + bytes(184))
                f.write(t + bytes([0x47, 0xC0, 0x2D, 0x00]) + bytes([0x08]) * 184)
    with open(expected_path, 'wb') as f:
        for i, p in enumerate(packets):
            f.write(struct.pack('<iII', plps[i], begins[i], len(p)) + p)


if __name__ == '__main__':
    main()
