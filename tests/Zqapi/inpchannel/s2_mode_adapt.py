#!/usr/bin/env python3
"""DVB-S2 mode adaptation of transport streams (EN 302 307-1, 5.1), framed as a second-generation
demodulator delivers its baseband frames.

Each input stream's packets become user packets (UP): the sync byte is taken off; with ISSY two
bytes of input-stream synchronisation follow the packet; with null-packet deletion (NPD) null
packets (PID 0x1FFF) are dropped and the count of those dropped before a packet (DNP) ends it. The
UPs are concatenated; each UP's sync position carries the CRC-8 (polynomial 0xD5) of the UP
before it, computed over that UP's bytes after its sync position. Data fields of DFL bits are cut
from this stream; SYNCD is the distance in bits to the first UP starting in the field (0xFFFF:
none). The BBHEADER: MATYPE-1 (TS/GS 11, SIS/MIS, CCM/ACM, ISSYI, NPD, roll-off), MATYPE-2 (ISI),
UPL and DFL in bits, SYNC 0x47, SYNCD, CRC-8 of the first nine bytes (normal mode).

Frame as delivered: time of day (seconds, nanoseconds; 32-bit little-endian), 0xB8, the PLS byte
(PLS code MODCOD << 2 | short << 1 | pilots, rotated left by one bit), 0x00, a frame counter,
the BBHEADER, the data field, zero padding to Kbch / 8 bytes from the BBHEADER on.

A generic stream of GSE packets (TS 102 606; flag g, its file the "GSEP" records gse_ps.py
writes) is carried in generic continuous mode (TS/GS 01, UPL 0, SYNC 0, SYNCD 0): each data field
holds whole GSE packets, as many as fit.

With --bare the frames are written as a modulator takes them: each frame Kbch / 8 bytes (BBHEADER,
data field, zero padding), a dummy frame as Kbch / 8 zero bytes, nothing before or between them.

usage: s2_mode_adapt.py [--bare] OUT_FRAMES OUT_EXPECTED STREAM... where each STREAM is
  TS:ISI:FLAGS with FLAGS a string of: n (NPD), i (ISSY), m (multiple streams), b (one UP's CRC-8
  damaged), g (a GSE stream). OUT_EXPECTED receives what taking back the first stream must give:
  its packets, the deleted nulls restored, less the damaged packet and the last UP (whose CRC-8
  never comes); for a GSE stream its "GSEP" records.
"""
import random
import struct
import sys

KBCH = 32208  # MODCOD 4 (QPSK 1/2), normal frame
MODCOD = 4


def _crc8_table():
    table = []
    for i in range(256):
        c = i
        for _ in range(8):
            c = ((c << 1) ^ 0xD5) & 0xFF if c & 0x80 else (c << 1) & 0xFF
        table.append(c)
    return table


CRC8 = _crc8_table()


def crc8(data):
    crc = 0
    for b in data:
        crc = CRC8[crc ^ b]
    return crc


NULL = bytes([0x47, 0x1F, 0xFF, 0x10]) + bytes(184)


