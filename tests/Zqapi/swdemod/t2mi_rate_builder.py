#!/usr/bin/env python3
"""Builds a transport stream of at least 5 MiB that carries T2-MI (ETSI TS 102 773) at a known
rate, for the T2-MI detection and its rate estimate:
  PID 0x1000: one DVB-T2 timestamp packet (type 0x20: bandwidth code, seconds since 2000 and
              sub-seconds in elementary periods T of that bandwidth) at the start of every T2
              frame, then baseband-frame packets (type 0x00);
  PID 0x1001: baseband-frame packets of a second stream, without timestamps;
  PID 0x0100: other traffic that is not T2-MI;
  null packets fill each frame up to the stream's rate.
Every T2-MI packet starts a TS packet (PUSI, pointer 0) and ends one (adaptation-field stuffing).

    t2mi_rate_builder.py OUT RATE_BPS BANDWIDTH_CODE FRAME_SECONDS FRAMES
"""
import sys
from fractions import Fraction as F


def _table():
    t = []
    for i in range(256):
        c = i << 24
        for _ in range(8):
            c = ((c << 1) ^ 0x04C11DB7) if c & 0x80000000 else (c << 1)
        t.append(c & 0xFFFFFFFF)
    return t


CRC_TABLE = _table()


def crc32_mpeg(data):
    """The CRC-32 of ISO/IEC 13818-1 (polynomial 0x04C11DB7, preset all ones, not reflected)."""
    crc = 0xFFFFFFFF
    for b in data:
        crc = ((crc << 8) & 0xFFFFFFFF) ^ CRC_TABLE[(crc >> 24) ^ b]
    return crc

FILL = [bytes((j + i) & 0xFF for i in range(2000)) for j in range(20)]
ELEMENTARY_US = {0: F(71, 131), 1: F(7, 40), 2: F(7, 48), 3: F(1, 8), 4: F(7, 64), 5: F(7, 80)}


def t2mi(ptype, count, payload):
    head = bytes([ptype, count & 0xFF, 0, 0]) + (len(payload) * 8).to_bytes(2, "big")
    body = head + payload
    return body + crc32_mpeg(body).to_bytes(4, "big")


def timestamp(bw, seconds, subseconds):
    # rfu(4) bw(4) seconds(40) subseconds(27) utco(13) = 88 bits
    v = (0 << 84) | (bw & 0xF) << 80 | (seconds & (2**40 - 1)) << 40 | (subseconds & (2**27 - 1)) << 13
    return v.to_bytes(11, "big")


class Packer:
    def __init__(self):
        self.cc = {}
        self.out = bytearray()

    def _cc(self, pid):
        c = self.cc.get(pid, 0)
        self.cc[pid] = (c + 1) & 0xF
        return c

    def t2mi(self, pid, packet):
        data = bytes([0]) + packet  # pointer field 0
        first = True
        while data:
            take = min(184, len(data))
            chunk, data = data[:take], data[take:]
            pusi = 0x40 if first else 0
            first = False
            if take == 184:
                self.out += bytes([0x47, pusi | pid >> 8, pid & 0xFF, 0x10 | self._cc(pid)]) + chunk
            else:
                stuff = 184 - take  # adaptation field of `stuff` bytes (length byte included)
                af = bytes([stuff - 1]) + (bytes([0]) + b"\xff" * (stuff - 2) if stuff >= 2 else b"")
                self.out += bytes([0x47, pusi | pid >> 8, pid & 0xFF, 0x30 | self._cc(pid)]) + af + chunk

    def other(self, pid, seed):
        body = bytes((seed * 31 + i * 7) & 0xFF for i in range(184))
        self.out += bytes([0x47, pid >> 8, pid & 0xFF, 0x10 | self._cc(pid)]) + body

    def null(self):
        self.out += bytes([0x47, 0x1F, 0xFF, 0x10]) + b"\xff" * 184


def main(out, rate, bw, frame_seconds, frames):
    rate, bw, frame, frames = int(rate), int(bw), F(frame_seconds), int(frames)
    t = ELEMENTARY_US[bw] / 10**6
    p = Packer()
    count = 0
    start_seconds = 820000000
    for k in range(frames):
        elapsed = k * frame
        whole = start_seconds + int(elapsed)
        sub = round((elapsed - int(elapsed)) / t)  # in elementary periods
        p.t2mi(0x1000, t2mi(0x20, count, timestamp(bw, whole, sub)))
        count += 1
        for j in range(20):
            p.t2mi(0x1000, t2mi(0x00, count, bytes([k & 0xFF, 0, 0]) + FILL[j]))
            count += 1
            if j % 5 == 0:
                p.t2mi(0x1001, t2mi(0x00, j, bytes([k & 0xFF, 1, 0]) + b"\x55" * 500))
                p.other(0x100, j)
        # Fill the frame to the rate: the packets due by the end of this frame.
        due = int((k + 1) * frame * rate / 8 / 188)
        assert (len(p.out)) // 188 <= due, "rate too low for the frame's content"
        while len(p.out) // 188 < due:
            p.null()
    open(out, "wb").write(p.out)


if __name__ == "__main__":
    main(*sys.argv[1:6])
