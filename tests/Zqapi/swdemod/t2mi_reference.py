#!/usr/bin/env python3
"""Reference extraction of a PLP's transport stream from a T2-MI stream, written from the public
standards: ETSI TS 102 773 (T2-MI packets carried in a transport stream) and ETSI EN 302 755
(baseband header, mode adaptation: normal mode with CRC-8, high-efficiency mode, null-packet
deletion). Kept simple and slow on purpose: it is the independent side of a comparison.

    t2mi_reference.py IN.ts PID PLP OUT.ts      write the PLP's packets
    t2mi_reference.py --positions IN.ts PID PLP OUT.txt
                                                where in IN each of those packets began: one
                                                line a packet, the end (in bytes) of the
                                                transport packet that completed the T2-MI packet
                                                carrying the first byte of its unit (a null
                                                packet put back: of the unit that tells it)
    t2mi_reference.py --info IN.ts PID          list the T2-MI packets and baseband headers
"""
import sys

TS = 188


def crc32_mpeg(data):
    crc = 0xFFFFFFFF
    for b in data:
        crc ^= b << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else (crc << 1)
            crc &= 0xFFFFFFFF
    return crc


def crc8(data):
    # EN 302 755 CRC-8: g(X) = X^8 + X^7 + X^6 + X^4 + X^2 + 1, register preset to zero.
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = ((crc << 1) ^ 0xD5) & 0xFF if crc & 0x80 else (crc << 1) & 0xFF
    return crc


def t2mi_packets(ts, pid):
    """Reassembles the T2-MI packets of a PID (payload unit start and pointer field, TS 102 773 5.1),
    each with the end of the transport packet that completed it."""
    buf = bytearray()
    synced = False
    last_cc = None
    out = []
    for at in range(0, len(ts) - TS + 1, TS):
        p = ts[at:at + TS]
        if p[0] != 0x47:
            raise SystemExit("not a packet-aligned transport stream")
        if ((p[1] & 0x1F) << 8 | p[2]) != pid:
            continue
        afc = (p[3] >> 4) & 3
        cc = p[3] & 0xF
        if not afc & 1:
            continue
        if last_cc is not None and cc == last_cc:
            continue
        if last_cc is not None and cc != (last_cc + 1) & 0xF:
            synced = False
        last_cc = cc
        pos = 4
        if afc == 3:
            pos += 1 + p[4]
        payload = p[pos:]
        if p[1] & 0x40:
            ptr = payload[0]
            if synced:
                buf += payload[1:1 + ptr]
                out += [(pk, at + TS) for pk in split(buf)]
            buf = bytearray(payload[1 + ptr:])
            synced = True
        elif synced:
            buf += payload
        else:
            continue
        out += [(pk, at + TS) for pk in split(buf)]
    return out


def split(buf):
    """Cuts whole T2-MI packets off the front of buf."""
    out = []
    while len(buf) >= 6:
        if buf[0] == 0xFF:  # stuffing up to the next payload unit start
            del buf[:]
            break
        bits = buf[4] << 8 | buf[5]
        total = 6 + (bits + 7) // 8 + 4
        if len(buf) < total:
            break
        out.append(bytes(buf[:total]))
        del buf[:total]
    return out


NULL = bytes([0x47, 0x1F, 0xFF, 0x10]) + b"\xff" * 184


def extract(ts, pid, plp):
    """The PLP's packets, each with where it was complete (see --positions)."""
    packets = []
    unit = bytearray()
    unit_start = None
    in_sync = False
    pending = None
    for pk, end in t2mi_packets(ts, pid):
        if crc32_mpeg(pk[:-4]) != int.from_bytes(pk[-4:], "big"):
            continue
        if pk[0] != 0x00:
            continue
        payload = pk[6:-4]
        if payload[1] != plp or len(payload) < 13:
            continue
        bb = payload[3:]
        mode = crc8(bb[:9]) ^ bb[9]
        if mode > 1:
            continue
        matype1 = bb[0]
        if matype1 >> 6 != 3:
            continue
        hem = mode == 1
        npd = (matype1 >> 2) & 1
        issyi = (matype1 >> 3) & 1 and not hem
        dfl = bb[4] << 8 | bb[5]
        syncd = bb[7] << 8 | bb[8]
        field = bb[10:10 + dfl // 8]
        if len(field) < dfl // 8:
            continue
        up = 187 if hem else 188

        def unit_size(u):
            size = up + npd
            if issyi:
                size += (3 if u[up] & 0x80 else 2) if len(u) > up else 2
            return size

        at = 0
        if in_sync and unit:
            expected = unit_size(unit) - len(unit)
            if syncd != 0xFFFF and (not issyi or len(unit) > up) and syncd // 8 != expected:
                if pending is not None:
                    packets.append(pending)
                    pending = None
                unit = bytearray()
                at = syncd // 8
        elif in_sync and not unit:
            if syncd != 0xFFFF and syncd // 8 != 0:
                if pending is not None:
                    packets.append(pending)
                    pending = None
                at = syncd // 8
            elif syncd == 0xFFFF and field:
                in_sync = False
                continue
        else:
            if syncd == 0xFFFF:
                continue
            if pending is not None:
                packets.append(pending)
                pending = None
            in_sync = True
            unit = bytearray()
            at = syncd // 8
        while at < len(field):
            want = up + 1 if (issyi and len(unit) <= up) else unit_size(unit)
            take = min(want - len(unit), len(field) - at)
            if not unit:
                unit_start = end
            unit += field[at:at + take]
            at += take
            if len(unit) < want:
                break
            if len(unit) == unit_size(unit):
                dnp = unit[-1] if npd else 0
                if hem:
                    packets += [(NULL, unit_start)] * dnp
                    packets.append((bytes([0x47]) + bytes(unit[:187]), unit_start))
                else:
                    # The first byte of a normal-mode packet is the CRC-8 of the previous one.
                    if pending is not None:
                        packets.append(pending)
                    packets += [(NULL, unit_start)] * dnp
                    pending = (bytes([0x47]) + bytes(unit[1:188]), unit_start)
                unit = bytearray()
    if pending is not None:
        packets.append(pending)
    return packets


def info(ts, pid):
    for pk, _ in t2mi_packets(ts, pid):
        ok = crc32_mpeg(pk[:-4]) == int.from_bytes(pk[-4:], "big")
        line = "type=0x%02x count=%d len=%d crc=%s" % (pk[0], pk[1], len(pk), "ok" if ok else "BAD")
        if pk[0] == 0 and ok:
            bb = pk[9:-4]
            line += " plp=%d matype=%02x%02x dfl=%d syncd=%d mode=%d" % (
                pk[7], bb[0], bb[1], bb[4] << 8 | bb[5], bb[7] << 8 | bb[8], crc8(bb[:9]) ^ bb[9])
        print(line)


if __name__ == "__main__":
    if sys.argv[1] == "--info":
        info(open(sys.argv[2], "rb").read(), int(sys.argv[3], 0))
    elif sys.argv[1] == "--positions":
        packets = extract(open(sys.argv[2], "rb").read(), int(sys.argv[3], 0), int(sys.argv[4], 0))
        open(sys.argv[5], "w").write("".join("%d\n" % end for _, end in packets))
    else:
        packets = extract(open(sys.argv[1], "rb").read(), int(sys.argv[2], 0), int(sys.argv[3], 0))
        open(sys.argv[4], "wb").write(b"".join(pk for pk, _ in packets))
