#!/usr/bin/env python3
"""Builds a T2-MI stream (ETSI TS 102 773) of two PLPs of known transport streams, following the
mode adaptation of ETSI EN 302 755:
  PLP 0: normal mode (each packet's sync byte replaced by the CRC-8 of the previous packet),
         null-packet deletion;
  PLP 1: high-efficiency mode (sync bytes removed, ISSY in the baseband header), null-packet
         deletion.
Baseband frames of varying data-field lengths, so that packets run across frames; L1-current and
timestamp packets; T2-MI packets split across TS packets (PUSI and pointer field), a TS packet
without payload; one baseband-frame packet of PLP 0 with a bad CRC.

    t2mi_builder.py OUTDIR
writes OUTDIR/t2mi.ts (PID 0x40), OUTDIR/plp0.ts and OUTDIR/plp1.ts (what a receiver must give:
the PLP's stream less the packets that had a byte in the bad frame) and OUTDIR/l1.txt (the
L1-current fields written: the L1-pre fields in signalling order, then the configurable L1-post
header, the RF list and one line per PLP).

    t2mi_builder.py --wrap IN.ts OUT.ts INNER.ts
carries the transport stream IN as PLP 0 of a T2-MI stream on PID 0x40 (high-efficiency mode,
null-packet deletion, baseband frames of varying lengths): the first frame starts with a packet
and the last ends with one, so that OUT played in a loop gives IN's packets pass after pass;
INNER.ts is what a receiver must give (IN less the nulls after its last other packet).
"""
import os
import random
import sys

from t2mi_rate_builder import crc32_mpeg as crc32_fast  # a byte at a time, for megabytes
from t2mi_reference import crc32_mpeg, crc8

PID = 0x40
NULL = bytes([0x47, 0x1F, 0xFF, 0x10]) + b"\xff" * 184


def source_stream(rng, pid, count):
    """count packets of a PID with runs of null packets between them (what the PLP carries)."""
    out = []
    cc = 0
    for i in range(count):
        if rng.random() < 0.3:
            out += [NULL] * rng.randint(1, 6)
        afc = 1
        body = bytes(rng.getrandbits(8) for _ in range(184))
        pusi = 0x40 if i % 17 == 0 else 0
        out.append(bytes([0x47, pusi | (pid >> 8), pid & 0xFF, (afc << 4) | cc]) + body)
        cc = (cc + 1) & 0xF
    return out


def units(packets, hem, issy):
    """Mode adaptation: (unit bytes, packets the unit stands for) per useful packet."""
    res = []
    prev = None
    dnp = 0
    held = []
    for p in packets:
        if p == NULL:
            dnp += 1
            held.append(p)
            continue
        if hem:
            u = bytearray(p[1:])
        else:
            u = bytearray([crc8(prev[1:]) if prev is not None else 0]) + p[1:]
        if issy and not hem:
            u += bytes([0x12, 0x34])  # a short ISSY field
        u.append(dnp)
        res.append((bytes(u), held + [p]))
        prev = p
        dnp = 0
        held = []
    return res


def bb_frames(rng, unit_list, matype1, plp, hem, dfls):
    """Cuts the unit stream into baseband frames: (frame bytes, byte range of the stream)."""
    stream = b"".join(u for u, _ in unit_list)
    starts = []
    at = 0
    for u, _ in unit_list:
        starts.append(at)
        at += len(u)
    frames = []
    pos = 0
    i = 0
    while pos < len(stream):
        dfl_bytes = min(dfls[i % len(dfls)], len(stream) - pos)
        i += 1
        first = next((s for s in starts if pos <= s < pos + dfl_bytes), None)
        syncd = 0xFFFF if first is None else (first - pos) * 8
        h = bytearray(10)
        h[0] = matype1
        h[1] = plp
        if hem:
            h[2], h[3] = 0x00, 0x55  # ISSY (two most significant bytes)
        else:
            h[2], h[3] = (188 * 8) >> 8, (188 * 8) & 0xFF
        h[4], h[5] = (dfl_bytes * 8) >> 8, (dfl_bytes * 8) & 0xFF
        h[6] = 0x47 if not hem else 0x66  # SYNC, or the ISSY low byte in HEM
        h[7], h[8] = syncd >> 8, syncd & 0xFF
        h[9] = crc8(h[:9]) ^ (1 if hem else 0)
        frames.append((bytes(h) + stream[pos:pos + dfl_bytes], (pos, pos + dfl_bytes)))
        pos += dfl_bytes
    return frames, starts


