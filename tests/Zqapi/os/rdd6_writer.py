#!/usr/bin/env python3
"""SDI audio metadata as a driver hands it over, written from the public descriptions alone:
SMPTE RDD 6 frames (a sync pair 0xCF 0xFC or 0x3F 0xF3, seven more header bytes, segments of an
ID, a length byte (0 for 256), the payload and a checksum byte that makes length, payload and
checksum add up to 0 modulo 256, an ID 0 to end), carried in the user data of SMPTE ST 2020
ancillary packets (DID 0x45, SDID 1 to 9 for the channel pair), whose 10-bit words (8-bit values
with even parity in bit 8 and its complement in bit 9) are packed three to a little-endian 32-bit
word, a packet's flag 000 3FF 3FF forming the word 0x3FFFFC00.

  rdd6_writer.py BUFFER
      writes the 4,096-byte buffer and prints the records a reader must make of it, one a line,
      in the order of their SDID: "fc=N" and the groups present ("de1 ...", "de2 ...", "dd ...",
      "dds ...") with their fields in the order of the segment tables.
  rdd6_writer.py stream FILE
      writes the bytes of one stream (every segment kind, a wrong checksum, a length byte of 0)
      and prints the record a reader must make of it.
  rdd6_writer.py describe-json < JSON
      prints the "metadata" records of qv-zqapi avstatus's output in the same form.
"""
import random
import sys

rng = random.Random(2020)


