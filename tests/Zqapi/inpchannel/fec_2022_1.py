#!/usr/bin/env python3
"""A sender of a transport stream as RTP with SMPTE 2022-1 FEC, written from the standard alone.

  fec_2022_1.py TS OUT.bin OUT.pcap PORT L D [--drop] [--drop-below=N] [--swap] [--no-fec] [--dest=A.B.C.D]

Media: RTP version 2, payload type 33, seven 188-byte TS packets per datagram, sequence numbers
starting 200 below the 16-bit wrap and timestamps 90 kHz ticks starting 9,000 ticks below the
32-bit wrap, so both wrap together early in the stream. FEC (payload type 96): per block of L x D
media packets, L column FEC packets (D bit 0, offset L, NA D) on PORT + 2 and D row FEC packets
(D bit 1, offset 1, NA L) on PORT + 4; the FEC header (16 bytes): SNBase low bits, length
recovery, E bit and payload-type recovery, mask 0, timestamp recovery, X 0 | D | type 0 | index 0,
offset, NA, SNBase extension 0; the FEC payload is the XOR of the protected RTP payloads. A FEC
packet's own timestamp is the last protected packet's plus one tick; it is sent once its row or
column is complete.

--drop leaves out one media packet per row, each row of a block in another column (so every row
and every column of a block loses exactly one packet), in all blocks but the last two;
--drop-below=N keeps those drops to the media packets before the Nth. --swap
sends every 37th media packet after its successor. --no-fec sends the media packets only.
--dest= the destination IPv4 address of the datagrams in OUT.pcap (127.0.0.1 without it).

OUT.bin: per datagram [u16 destination port][u16 length][u32 index of the media packet it
protects or carries][datagram], little-endian, in sending order. OUT.pcap: the same datagrams as
UDP/IPv4 on loopback for tshark. On standard output: the number of media packets, the number
dropped, and the number of TS bytes sent.
"""
import struct
import sys

SEQ0 = 65536 - 200
TS0 = (2**32 - 9000)
TICKS = 450          # per media packet
SSRC_MEDIA = 0x11223344
SSRC_FEC = 0x55667788
PER_DATAGRAM = 7 * 188


def rtp(pt, seq, ts, ssrc, payload, marker=0):
    return struct.pack(">BBHII", 0x80, (marker << 7) | pt, seq & 0xFFFF, ts & 0xFFFFFFFF, ssrc) + payload


def xor(chunks):
    n = max(len(c) for c in chunks)
    out = bytearray(n)
    for c in chunks:
        for i, b in enumerate(c):
            out[i] ^= b
    return bytes(out)


def fec_packet(seq, protected, offset, na, row):
    """protected: list of (seq, ts, payload) of the media packets, in order."""
    base = protected[0][0] & 0xFFFF
    length_rec = 0
    pt_rec = 0
    ts_rec = 0
    for _, ts, payload in protected:
        length_rec ^= len(payload)
        pt_rec ^= 33
        ts_rec ^= ts & 0xFFFFFFFF
    header = struct.pack(">HHBBBBIBBBB", base, length_rec, 0x80 | pt_rec, 0, 0, 0, ts_rec,
                         (1 if row else 0) << 6, offset, na, 0)
    assert len(header) == 16
    # One tick after the newest protected packet (the last in order, across the wrap).
    fec_ts = (protected[-1][1] + 1) & 0xFFFFFFFF
    return rtp(96, seq, fec_ts, SSRC_FEC, header + xor([p[2] for p in protected]))


def main():
    args = sys.argv[1:]
    flags = {a for a in args if a.startswith("--")}
    dest = next((bytes(int(x) for x in a.split("=", 1)[1].split(".")) for a in args if a.startswith("--dest=")),
                bytes([127, 0, 0, 1]))
    ts_file, out_bin, out_pcap, port, L, D = [a for a in args if not a.startswith("--")]
    port, L, D = int(port), int(L), int(D)
    data = open(ts_file, "rb").read()
    data = data[: len(data) // PER_DATAGRAM * PER_DATAGRAM]
    payloads = [data[i:i + PER_DATAGRAM] for i in range(0, len(data), PER_DATAGRAM)]
    media = [((SEQ0 + i) & 0xFFFF, (TS0 + i * TICKS) & 0xFFFFFFFF, p) for i, p in enumerate(payloads)]
    block = L * D
    blocks = len(media) // block

    below = next((int(a.split("=", 1)[1]) for a in args if a.startswith("--drop-below=")), len(media))
    dropped = set()
    if "--drop" in flags:
        for b in range(max(0, blocks - 2)):
            for r in range(D):
                index = b * block + r * L + (r + b + 1) % L
                if index < below:
                    dropped.add(index)

    # Sending order: media in order; each row's FEC after its last packet, each column's after
    # the block's last packet.
    sends = []  # (port, index, datagram)
    col_seq = 0
    row_seq = 1000
    for i, (seq, ts, payload) in enumerate(media):
        if i not in dropped:
            sends.append((port, i, rtp(33, seq, ts, SSRC_MEDIA, payload)))
        if "--no-fec" in flags or i >= blocks * block:
            continue
        b, k = divmod(i, block)
        r, c = divmod(k, L)
        if c == L - 1:
            first = b * block + r * L
            sends.append((port + 4, first, fec_packet(row_seq, media[first:first + L], 1, L, True)))
            row_seq += 1
        if k == block - 1:
            for col in range(L):
                idx = [b * block + j * L + col for j in range(D)]
                sends.append((port + 2, idx[0], fec_packet(col_seq, [media[j] for j in idx], L, D, False)))
                col_seq += 1
    if "--swap" in flags:
        media_positions = [n for n, s in enumerate(sends) if s[0] == port]
        for k in range(36, len(media_positions) - 1, 37):
            a, b2 = media_positions[k], media_positions[k + 1]
            sends[a], sends[b2] = sends[b2], sends[a]

    with open(out_bin, "wb") as f:
        for p, idx, d in sends:
            f.write(struct.pack("<HHI", p, len(d), idx) + d)
    with open(out_pcap, "wb") as f:
        f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))  # Ethernet link type
        t = 0
        for p, idx, d in sends:
            udp = struct.pack(">HHHH", 5000, p, 8 + len(d), 0) + d
            ip = struct.pack(">BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 0, 0, 64, 17, 0,
                             bytes([127, 0, 0, 1]), dest)
            frame = b"\0" * 12 + b"\x08\x00" + ip + udp
            f.write(struct.pack("<IIII", t // 1000000, t % 1000000, len(frame), len(frame)) + frame)
            t += 1000
    print(len(media), len(dropped), len(media) * PER_DATAGRAM)


if __name__ == "__main__":
    main()
