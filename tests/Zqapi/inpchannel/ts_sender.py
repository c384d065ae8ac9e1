#!/usr/bin/env python3
"""Sends transport-stream datagrams to 127.0.0.1, written from the RTP and UDP forms of a stream:
ts_sender.py PORT [--source ADDR] [--dest ADDR] [--rate BITS_PER_S] OP ...
(to 127.0.0.1 unless --dest names another address; to a group through the interface of --source;
--ready PATH: write PATH once started; --listeners N: then wait, at most 10 s, until N UDP
sockets are bound to PORT; --log PATH: at the end, one line "NANOSECONDS BYTES" per paced
datagram, the monotonic clock's time just before it was handed to the system and the stream bytes
it carried)
  file PATH PER rtp|udp   the file's packets, PER to a datagram (RTP: payload type 33, sequence
                          from 0), paced at the rate counted in packet bytes (0: no pacing)
  rtp SEQ PATH FIRST PER  one RTP datagram of sequence SEQ with packets FIRST .. FIRST+PER-1
  junk N                  N bytes that are no transport stream
  badcsrc                 an RTP header that counts 15 CSRCs in a 52-byte datagram
  badext PATH             an RTP header whose extension runs past the datagram, 7 packets
  oversize PATH           RTP with 15 CSRCs and a 92-byte extension before 8 packets: 1672 bytes
  seqs PATH PER LIST       RTP datagrams of PER packets in the order of LIST (comma-separated
                          sequence numbers; datagram k carries packets k*PER ..), paced
  pair PATH PER A B       the file's RTP datagrams on two paths in turn: datagram k to this
                          sender's destination when k is in list A, then to the second path
                          (--source2, --dest2, --port2) when k is in list B; "all" lists all
  rate BITS_PER_S         the pace from here on (counted afresh from now)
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
source2 = destination2 = None
port2 = 0
log_path = None
while args and args[0].startswith("--"):
    opt = args.pop(0)
    if opt == "--source2":
        source2 = args.pop(0)
    elif opt == "--dest2":
        destination2 = args.pop(0)
    elif opt == "--port2":
        port2 = int(args.pop(0))
    elif opt == "--source":
        source = args.pop(0)
    elif opt == "--dest":
        destination = args.pop(0)
    elif opt == "--ready":
        open(args.pop(0), "w").close()
    elif opt == "--listeners":
        wanted = int(args.pop(0))
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            with open("/proc/net/udp") as table:
                bound = sum(1 for line in table.readlines()[1:]
                            if int(line.split()[1].split(":")[1], 16) == port)
            if bound >= wanted:
                break
            time.sleep(0.02)
    elif opt == "--rate":
        rate = int(args.pop(0))
    elif opt == "--log":
        log_path = args.pop(0)

s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind((source, 0))
s.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 1 << 20)
dest = (destination, port)
if 224 <= int(destination.split(".")[0]) <= 239:
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(source))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 0)


def path_socket(src, dst):
    t = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    t.bind((src, 0))
    t.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 1 << 20)
    if 224 <= int(dst.split(".")[0]) <= 239:
        t.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(src))
        t.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 0)
    return t


def seq_list(text, count):
    return set(range(count)) if text == "all" else {int(x) for x in text.split(",") if x}


def packets(path):
    data = open(path, "rb").read()
    size = 188 if data[0] == 0x47 and len(data) > 188 and data[188] == 0x47 else 204
    return [data[i:i + size] for i in range(0, len(data) - size + 1, size)]


def rtp_header(seq, csrc=0, ext=False, timestamp=0):
    first = 0x80 | (0x10 if ext else 0) | csrc
    return struct.pack(">BBHII", first, 33, seq & 0xFFFF, timestamp, 0x51564951)


start = time.monotonic()
sent_bytes = 0
sent_log = []


def pace(nbytes, began):
    """After a datagram of NBYTES stream bytes whose sending began at BEGAN (monotonic_ns)."""
    global sent_bytes
    sent_bytes += nbytes
    if log_path is not None:
        sent_log.append((began, nbytes))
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
            began = time.monotonic_ns()
            s.sendto(body, dest)
            pace(len(b"".join(p[i:i + per])), began)
            if rate == 0 and seq % 64 == 0:
                time.sleep(0.002)
    elif op == "rtp":
        seq, path, first, per = int(args.pop(0)), args.pop(0), int(args.pop(0)), int(args.pop(0))
        p = packets(path)
        s.sendto(rtp_header(seq) + b"".join(p[first:first + per]), dest)
    elif op == "seqs":
        path, per, order = args.pop(0), int(args.pop(0)), [int(x) for x in args.pop(0).split(",")]
        p = packets(path)
        for seq in order:
            body = b"".join(p[seq * per:(seq + 1) * per])
            began = time.monotonic_ns()
            s.sendto(rtp_header(seq, timestamp=seq * 900) + body, dest)
            pace(len(body), began)
    elif op == "pair":
        path, per = args.pop(0), int(args.pop(0))
        p = packets(path)
        count = (len(p) + per - 1) // per
        first, second = seq_list(args.pop(0), count), seq_list(args.pop(0), count)
        s2 = path_socket(source2, destination2)
        for seq in range(count):
            body = rtp_header(seq, timestamp=seq * 900) + b"".join(p[seq * per:(seq + 1) * per])
            began = time.monotonic_ns()
            if seq in first:
                s.sendto(body, dest)
            if seq in second:
                s2.sendto(body, (destination2, port2))
            pace(len(body) - 12, began)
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
    elif op == "rate":
        rate = int(args.pop(0))
        start = time.monotonic()
        sent_bytes = 0
    elif op == "sleep":
        time.sleep(int(args.pop(0)) / 1000)
    else:
        sys.exit("unknown op " + op)

if log_path is not None:
    with open(log_path, "w") as out:
        out.writelines("%d %d\n" % entry for entry in sent_log)