class Bits:
    def __init__(self):
        self.bits = []

    def put(self, n, v):
        self.bits += [(v >> (n - 1 - i)) & 1 for i in range(n)]

    def bytes(self):
        b = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(sum(b[8 * k + i] << (7 - i) for i in range(8)) for k in range(len(b) // 8))


PROGRAMS = [2, 3, 2, 3, 4, 5, 4, 5, 6, 7, 8, 1, 2, 3, 3, 4, 5, 6, 1, 2, 3, 4, 1, 1]
DD = [("value5a", 5), ("value5b", 5), ("bsmod", 3), ("acmod", 3), ("cmixlev", 2), ("surmixlev", 2), ("dsurmod", 2),
      ("lfeon", 1), ("dialnorm", 5), ("langcode", 1), ("langcod", 8), ("audprodie", 1), ("mixlevel", 5),
      ("roomtyp", 2), ("copybit", 1), ("origbs", 1), ("xbsi1e", 1), ("dmixmod", 2), ("ltrtcmixlev", 3),
      ("ltrtsurmixlev", 3), ("lorocmixlev", 3), ("lorosurmixlev", 3), ("xbsi2e", 1), ("dsurexmod", 2),
      ("dheadphonmod", 2), ("adconvtyp", 1), (None, 9)] + [("flag%d" % i, 1) for i in range(6)] + \
     [("compre", 1), ("compr", 8), ("dynrnge", 1)] + [("dynrng%d" % i, 8) for i in range(4)]
DDS = [("value5a", 5), ("value5b", 5), ("bsmod", 3), ("acmod", 3), ("lfeon", 1), ("dialnorm", 5), ("compre", 1),
       ("compr", 8), ("dynrnge", 1)] + [("dynrng%d" % i, 8) for i in range(4)]


def segment(sid, payload, good=True, length_byte=None):
    n = len(payload)
    lb = (n % 256) if length_byte is None else length_byte
    check = (-(lb + sum(payload))) % 256
    if not good:
        check = (check + 1) % 256
    return bytes([sid, lb]) + bytes(payload) + bytes([check])


def seg1(record, config):
    b = Bits()
    code4, v12 = rng.randrange(16), rng.randrange(4096)
    vals = [rng.randrange(256) for _ in range(8)]
    b.put(6, config), b.put(4, code4), b.put(12, v12)
    for v in vals:
        b.put(8, v)
    pv = []
    for _ in range(PROGRAMS[config] if config <= 23 else 0):
        v = rng.randrange(256)
        pv.append(v)
        b.put(8, v), b.put(2, 3)
    if record is not None:
        old = record.get("de1")
        record["de1"] = [config, code4, v12] + vals + ["pv"] + (old[12:] if old else []) + pv
    return b.bytes()


def seg2(record):
    b = Bits()
    v = [rng.randrange(64), rng.randrange(16), rng.randrange(4096)]
    b.put(6, v[0]), b.put(4, v[1]), b.put(12, v[2])
    if record is not None:
        record["de2"] = v
    return b.bytes()


def fields(table, record, key):
    b = Bits()
    out = []
    for name, n in table:
        v = rng.randrange(1 << n)
        b.put(n, v)
        if name:
            out.append(v)
    if record is not None:
        record[key] = out
    return b.bytes()


def frame(sync, segments, third=0):
    return bytes(sync) + bytes([third]) + bytes(rng.randrange(256) for _ in range(6)) + b"".join(segments) + b"\x00"


def word10(v):
    p = bin(v).count("1") & 1
    return v | (p << 8) | ((1 - p) << 9)


def packets(sdid, data, first_byte=None):
    """ST 2020 packets of the stream's bytes; `first_byte` is put before each packet's data."""
    out = []
    chunk = 200
    for k in range(0, len(data), chunk):
        part = data[k:k + chunk]
        if first_byte is not None:
            part = bytes([first_byte]) + part
        out.append([0x000, 0x3FF, 0x3FF, word10(0x45), word10(sdid), word10(len(part))] + [word10(x) for x in part]
                   + [0x200])
    return out


def pack(words):
    words = words + [0x200] * (-len(words) % 3)
    return b"".join((words[i] | words[i + 1] << 10 | words[i + 2] << 20).to_bytes(4, "little")
                    for i in range(0, len(words), 3))


def describe(fc, r):
    parts = ["fc=%d" % fc]
    for key in ("de1", "de2", "dd", "dds"):
        if key in r:
            parts.append(key + " " + " ".join(str(v) for v in r[key]))
    return " | ".join(parts)


def stream_main(path):
    """One SDID 1 stream holding every segment kind, a wrong checksum and a length byte of 0."""
    r = {}
    f1 = frame([0xCF, 0xFC], [segment(1, seg1(r, 2)), segment(2, seg2(None), good=False),
                              segment(5, bytes(rng.randrange(256) for _ in range(256)), length_byte=0),
                              segment(3, fields(DD, r, "dd"))])
    f2 = frame([0x3F, 0xF3], [segment(2, seg2(r)), segment(6, fields(DDS, r, "dds")), segment(1, seg1(r, 11))])
    open(path, "wb").write(bytes([0x11]) + f1 + f2 + b"\x0a\x0a")
    print(describe(-1, r))
    return 0


def describe_json(text):
    """The records of qv-zqapi avstatus's "metadata" list in this writer's form."""
    import json

    def flat(values):
        out = []
        for v in values:
            out += v if isinstance(v, list) else [int(v)]
        return out

    for m in json.loads(text)["metadata"]:
        r = {}
        if "de_program" in m:
            d = m["de_program"]
            r["de1"] = [d["program_config"], d["code4"], d["value12"]] + list(bytes.fromhex(d["bytes"])) + ["pv"] + \
                list(bytes.fromhex(d["program_values"]))
        for key, name in (("de_short", "de2"), ("dd", "dd"), ("dd_short", "dds")):
            if key in m:
                r[name] = flat(m[key].values())
        print(describe(m["first_channel"], r))
    return 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "stream":
        return stream_main(sys.argv[2])
    if len(sys.argv) == 2 and sys.argv[1] == "describe-json":
        return describe_json(sys.stdin.read())
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    streams = []   # (sdid, bytes, expected record or None, first byte)
    # SDID 1: Dolby E program metadata (configuration 0: two programs) and Dolby Digital in the
    # first frame, the short forms in the second; the stream's first byte 0xCF is kept.
    r = {}
    f1 = frame([0xCF, 0xFC], [segment(1, seg1(r, 0)), segment(3, fields(DD, r, "dd"))])
    f2 = frame([0x3F, 0xF3], [segment(2, seg2(r)), segment(4, fields(DDS, r, "dds"))])
    streams.append((1, f1 + f2 + b"\x0a\x0a", r, None))
    # SDID 3: a segment with a wrong checksum is skipped and the next still parsed; a segment 3
    # of 15 bytes is not parsed; segment 1 of configuration 11 (one program) then 24 (none),
    # the second overwriting the first and appending no value; each packet's first byte 0x01
    # is dropped.
    r = {}
    f1 = frame([0xCF, 0xFC], [segment(6, fields(DDS, r, "dds")), segment(2, seg2(None), good=False),
                              segment(1, seg1(r, 11))])
    f2 = frame([0x3F, 0xF3], [segment(3, bytes(15)), segment(1, seg1(r, 24))])
    streams.append((3, bytes([0x55, 0x66]) + f1 + bytes([0x77]) + f2 + b"\x01\x0a\x0a", r, 0x01))
    # SDID 9: a segment of length byte 0 is 256 bytes long; two packets, each with a first byte
    # that is dropped.
    r = {}
    f1 = frame([0xCF, 0xFC], [segment(5, bytes(rng.randrange(256) for _ in range(256)), length_byte=0),
                              segment(4, fields(DDS, r, "dds"))])
    f2 = frame([0x3F, 0xF3], [segment(2, seg2(r))])
    streams.append((9, f1 + f2 + b"\x0a\x0a", r, 0x01))
    # SDID 5: no closing 0x0A 0x0A: no record.
    f1 = frame([0xCF, 0xFC], [segment(2, seg2(None))])
    f2 = frame([0x3F, 0xF3], [segment(2, seg2(None))])
    streams.append((5, f1 + f2 + b"\x0a", None, None))
    # SDID 6: the first frame's third byte 0x10: accepted unparsed; the second frame is looked
    # for from its first byte.
    r = {}
    f1 = frame([0xCF, 0xFC], [segment(2, seg2(None))], third=0x10)
    f2 = frame([0x3F, 0xF3], [segment(2, seg2(r))])
    streams.append((6, f1 + f2 + b"\x0a\x0a", r, None))
    # SDID 7: a frame without its end: no record.
    f1 = frame([0xCF, 0xFC], [segment(2, seg2(None))])[:-1]
    streams.append((7, f1 + b"\x0a\x0a", None, None))

    # Every packet starts a new 32-bit word. A packet without user data for SDID 4 gives nothing;
    # a packet cut short by a new flag neither.
    data = pack([0x000, 0x3FF, 0x3FF, word10(0x45), word10(4), word10(0), word10(0x55)])
    data += pack([0x000, 0x3FF, 0x3FF, word10(0x45), word10(2), word10(40), word10(1), word10(2)])
    for sdid, stream, _, first in streams:
        for p in packets(sdid, stream, first):
            data += pack(p)
    # Words outside packets are ignored.
    data = (0x12345678).to_bytes(4, "little") + data
    assert len(data) <= 4096, len(data)
    open(sys.argv[1], "wb").write(data + bytes(4096 - len(data)))
    for sdid, _, r, _ in sorted(streams, key=lambda s: s[0]):
        if r is not None:
            print(describe(-1 if sdid == 1 else 2 * sdid - 4, r))
    print("bytes %d" % len(data))
    return 0


if __name__ == "__main__":
    sys.exit(main())
