#!/usr/bin/env python3
"""Generic Stream Encapsulation packets (ETSI TS 102 606) carried in a demodulator packet stream.

The PDUs of varied sizes become GSE packets: complete ones with each label type (6-byte, 3-byte,
none, re-used) and PDUs cut into a first fragment (fragment id, total length) and a last one
(fragment id, CRC-32 over total length, protocol type, label and PDU). Each GSE packet starts a
packet-stream packet (12-byte header: 0x48, type, seconds and nanoseconds little-endian, flags
with bit 7 start, payload length minus one) whose first payload byte is skipped; the packets that
follow without the start flag carry up to 256 bytes more. Start packets are of types 0 and 3, the
others of types 0 and 1 (a type-2 packet carries a transport packet only). Garbage bytes lead, zero padding ends.

usage: gse_ps.py OUT_STREAM OUT_EXPECTED
OUT_EXPECTED: the "GSEP" record of every GSE packet in order: "GSEP", the packet length (32 bits
little-endian), eight zero bytes, the packet.
"""
import random
import struct
import sys


def crc32_mpeg(data):
    crc = 0xFFFFFFFF
    for b in data:
        crc ^= b << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if crc & 0x80000000 else (crc << 1) & 0xFFFFFFFF
    return crc


def fixed(start, end, lt, length):
    assert 0 < length < 4096
    return bytes([(start << 7) | (end << 6) | (lt << 4) | (length >> 8), length & 0xFF])


LABELS = {0: bytes([2, 0, 0x5E, 1, 2, 3]), 1: bytes([0xA1, 0xB2, 0xC3]), 2: b'', 3: b''}


def complete(lt, pdu, protocol=0x0800):
    body = struct.pack('>H', protocol) + LABELS[lt] + pdu
    return fixed(1, 1, lt, len(body)) + body


def fragments(lt, pdu, frag_id, cut, protocol=0x86DD):
    label = LABELS[lt]
    total = struct.pack('>H', 2 + len(label) + len(pdu))
    first_body = bytes([frag_id]) + total + struct.pack('>H', protocol) + label + pdu[:cut]
    crc = crc32_mpeg(total + struct.pack('>H', protocol) + label + pdu)
    last_body = bytes([frag_id]) + pdu[cut:] + struct.pack('>I', crc)
    return [fixed(1, 0, lt, len(first_body)) + first_body, fixed(0, 1, 0, len(last_body)) + last_body]


def ps_packet(ptype, k, flags, payload):
    assert 1 <= len(payload) <= 256
    return struct.pack('<BBIIBB', 0x48, ptype, 2000 + k // 100, (k % 100) * 10000000, flags, len(payload) - 1) + payload


def main():
    out_path, expected_path = sys.argv[1:3]
    rng = random.Random(102606)
    gse = []
    for i in range(400):
        pdu = bytes(rng.randrange(256) for _ in range(rng.choice([1, 20, 255, 256, 600, 1400, 3000])))
        if i % 9 == 4 and len(pdu) > 40:
            gse += fragments(i % 3, pdu, i & 0xFF, len(pdu) // 3)
        else:
            gse.append(complete(i % 4, pdu))
    stream = bytearray(b if b != 0x48 else 0x49 for b in (rng.randrange(256) for _ in range(333)))
    k = 0
    for g in gse:
        stream += ps_packet(3 * (k % 2), k, 0x80, b'\x00' + g[:255])
        k += 1
        rest = g[255:]
        while rest:
            stream += ps_packet(k % 2, k, 0x00, rest[:256])
            rest = rest[256:]
            k += 1
    for _ in range(3):
        stream += ps_packet(0, k, 0x00, bytes(256))
    open(out_path, 'wb').write(stream)
    with open(expected_path, 'wb') as f:
        for g in gse:
            f.write(b'GSEP' + struct.pack('<I', len(g)) + bytes(8) + g)


if __name__ == '__main__':
    main()
