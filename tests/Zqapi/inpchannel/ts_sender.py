#!/usr/bin/env python3
"""Sends transport-stream datagrams to 127.0.0.1, written from the RTP and UDP forms of a stream:
ts_sender.py PORT [--source ADDR] [--dest ADDR] [--rate BITS_PER_S] OP ...
(to 127.0.0.1 unless --dest names another address; to a group through the interface of --source)
  file PATH PER rtp|udp   the file's packets, PER to a datagram (RTP: payload type 33, sequence
                          from 0), paced at the rate counted in packet bytes (0: no pacing)
  rtp SEQ PATH FIRST PER  one RTP datagram of sequence SEQ with packets FIRST .. FIRST+PER-1
  junk N                  N bytes that are no transport stream
  badcsrc                 an RTP header that counts 15 CSRCs in a 52-byte datagram
  badext PATH             an RTP header whose extension runs past the datagram, 7 packets
  oversize PATH           RTP with 15 CSRCs and a 92-byte extension before 8 packets: 1672 bytes
  sleep MS"""
import socket
import struct
import sys
import time

args = sys.argv[1:]
port = int(args.pop(0))
source = "127.0.0.1"
destination = "127.0.0.1"
rate = 0
while args and args[0].startswith("--"):
    opt = args.pop(0)
    if opt == "--source":
        source = args.pop(0)
    elif opt == "--dest":
        destination = args.pop(0)
    elif opt == "--rate":
        rate = int(args.pop(0))

s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind((source, 0))
s.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 1 << 20)
dest = (destination, port)
if 224 <= int(destination.split(".")[0]) <= 239:
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(source))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 0)


def packets(path):
    data = open(path, "rb").read()
    size = 188 if data[0] == 0x47 and len(data) > 188 and data[188] == 0x47 else 204
    return [data[i:i + size] for i in range(0, len(data) - size + 1, size)]


def rtp_header(seq, csrc=0, ext=False, timestamp=0):
    first = 0x80 | (0x10 if ext else 0) | csrc
    return struct.pack(">BBHII", first, 33, seq & 0xFFFF, timestamp, 0x51564951)


start = time.monotonic()
sent_bytes = 0


def pace(nbytes):
    global sent_bytes
    sent_bytes += nbytes
    if rate > 0:
        due = start + sent_bytes * 8 / rate
        delay = due - time.monotonic()
        if delay > 0:
            time.sleep(delay)


while args:
    op = args.pop(0)
    if op == "file":
        path, per, kind = args.pop(0), int(args.pop(0)), args.pop(0)
        p = packets(path)
        seq = 0
        for i in range(0, len(p), per):
            body = b"".join(p[i:i + per])
            if kind == "rtp":
                body = rtp_header(seq, timestamp=seq * 900) + body
                seq += 1
            s.sendto(body, dest)
            pace(len(b"".join(p[i:i + per])))
            if rate == 0 and seq % 64 == 0:
                time.sleep(0.002)
    elif op == "rtp":
        seq, path, first, per = int(args.pop(0)), args.pop(0), int(args.pop(0)), int(args.pop(0))
        p = packets(path)
        s.sendto(rtp_header(seq) + b"".join(p[first:first + per]), dest)
    elif op == "junk":
        s.sendto(b"\xab" * int(args.pop(0)), dest)
    elif op == "badcsrc":
        s.sendto(rtp_header(1, csrc=15) + b"\x47" * 40, dest)
    elif op == "badext":
        p = packets(args.pop(0))
        s.sendto(rtp_header(2, ext=True) + struct.pack(">HH", 0xBEDE, 0xFFFF) + b"".join(p[:7]), dest)
    elif op == "oversize":
        p = packets(args.pop(0))
        header = rtp_header(3, csrc=15, ext=True) + b"\0" * 60 + struct.pack(">HH", 0xBEDE, 23) + b"\0" * 92
        s.sendto(header + b"".join(p[:8]), dest)
    elif op == "sleep":
        time.sleep(int(args.pop(0)) / 1000)
    else:
        sys.exit("unknown op " + op)