def t2mi_packet(ptype, count, payload_bits, payload, corrupt=False):
    h = bytes([ptype, count & 0xFF, 0x00, 0x00, payload_bits >> 8, payload_bits & 0xFF])
    body = h + payload
    crc = crc32_fast(body)
    if corrupt:
        b = bytearray(body)
        b[len(b) // 2] ^= 0x5A
        body = bytes(b)
    return body + crc.to_bytes(4, "big")


class Bits:
    def __init__(self):
        self.v = 0
        self.n = 0

    def put(self, value, bits):
        self.v = (self.v << bits) | (value & ((1 << bits) - 1))
        self.n += bits

    def bytes(self):
        pad = (-self.n) % 8
        return (self.v << pad).to_bytes((self.n + pad) // 8, "big")


PRE_BITS = [8, 1, 3, 4, 1, 3, 4, 4, 2, 2, 18, 18, 4, 8, 16, 16, 16, 8, 12, 3, 1, 3, 3, 4, 1, 1, 4]
PLP_BITS = [8, 3, 5, 1, 3, 8, 8, 3, 3, 1, 2, 10, 8, 8, 1, 1, 1, 11, 2, 1, 1]


def l1_current():
    # TYPE, BWT_EXT, S1, S2, L1_REPETITION, GUARD, PAPR, L1_MOD, L1_COD, L1_FEC, L1_POST_SIZE,
    # L1_POST_INFO_SIZE, PILOT_PATTERN, TX_ID_AVAILABILITY, CELL_ID, NETWORK_ID, T2_SYSTEM_ID,
    # NUM_T2_FRAMES, NUM_DATA_SYMBOLS, REGEN, L1_POST_EXTENSION, NUM_RF, CURRENT_RF_IDX,
    # T2_VERSION, L1_POST_SCRAMBLED, T2_BASE_LITE, RESERVED
    pre = [0, 1, 0, 2, 0, 4, 0, 2, 0, 0, 12345, 6789, 6, 0, 0x1234, 0x3085, 0x8001, 2, 59, 0, 0, 1, 0, 2, 0, 0, 0]
    plps = [
        [0, 1, 0, 0, 0, 0, 0, 2, 3, 1, 1, 120, 1, 3, 0, 0, 0, 0, 0, 0, 0],
        [1, 1, 0, 0, 0, 0, 0, 4, 2, 1, 1, 40, 1, 1, 0, 0, 0, 0, 1, 0, 0],
    ]
    b = Bits()
    for v, n in zip(pre, PRE_BITS):
        b.put(v, n)
    pre_bytes = b.bytes()
    assert len(pre_bytes) == 21
    c = Bits()
    c.put(1, 15)          # SUB_SLICES_PER_FRAME
    c.put(len(plps), 8)   # NUM_PLP
    c.put(0, 4)           # NUM_AUX
    c.put(0, 8)           # AUX_CONFIG_RFU
    c.put(0, 3)           # RF_IDX
    c.put(474000000, 32)  # FREQUENCY
    for p in plps:
        for v, n in zip(p, PLP_BITS):
            c.put(v, n)
    c.put(0, 32)          # RESERVED_2
    conf_bits = c.n
    conf = c.bytes()
    payload = bytes([0, 0]) + pre_bytes + conf_bits.to_bytes(2, "big") + conf
    payload += (0).to_bytes(2, "big")  # L1DYN_CURR_LEN (none given)
    payload += (0).to_bytes(2, "big")  # L1EXT_LEN
    text = " ".join(str(v) for v in pre[:26]) + "\n"
    text += "1 %d 0\n" % len(plps)
    text += "0 474000000\n"
    for p in plps:
        text += " ".join(str(v) for v in p) + "\n"
    return payload, text


def carry(packets):
    """Carries T2-MI packets in TS packets of PID: a pointer field wherever a packet starts."""
    data = b"".join(packets)
    starts = set()
    at = 0
    for p in packets:
        starts.add(at)
        at += len(p)
    ts = bytearray()
    cc = 0
    pos = 0
    k = 0
    while pos < len(data):
        k += 1
        if k == 5:
            ts += bytes([0x47, PID >> 8, PID & 0xFF, 0x20 | cc, 183, 0x00]) + b"\xff" * 182  # no payload
        first = next((s for s in range(pos, min(pos + 184, len(data))) if s in starts), None)
        if first == pos + 183:
            # A packet starts at the last byte: this one takes 183 bytes behind an empty
            # adaptation field, the next begins with the pointer.
            ts += bytes([0x47, PID >> 8, PID & 0xFF, 0x30 | cc, 0]) + data[pos:pos + 183]
            pos += 183
            cc = (cc + 1) & 0xF
            continue
        if first is not None:
            ptr = first - pos
            body = bytes([ptr]) + data[pos:pos + 183]
            pos += 183
            hdr = bytes([0x47, 0x40 | (PID >> 8), PID & 0xFF, 0x10 | cc])
        else:
            body = data[pos:pos + 184]
            pos += 184
            hdr = bytes([0x47, PID >> 8, PID & 0xFF, 0x10 | cc])
        body += b"\xff" * (184 - len(body))
        ts += hdr + body
        cc = (cc + 1) & 0xF
        if k % 7 == 0:
            ts += NULL  # other traffic beside the T2-MI PID
    return bytes(ts)


def main(outdir):
    rng = random.Random(0x7201)
    src0 = source_stream(rng, 0x100, 400)
    src1 = source_stream(rng, 0x101, 300)
    u0 = units(src0, hem=False, issy=False)
    u1 = units(src1, hem=True, issy=False)
    # MATYPE-1: TS (11), multiple input streams, CCM, ISSYI, NPD.
    f0, s0 = bb_frames(rng, u0, 0b11_0_1_0_1_00, 0, False, [2000, 3333, 1777, 4096])
    f1, s1 = bb_frames(rng, u1, 0b11_0_1_1_1_00, 1, True, [2500, 1999, 3100])
    bad = len(f0) // 2

    l1_payload, l1_text = l1_current()
    packets = []
    count = 0
    n = max(len(f0), len(f1))
    for i in range(n):
        if i % 8 == 0:
            packets.append(t2mi_packet(0x10, count, len(l1_payload) * 8, l1_payload))
            count += 1
            packets.append(t2mi_packet(0x20, count, 88, bytes([0x02]) + bytes(range(10))))
            count += 1
        for frames, plp in ((f0, 0), (f1, 1)):
            if i < len(frames):
                frame = frames[i][0]
                payload = bytes([i & 0xFF, plp, 0x80 if i % 8 == 0 else 0]) + frame
                packets.append(t2mi_packet(0x00, count, len(payload) * 8, payload, corrupt=(plp == 0 and i == bad)))
                count += 1

    open(os.path.join(outdir, "t2mi.ts"), "wb").write(carry(packets))

    # The packets a receiver gives: every unit with no byte in the bad frame.
    lost = f0[bad][1]
    # After the bad frame the next frame's first packet start must not fall where the packet cut
    # by the loss would have ended, or a receiver could not tell that bytes are missing.
    cut = next(((st, len(u)) for (u, _), st in zip(u0, s0) if st < lost[0] < st + len(u)), None)
    nxt = f0[bad + 1][1]
    first_after = next((st for st in s0 if nxt[0] <= st < nxt[1]), None)
    if cut is not None and first_after is not None:
        assert first_after - nxt[0] != cut[0] + cut[1] - lost[0]
    keep0 = []
    for (u, pk), st in zip(u0, s0):
        if st + len(u) <= lost[0] or st >= lost[1]:
            keep0 += pk
    keep1 = [p for _, pk in u1 for p in pk]
    open(os.path.join(outdir, "plp0.ts"), "wb").write(b"".join(keep0))
    open(os.path.join(outdir, "plp1.ts"), "wb").write(b"".join(keep1))
    open(os.path.join(outdir, "l1.txt"), "w").write(l1_text)
    # The source streams end with nulls that no unit carries: they are not expected either.


def wrap(inpath, outpath, innerpath):
    ts = open(inpath, "rb").read()
    packets = [ts[at:at + 188] for at in range(0, len(ts) - 187, 188)]
    u = units(packets, hem=True, issy=False)
    # MATYPE-1: TS (11), single input stream, CCM, no ISSY, NPD. bb_frames looks for the unit
    # starts of each frame among all of them: the starts go in slices, so that the look stays
    # short however long the stream is.
    frames = []
    stream_at = 0
    slice_units = 64
    dfls = [7001, 5123, 6400, 3999]
    for first in range(0, len(u), slice_units):
        part = u[first:first + slice_units]
        # Each slice ends with a whole unit; frames of a slice never reach into the next.
        f, _ = bb_frames(None, part, 0b11_1_1_0_1_00, 0, True, dfls)
        frames += [fr for fr, _ in f]
        stream_at += sum(len(x) for x, _ in part)
    out = []
    for i, frame in enumerate(frames):
        payload = bytes([i & 0xFF, 0, 0x80 if i % 8 == 0 else 0]) + frame
        out.append(t2mi_packet(0x00, i, len(payload) * 8, payload))
    open(outpath, "wb").write(carry(out))
    open(innerpath, "wb").write(b"".join(p for _, pk in u for p in pk))


if __name__ == "__main__":
    if sys.argv[1] == "--wrap":
        wrap(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        main(sys.argv[1])
