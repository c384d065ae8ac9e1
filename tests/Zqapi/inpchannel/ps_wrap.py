#!/usr/bin/env python3
"""Wraps a transport stream as a demodulator packet stream.

Each packet gets the 12-byte header (0x48, type, seconds and nanoseconds little-endian, flags
with bit 7 start and bit 6 error, payload length minus one). Type-2 packets carry the transport
packets; packets of types 0, 1 and 3 with other payloads are mixed in, garbage bytes lead the
stream and interrupt it once, and two full-size type-0 packets close it.

usage: ps_wrap.py TS BAD_INDEX OUT_STREAM OUT_RAW
OUT_RAW receives, in order, the payload of every packet that starts at least 268 bytes before the
end of the stream: what raw reception must deliver.
"""
import random
import struct
import sys


def header(ptype, sec, ns, flags, length):
    return struct.pack('<BBIIBB', 0x48, ptype, sec, ns, flags, length - 1)


def garbage(rng, n):
    out = bytearray(rng.randrange(256) for _ in range(n))
    for i, b in enumerate(out):
        if b == 0x48:
            out[i] = 0x49
    # sync bytes with an invalid type, and a type-2 header of a wrong length
    out[3:5] = b'\x48\x07'
    out[20:32] = header(2, 0, 0, 0x80, 100)
    return bytes(out)


def main():
    ts_path, bad, out_path, raw_path = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    ts = open(ts_path, 'rb').read()
    assert len(ts) % 188 == 0
    rng = random.Random(69)
    stream = bytearray(garbage(rng, 150))
    starts = []  # (offset, payload)

    def put(ptype, sec, ns, flags, payload):
        starts.append((len(stream), payload))
        stream.extend(header(ptype, sec, ns, flags, len(payload)))
        stream.extend(payload)

    for k in range(len(ts) // 188):
        sec, ns = 1000 + k // 500, (k % 500) * 2000000
        if k % 7 == 3:
            n = 1 + (k * 37) % 256
            put(0, sec, ns, 0x00, bytes((k + i) & 0xFF for i in range(n)))
            put(1, sec, ns, 0x00, bytes(n % 50 + 1))
            put(3, sec, ns, 0xC0, b'\x47' * (1 + k % 9))
        put(2, sec, ns, 0x80 | (0x40 if k == bad else 0), ts[188 * k:188 * (k + 1)])
        if k == 50:
            stream.extend(garbage(rng, 40))
    for _ in range(2):
        put(0, sec, ns, 0, bytes(256))
    open(out_path, 'wb').write(stream)
    with open(raw_path, 'wb') as f:
        for off, payload in starts:
            if off + 268 <= len(stream):
                f.write(payload)


if __name__ == '__main__':
    main()
