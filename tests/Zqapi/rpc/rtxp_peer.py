#!/usr/bin/env python3
"""The device's end of an RTXP packet channel, written from the packet layout alone.

    rtxp_peer.py decode --host H --port-file F --count N --out OUT
        binds H, writes its port to F, decodes N datagrams (or until 10 s pass) into OUT, one text
        line each (see line()).
    rtxp_peer.py stream --host H --port-file F --peer-file P --ts FILE --out OUT [--first SEQ]
            [--drop I,J] [--swap K] [--lose L]
        streams the file's whole 1024-byte blocks to the host's address and port in P as data
        packets with the extended header (device time 54,000 ticks per block), numbered from
        SEQ; blocks I, J are held back until the host asks for them (answered with flag 0x110),
        block K goes after block K+1, block L never goes. Then it answers requests for 0.6 s more
        and writes one line per datagram the host sent into OUT: "K" a keep-alive, "R seq" a
        resend request, "A seq" a request answered, "X size flags" anything else.
    rtxp_peer.py send --host H --port-file F --peer-file P --out OUT
        binds H, writes its port to F, waits for the host's address and port in P ("A.B.C.D PORT"), then sends the datagrams of
        the table below to it and writes its own decoding of each into OUT.
"""

import argparse
import os
import socket
import struct
import sys
import threading
import time
import zlib


def decode(d):
    """The fields of a datagram; "deliver" is false for one that is malformed."""
    out = {"size": len(d), "deliver": False}
    if len(d) < 8:
        return out
    flags = d[0] | ((d[1] & 1) << 8)
    length = ((d[2] & 0x07) << 8) | d[3]
    out.update(flags=flags, length=length, seq=(d[4] << 8) | d[5])
    header = 8
    if flags & 0x80:
        if len(d) < 28:
            return out
        time_, load = struct.unpack(">II", d[8:16])
        status, error = struct.unpack("<HH", d[16:20])
        rate, counter = struct.unpack(">II", d[20:28])
        out.update(time=time_, load=load, status=status, error=error, rate=rate, counter=counter)
        header = 28
    payload = d[header:]
    if flags & 0x10:
        out["crc32"] = zlib.crc32(payload)
    out["deliver"] = length == len(payload)
    return out


def line(f):
    """One decoded datagram as a text line: deliver flags length seq time load status error rate
    counter crc32 (0 for what the datagram does not carry, crc32 -1 without a payload)."""
    keys = ["flags", "length", "seq", "time", "load", "status", "error", "rate", "counter"]
    return " ".join([str(int(f["deliver"]))] + [str(f.get(k, 0)) for k in keys] + [str(f.get("crc32", -1))])


def ext(time_, load, status, error, rate, counter):
    return struct.pack(">II", time_, load) + struct.pack("<HH", status, error) + struct.pack(">II", rate, counter)


def cases():
    data = bytes((i * 7) & 0xFF for i in range(1024))
    out = [bytes(range(n)) for n in range(1, 8)]                      # too short
    out.append(bytes([0x80, 0, 0, 0, 0, 1, 0, 0]) + bytes(12))        # extended, 20 bytes
    out.append(bytes([0x40, 0, 0, 0, 0, 0, 0, 0]))                    # keep-alive
    out.append(bytes([0x40, 0, 0, 0, 0, 0, 0, 0, 0]))                 # keep-alive and a byte
    out.append(bytes([0x10, 0, 0x04, 0x00, 0, 7, 0, 0]) + data[:1000])  # length says 1024
    out.append(bytes([0x10, 0, 0x03, 0xE8, 0, 8, 0, 0]) + data)       # length says 1000
    out.append(bytes([0x10, 0xFF, 0x04, 0x00, 0x12, 0x34, 0, 0]) + data)  # byte 1 0xFF
    out.append(bytes([0x10, 0x01, 0xFC, 0x00, 0xFF, 0xFF, 0xAA, 0xBB]) + data)  # byte 2 0xFC
    out.append(bytes([0xC0, 0, 0, 0, 0, 0, 0, 0]) + ext(0x01020304, 5, 0x0200, 0, 38000000, 9))
    out.append(bytes([0x90, 0, 0x04, 0x00, 0, 9, 0, 0]) + ext(54000, 0, 0x003C, 1, 0x7FFFFFFF, 0xFFFFFFFF) + data)
    out.append(bytes([0x20, 0, 0, 0, 0x12, 0x34, 0, 0]))              # resend request
    out.append(bytes([0x40, 0, 0, 0, 0xBE, 0xEF, 0, 0]))              # the last one
    return out


