#!/usr/bin/env python3
"""Writes a pcapng capture of UDP datagrams in Ethernet frames, IPv4 or IPv6, with or without
one 802.1Q VLAN tag, from a list given on standard input.

  udp_capture.py OUT.pcapng < LIST

Each LIST line: VLAN SOURCE DESTINATION SOURCE_PORT DESTINATION_PORT PAYLOAD [hop]
  VLAN         0 for an untagged frame, else the VLAN ID of the tag
  SOURCE, DESTINATION  IPv4 or IPv6 addresses (both of one version)
  PAYLOAD      hex bytes, or N*XX (N bytes of XX), or FILE@OFFSET+LENGTH (bytes of a file)
  hop          IPv6 only: a hop-by-hop options header between the fixed header and UDP
Frames are 1 ms apart. UDP checksums are computed (RFC 768 / RFC 8200 pseudo-headers).
"""
import ipaddress
import struct
import sys


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    s = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return (~s) & 0xFFFF


def payload_of(text):
    if "@" in text:
        name, where = text.rsplit("@", 1)
        offset, length = (int(x) for x in where.split("+"))
        with open(name, "rb") as f:
            f.seek(offset)
            data = f.read(length)
        assert len(data) == length, "the file is too short"
        return data
    if "*" in text:
        n, byte = text.split("*")
        return bytes([int(byte, 16)]) * int(n)
    return bytes.fromhex(text)


def frame(vlan, src, dst, sport, dport, payload, hop):
    s, d = ipaddress.ip_address(src), ipaddress.ip_address(dst)
    assert s.version == d.version
    length = 8 + len(payload)
    if s.version == 4:
        pseudo = s.packed + d.packed + struct.pack("!BBH", 0, 17, length)
    else:
        pseudo = s.packed + d.packed + struct.pack("!IxxxB", length, 17)
    udp = struct.pack("!HHHH", sport, dport, length, 0) + payload
    c = checksum(pseudo + udp) or 0xFFFF
    udp = udp[:6] + struct.pack("!H", c) + udp[8:]
    if s.version == 4:
        header = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 0, 0, 64, 17, 0, s.packed, d.packed)
        header = header[:10] + struct.pack("!H", checksum(header)) + header[12:]
        ip, ethertype = header + udp, 0x0800
    else:
        extension = b""
        next_header = 17
        if hop:
            extension = struct.pack("!BB6x", 17, 0)  # next header UDP, 8 bytes long, padding
            next_header = 0
        ip = struct.pack("!IHBB16s16s", 6 << 28, len(extension) + len(udp), next_header, 64, s.packed, d.packed)
        ip += extension + udp
        ethertype = 0x86DD
    out = b"\x33\x33\0\0\0\1" if d.version == 6 and d.is_multicast else b"\x02\0\0\0\0\1"
    out += b"\x02\0\0\0\0\2"
    if vlan:
        out += struct.pack("!HH", 0x8100, vlan & 0x0FFF)
    return out + struct.pack("!H", ethertype) + ip


def block(kind, body):
    body += b"\0" * ((4 - len(body) % 4) % 4)
    return struct.pack("<II", kind, len(body) + 12) + body + struct.pack("<I", len(body) + 12)


def main():
    out = block(0x0A0D0D0A, struct.pack("<IHHq", 0x1A2B3C4D, 1, 0, -1))
    out += block(1, struct.pack("<HHI", 1, 0, 65535))
    t = 1700000000 * 1000000
    n = 0
    for line in sys.stdin:
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        vlan, src, dst, sport, dport, payload = words[:6]
        f = frame(int(vlan), src, dst, int(sport), int(dport), payload_of(payload), "hop" in words[6:])
        ts = t + n * 1000
        out += block(6, struct.pack("<IIIII", 0, ts >> 32, ts & 0xFFFFFFFF, len(f), len(f)) + f)
        n += 1
    with open(sys.argv[1], "wb") as f:
        f.write(out)


main()
