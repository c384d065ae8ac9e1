#!/usr/bin/env python3
"""One 625-line SDI frame sent as SMPTE ST 2022-6 datagrams, written from the standard alone.

  st2022_6.py DATAGRAMS.bin EXPECTED.bin

The frame: 625 lines of 1728 ten-bit words (a fixed pseudo-random pattern), packed most
significant bit first into 1,350,000 bytes, sent in 1376-byte payloads. Each datagram: the RTP
header (version 2, payload type 98, the marker bit on the frame's last datagram) and the 8-byte
high bit-rate media header (video source format present, frame counter 7, FRAME 0x11 for
625-line SD, FRATE 0x11 (25 frames per second), SAMPLE 0x1), then the payload.
DATAGRAMS.bin: per datagram its length as 16 bits, low byte first, then the datagram.
EXPECTED.bin: the frame as a receiver keeps it: the words in groups of four, each group five
bytes holding the words least significant bit first (the first word in the lowest bits).
"""
import random
import struct
import sys

WORDS = 625 * 1728
PAYLOAD = 1376


def main():
    out, expected = sys.argv[1:3]
    rng = random.Random(2022)
    words = [rng.randrange(1024) for _ in range(WORDS)]

    msb = bytearray()
    lsb = bytearray()
    for i in range(0, WORDS, 4):
        s = words[i:i + 4]
        v = (s[0] << 30) | (s[1] << 20) | (s[2] << 10) | s[3]
        msb += v.to_bytes(5, "big")
        v = s[0] | (s[1] << 10) | (s[2] << 20) | (s[3] << 30)
        lsb += v.to_bytes(5, "little")

    with open(out, "wb") as f:
        seq = 65530
        chunks = [msb[i:i + PAYLOAD] for i in range(0, len(msb), PAYLOAD)]
        for n, chunk in enumerate(chunks):
            marker = 0x80 if n == len(chunks) - 1 else 0
            rtp = struct.pack(">BBHII", 0x80, marker | 98, seq & 0xFFFF, 1000, 0xABCDEF01)
            frame, frate, sample = 0x11, 0x11, 0x1
            hbrm = bytes([0x08, 7, 0, 0, frame >> 4, ((frame & 0xF) << 4) | (frate >> 4),
                          ((frate & 0xF) << 4) | sample, 0])
            d = rtp + hbrm + chunk
            f.write(struct.pack("<H", len(d)) + d)
            seq += 1
    with open(expected, "wb") as f:
        f.write(lsb)


if __name__ == "__main__":
    main()