def data_packet(seq, index, payload, flags=0x90):
    header = bytes([flags & 0xFF, flags >> 8, 0x04, 0x00, seq >> 8, seq & 0xFF, 0, 0])
    return header + ext(index * 54000, 0, 0x003C, 0, 38000000, index) + payload


def stream(s, a):
    host, port = wait_peer(a.peer_file)
    with open(a.ts, "rb") as f:
        data = f.read()
    blocks = [data[i:i + 1024] for i in range(0, len(data) - 1023, 1024)]
    drop = {int(x) for x in a.drop.split(",") if x} if a.drop else set()
    lose = {int(x) for x in a.lose.split(",") if x} if a.lose else set()
    order = list(range(len(blocks)))
    if a.swap is not None:
        k = a.swap
        order[k], order[k + 1] = order[k + 1], order[k]
    seq_of = lambda i: (a.first + i) & 0xFFFF
    index_of = {seq_of(i): i for i in range(len(blocks))}
    log = []
    lock = threading.Lock()
    done = threading.Event()

    def answer():
        s.settimeout(0.05)
        while not done.is_set():
            try:
                d = s.recv(2048)
            except socket.timeout:
                continue
            f = decode(d)
            with lock:
                if f.get("flags") == 0x40 and len(d) == 8:
                    log.append("K")
                elif f.get("flags") == 0x20 and len(d) == 8:
                    log.append("R %d" % f["seq"])
                    i = index_of.get(f["seq"])
                    if i is not None and i not in lose:
                        s.sendto(data_packet(f["seq"], i, blocks[i], 0x190), (host, port))
                        log.append("A %d" % f["seq"])
                else:
                    log.append("X %d %s" % (len(d), f.get("flags")))

    t = threading.Thread(target=answer)
    t.start()
    for n, i in enumerate(order):
        if i not in drop and i not in lose:
            with lock:
                s.sendto(data_packet(seq_of(i), i, blocks[i]), (host, port))
        if n % 4 == 3:
            time.sleep(0.001)
    time.sleep(0.6)
    done.set()
    t.join()
    return log


def wait_peer(path):
    deadline = time.time() + 10
    while not os.path.exists(path) and time.time() < deadline:
        time.sleep(0.01)
    with open(path) as f:
        host, port = f.read().split()
    return host, int(port)


def bind(host, port_file):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
    s.bind((host, 0))
    with open(port_file + ".tmp", "w") as f:
        f.write(str(s.getsockname()[1]))
    os.rename(port_file + ".tmp", port_file)
    return s


def main():
    p = argparse.ArgumentParser()
    p.add_argument("mode", choices=["decode", "send", "stream"])
    p.add_argument("--ts")
    p.add_argument("--first", type=int, default=1)
    p.add_argument("--drop")
    p.add_argument("--swap", type=int)
    p.add_argument("--lose")
    p.add_argument("--host", required=True)
    p.add_argument("--port-file", required=True)
    p.add_argument("--peer-file")
    p.add_argument("--count", type=int, default=0)
    p.add_argument("--out", required=True)
    a = p.parse_args()
    s = bind(a.host, a.port_file)
    with open(a.out + ".tmp", "w") as out:
        if a.mode == "decode":
            s.settimeout(10)
            for _ in range(a.count):
                try:
                    d = s.recv(2048)
                except socket.timeout:
                    break
                out.write(line(decode(d)) + "\n")
        elif a.mode == "stream":
            for entry in stream(s, a):
                out.write(entry + "\n")
        else:
            host, port = wait_peer(a.peer_file)
            for d in cases():
                s.sendto(d, (host, port))
                out.write(line(decode(d)) + "\n")
                time.sleep(0.002)
    os.rename(a.out + ".tmp", a.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