def user_packets(ts, npd, issy):
    """The UPs (sync position still holding 0x47) and the packets each stands for when taken back."""
    ups, stands = [], []
    dropped = 0
    for k in range(len(ts) // 188):
        p = ts[188 * k:188 * (k + 1)]
        pid = ((p[1] & 0x1F) << 8) | p[2]
        if npd and pid == 0x1FFF and dropped < 255:
            dropped += 1
            continue
        up = bytearray(p)
        if issy:
            up += struct.pack('>H', (k * 77) & 0x7FFF)  # short ISSY
        restored = [NULL] * dropped if npd else []
        if npd:
            up.append(dropped)
            dropped = 0
        ups.append(up)
        stands.append(restored + [bytes(p)])
    return ups, stands


def up_stream(ups, bad_index):
    out = bytearray()
    prev = None
    for i, up in enumerate(ups):
        up = bytearray(up)
        up[0] = crc8(prev[1:]) if prev is not None else 0x00
        if i - 1 == bad_index:
            up[0] ^= 0x5A
        out += up
        prev = bytes(ups[i])
    return bytes(out)


def main():
    args = sys.argv[1:]
    bare = args[:1] == ['--bare']
    if bare:
        args = args[1:]
    out_path, expected_path = args[:2]
    rng = random.Random(302307)
    streams = []
    for arg in args[2:]:
        path, isi, flags = arg.rsplit(':', 2)
        ts = open(path, 'rb').read()
        npd, issy, multi = 'n' in flags, 'i' in flags, 'm' in flags
        if 'g' in flags:
            packets, at = [], 0
            while at + 16 <= len(ts):
                n = struct.unpack('<I', ts[at + 4:at + 8])[0]
                packets.append(ts[at + 16:at + 16 + n])
                at += 16 + n
            streams.append(dict(isi=int(isi), multi=multi, gse=packets, records=ts, pos=0, data=packets))
            continue
        ups, stands = user_packets(ts, npd, issy)
        bad = len(ups) // 3 if 'b' in flags else -1
        data = up_stream(ups, bad)
        upl = len(ups[0])
        starts = [i * upl for i in range(len(ups))]
        streams.append(dict(isi=int(isi), npd=npd, issy=issy, multi=multi, data=data, upl=upl, pos=0,
                            starts=starts, stands=stands, bad=bad))
    frames = bytearray()
    counter = 0
    t = 1700000000 * 10 ** 9
    pls_code = MODCOD << 2
    pls = ((pls_code << 1) | (pls_code >> 7)) & 0xFF
    k_bytes = KBCH // 8
    turn = 0
    while any(s['pos'] < len(s['data']) for s in streams):
        s = streams[turn % len(streams)]
        turn += 1
        if s['pos'] >= len(s['data']):
            continue
        if turn % 11 == 5:
            # A dummy frame: an all-zero BBHEADER and no data field.
            if bare:
                frames += bytes(k_bytes)
            else:
                frames += struct.pack('<II', t // 10 ** 9, t % 10 ** 9) + bytes([0xB8, pls, 0, counter & 0xFF]) + bytes(10)
            counter += 1
            t += 1000000
        max_bytes = (KBCH - 80) // 8
        n = max_bytes if turn % 4 else rng.randrange(200, max_bytes)
        if 'gse' in s:
            # Whole GSE packets, as many as fit.
            field = b''
            while s['pos'] < len(s['gse']) and len(field) + len(s['gse'][s['pos']]) <= n:
                field += s['gse'][s['pos']]
                s['pos'] += 1
            if not field:
                field = s['gse'][s['pos']]
                s['pos'] += 1
            matype1 = 0x40 | (0x00 if s['multi'] else 0x20) | 0x10
            head = struct.pack('>BBHHBH', matype1, s['isi'] if s['multi'] else 0, 0, len(field) * 8, 0, 0)
            head += bytes([crc8(head)])
            frame = bytes([0xB8, pls, 0, counter & 0xFF]) + head + field
            frame += bytes(4 + k_bytes - len(frame))
            frames += frame[4:] if bare else struct.pack('<II', t // 10 ** 9, t % 10 ** 9) + frame
            counter += 1
            t += 1000000
            continue
        field = s['data'][s['pos']:s['pos'] + n]
        begin, end = s['pos'], s['pos'] + len(field)
        first = next((x for x in s['starts'] if begin <= x < end), None)
        syncd = 0xFFFF if first is None else (first - begin) * 8
        matype1 = 0xC0 | (0x00 if s['multi'] else 0x20) | 0x10 | (0x08 if s['issy'] else 0) | (0x04 if s['npd'] else 0)
        head = struct.pack('>BBHHBH', matype1, s['isi'] if s['multi'] else 0, s['upl'] * 8, len(field) * 8, 0x47, syncd)
        head += bytes([crc8(head)])
        frame = bytes([0xB8, pls, 0, counter & 0xFF]) + head + field
        frame += bytes(4 + k_bytes - len(frame))
        frames += frame[4:] if bare else struct.pack('<II', t // 10 ** 9, t % 10 ** 9) + frame
        counter += 1
        t += 1000000
        s['pos'] = end
    open(out_path, 'wb').write(frames)
    first = streams[0]
    if 'gse' in first:
        open(expected_path, 'wb').write(first['records'])
        return
    with open(expected_path, 'wb') as f:
        for i, packets in enumerate(first['stands'][:-1]):
            if i == first['bad']:
                continue
            for p in packets:
                f.write(p)


if __name__ == '__main__':
    main()
