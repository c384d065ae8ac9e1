#!/usr/bin/env python3
# atsc3_replay.py CAPTURE INTERFACE SECONDS: sends the UDP payloads of a classic pcap capture
# (Ethernet or raw IPv4 frames) to their multicast destinations, out of the interface with that
# address, at the capture's own spacing, over and over until SECONDS have passed.
import socket
import struct
import sys
import time


def datagrams(path):
    with open(path, 'rb') as f:
        data = f.read()
    magic = struct.unpack('<I', data[:4])[0]
    endian = '<' if magic in (0xA1B2C3D4, 0xA1B23C4D) else '>'
    scale = 1e-9 if magic in (0xA1B23C4D, 0x4D3CB2A1) else 1e-6
    linktype = struct.unpack(endian + 'I', data[20:24])[0]
    offset = 24
    out = []
    while offset + 16 <= len(data):
        sec, frac, caplen, _ = struct.unpack(endian + 'IIII', data[offset:offset + 16])
        frame = data[offset + 16:offset + 16 + caplen]
        offset += 16 + caplen
        if linktype == 1:
            if len(frame) < 14 or frame[12:14] != b'\x08\x00':
                continue
            ip = frame[14:]
        else:
            ip = frame
        if len(ip) < 28 or ip[0] >> 4 != 4 or ip[9] != 17:
            continue
        header = (ip[0] & 15) * 4
        dst = socket.inet_ntoa(ip[16:20])
        port, length = struct.unpack('>HH', ip[header + 2:header + 6])
        if not 224 <= ip[16] <= 239:
            continue
        out.append((sec + frac * scale, dst, port, ip[header + 8:header + length]))
    return out


def main():
    path, interface, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
    flows = datagrams(path)
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(interface))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 1)
    end = time.monotonic() + seconds
    while time.monotonic() < end and flows:
        start = time.monotonic()
        first = flows[0][0]
        for when, dst, port, payload in flows:
            delay = (when - first) - (time.monotonic() - start)
            if delay > 0:
                time.sleep(delay)
            s.sendto(payload, (dst, port))


main()
