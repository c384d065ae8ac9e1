#!/usr/bin/env python3
"""Wraps a transport stream into a pcap of UDP datagrams (seven packets each) to 239.1.1.1:1234,
so that a packet analyser can follow it as a network stream."""
import struct
import sys

source, target = sys.argv[1], sys.argv[2]
data = open(source, "rb").read()
out = open(target, "wb")
out.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))


def checksum(header):
    total = sum(struct.unpack("!10H", header))
    while total > 0xFFFF:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


step = 188 * 7
for n, offset in enumerate(range(0, len(data), step)):
    payload = data[offset:offset + step]
    udp = struct.pack("!HHHH", 5000, 1234, 8 + len(payload), 0) + payload
    ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), n & 0xFFFF, 0, 16, 17, 0,
                     bytes([10, 0, 0, 1]), bytes([239, 1, 1, 1]))
    ip = ip[:10] + struct.pack("!H", checksum(ip)) + ip[12:]
    frame = bytes.fromhex("01005e010101") + bytes.fromhex("020000000001") + b"\x08\x00" + ip + udp
    out.write(struct.pack("<IIII", n // 1000, (n % 1000) * 1000, len(frame), len(frame)))
    out.write(frame)
