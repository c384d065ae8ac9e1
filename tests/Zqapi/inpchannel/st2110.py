#!/usr/bin/env python3
"""SMPTE ST 2110-20 video (RFC 4175 payload) and ST 2110-30 audio, written from the standards.

  st2110.py send-video RAW WIDTH HEIGHT FRAMES SCAN PCAP [DST PORT]
      Packs 8-bit 4:2:2 pictures (RAW: FRAMES pictures of UYVY bytes, as ffmpeg writes
      -pix_fmt uyvy422 -f rawvideo) into RTP datagrams of RFC 4175 payloads and writes them as
      an Ethernet pcap, 50 pictures a second (SCAN p) or 25 pictures of two fields each (SCAN i:
      the even lines first, then the odd ones with the F bit, line numbers counted per field;
      both fields carry the picture's timestamp).
      Payloads hold at most 1400 bytes of samples: a line continues in the next packet and a
      packet may end one line and begin the next (two sample row descriptors). The 90 kHz RTP
      timestamp is the picture's time; the marker ends each picture (or field).
  st2110.py frames PCAP DEPTH FORMATS OUTDIR
      Rebuilds the frames (fields) of an RFC 4175 capture of 4:2:2 video from the line numbers
      and pixel offsets of its sample row descriptors (not from the order of the data), leaves
      out the first frame, turns each into output format FORMAT (0 as sent; 2 the 10-bit samples
      of each 5-byte group as a 40-bit little-endian value, sample k in bits 10k..10k+9; 3 the
      upper 8 bits of each 10-bit sample; 4 8-bit Y, Cb and Cr planes, the frame's bytes split
      in half, a quarter and a quarter) and writes OUTDIR/fFORMAT/N.bin, and
      OUTDIR/fFORMAT/index.txt with one line per frame: size, lines, field bit. FORMATS: one or
      more, separated by commas.
  st2110.py merge OUT PCAP...
      One Ethernet pcap of the captures' frames, each capture's times counted from its first
      frame, in time order.
  st2110.py audio PCAP OUT
      The RTP payloads of a capture in order (OUT), and OUT.txt with their RTP timestamps.
  st2110.py hostile-video PCAP
      38 RFC 4175 datagrams that claim a huge picture while the geometry is learnt: one packet
      of 1024 bytes on line 0 at offset 0, seven of 1024 bytes on line 32767 at offsets 1 to 7
      (the last with the marker), then 30 pictures of one 1024-byte packet on line 0.
  st2110.py hostile-audio PCAP
      1,001 ST 2110-30 datagrams of 18 payload bytes within 62.5 microseconds, RTP timestamps
      48,000,000 for the first 1,000 and 48,000,003 for the last.
  st2110.py one-time PCAP
      16 ST 2110-30 datagrams (48 samples of 2 channels of L16) that all share one capture time.
"""
import os
import struct
import sys


def pcap_records(path, with_time=False):
    data = open(path, "rb").read()
    magic = struct.unpack("<I", data[:4])[0]
    endian = "<" if magic in (0xA1B2C3D4, 0xA1B23C4D) else ">"
    nano = struct.unpack(endian + "I", data[:4])[0] == 0xA1B23C4D
    linktype = struct.unpack(endian + "I", data[20:24])[0]
    at = 24
    while at + 16 <= len(data):
        sec, frac, incl, orig = struct.unpack(endian + "IIII", data[at:at + 16])
        frame = data[at + 16:at + 16 + incl]
        if with_time:
            yield linktype, frame, sec * 10**9 + (frac if nano else frac * 1000)
        else:
            yield linktype, frame
        at += 16 + incl


def merge(out, paths):
    frames = []
    for path in paths:
        first = None
        for linktype, frame, ns in pcap_records(path, True):
            assert linktype == 1
            first = ns if first is None else first
            frames.append((ns - first, len(frames), frame))
    frames.sort()
    data = bytearray(struct.pack("<IHHiIII", 0xA1B23C4D, 2, 4, 0, 0, 65535, 1))
    for ns, _, frame in frames:
        data += struct.pack("<IIII", ns // 10**9, ns % 10**9, len(frame), len(frame)) + frame
    open(out, "wb").write(data)


def udp_payloads(path):
    for linktype, frame in pcap_records(path):
        if linktype != 1 or len(frame) < 14 + 28 or frame[12:14] != b"\x08\x00":
            continue
        ip = frame[14:]
        ihl = (ip[0] & 15) * 4
        if ip[9] != 17:
            continue
        udp = ip[ihl:]
        length = struct.unpack(">H", udp[4:6])[0]
        yield udp[8:length]


def write_pcap(path, packets, dst="239.10.0.1", port=5004):
    out = bytearray(struct.pack("<IHHiIII", 0xA1B23C4D, 2, 4, 0, 0, 65535, 1))
    dst_bytes = bytes(int(x) for x in dst.split("."))
    mac = b"\x01\x00\x5e" + bytes([dst_bytes[1] & 0x7F, dst_bytes[2], dst_bytes[3]])
    for ns, payload in packets:
        udp = struct.pack(">HHHH", 40000, port, 8 + len(payload), 0) + payload
        ip = struct.pack(">BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 0, 0x4000, 16, 17, 0,
                         bytes([10, 20, 0, 9]), dst_bytes)
        frame = mac + b"\x02\x00\x00\x00\x00\x09" + b"\x08\x00" + ip + udp
        out += struct.pack("<IIII", ns // 10**9, ns % 10**9, len(frame), len(frame)) + frame
    open(path, "wb").write(out)


def send_video(raw, width, height, frames, scan, pcap, dst="239.10.0.1", port=5004):
    data = open(raw, "rb").read()
    line_bytes = width * 2
    picture = line_bytes * height
    assert len(data) >= picture * frames
    packets = []
    seq = 0
    t0 = 1700000000 * 10**9
    segments = []  # (time ns, second field, lines)
    for f in range(frames):
        lines = [data[f * picture + y * line_bytes:f * picture + (y + 1) * line_bytes] for y in range(height)]
        if scan == "p":
            segments.append((t0 + f * 20000000, False, lines))
        else:
            segments.append((t0 + f * 40000000, False, lines[0::2]))
            segments.append((t0 + f * 40000000 + 20000000, True, lines[1::2]))
    for ns, second, lines in segments:
        picture_ns = ns - 20000000 if second else ns
        rtp_ts = (picture_ns * 90000 // 10**9) & 0xFFFFFFFF
        # The samples as (line, pixel offset, bytes) pieces of at most 1400 bytes per packet.
        pieces = []
        for number, line in enumerate(lines):
            pieces.append([number, 0, line])
        packet_pieces = []
        current, room = [], 1400
        while pieces:
            number, offset, rest = pieces[0]
            take = min(len(rest), room) // 4 * 4
            if take == 0 or len(current) == 3:
                packet_pieces.append(current)
                current, room = [], 1400
                continue
            current.append((number, offset, rest[:take]))
            room -= take
            if take == len(rest):
                pieces.pop(0)
            else:
                pieces[0] = [number, offset + take // 2, rest[take:]]
        if current:
            packet_pieces.append(current)
        for k, group in enumerate(packet_pieces):
            marker = 0x80 if k == len(packet_pieces) - 1 else 0
            header = struct.pack(">BBHII", 0x80, marker | 96, seq & 0xFFFF, rtp_ts, 0x2110)
            header += struct.pack(">H", (seq >> 16) & 0xFFFF)
            body = b""
            for i, (number, offset, chunk) in enumerate(group):
                cont = 0x8000 if i < len(group) - 1 else 0
                header += struct.pack(">HHH", len(chunk), (0x8000 if second else 0) | number, cont | offset)
                body += chunk
            packets.append((ns + k * 10000, header + body))
            seq += 1
    write_pcap(pcap, packets, dst, port)


def convert(frame, depth, fmt):
    if fmt in (0, 1):
        return bytes(frame)
    if fmt in (2, 3):
        assert depth == 10
        out = bytearray()
        for g in range(0, len(frame) // 5 * 5, 5):
            v = int.from_bytes(frame[g:g + 5], "big")
            s = [(v >> (30 - 10 * k)) & 0x3FF for k in range(4)]
            if fmt == 2:
                out += sum(s[k] << (10 * k) for k in range(4)).to_bytes(5, "little")
            else:
                out += bytes(x >> 2 for x in s)
        return bytes(out)
    if fmt == 4:
        assert depth == 8
        n = len(frame) // 4
        y = bytearray(2 * n)
        y[0::2] = frame[1:4 * n:4]
        y[1::2] = frame[3:4 * n:4]
        return bytes(y) + bytes(frame[0:4 * n:4]) + bytes(frame[2:4 * n:4])
    raise SystemExit("unknown format")


def frames(pcap, depth, formats, outdir):
    pgroup = 5 if depth == 10 else 4  # bytes per two pixels of 4:2:2
    index = {}
    for fmt in formats:
        os.makedirs(os.path.join(outdir, "f%d" % fmt), exist_ok=True)
        index[fmt] = []
    lines = {}
    second = 0
    count = 0
    for payload in udp_payloads(pcap):
        marker = payload[1] & 0x80
        at = 14
        descriptors = []
        while True:
            length, line, offset = struct.unpack(">HHH", payload[at:at + 6])
            at += 6
            descriptors.append((length, line, offset))
            if not offset & 0x8000:
                break
        for length, line, offset in descriptors:
            second = 1 if line & 0x8000 else 0
            number = line & 0x7FFF
            start = (offset & 0x7FFF) // 2 * pgroup
            row = lines.setdefault(number, bytearray())
            if len(row) < start + length:
                row += bytes(start + length - len(row))
            row[start:start + length] = payload[at:at + length]
            at += length
        if marker:
            if count > 0:
                frame = b"".join(bytes(lines[n]) for n in sorted(lines))
                for fmt in formats:
                    out = convert(frame, depth, fmt)
                    open(os.path.join(outdir, "f%d" % fmt, "%d.bin" % (count - 1)), "wb").write(out)
                    index[fmt].append("%d %d %d" % (len(out), len(lines), second))
            count += 1
            lines = {}
    for fmt in formats:
        open(os.path.join(outdir, "f%d" % fmt, "index.txt"), "w").write("\n".join(index[fmt]) + "\n")


def audio(pcap, out):
    payloads, stamps = [], []
    for payload in udp_payloads(pcap):
        payloads.append(payload[12:])
        stamps.append(struct.unpack(">I", payload[4:8])[0])
    open(out, "wb").write(b"".join(payloads))
    open(out + ".txt", "w").write("\n".join("%d %d" % (len(p), s) for p, s in zip(payloads, stamps)) + "\n")


def hostile_video(pcap):
    packets = []
    pieces = [(0, 0, False)] + [(32767, k, k == 7) for k in range(1, 8)] + [(0, 0, True)] * 30
    stamp = 0
    for seq, (line, offset, marker) in enumerate(pieces):
        header = struct.pack(">BBHII", 0x80, (0x80 if marker else 0) | 96, seq, stamp, 0x2110)
        header += struct.pack(">HHHH", 0, 1024, line, offset)
        packets.append((1000000000 + seq * 20000, header + bytes([0x5A]) * 1024))
        if marker:
            stamp += 1800
    write_pcap(pcap, packets)


def hostile_audio(pcap):
    packets = []
    for k in range(1001):
        stamp = 48000000 if k < 1000 else 48000003
        header = struct.pack(">BBHII", 0x80, 97, k, stamp, 0x3011)
        packets.append((1000000000 + k * 62500 // 1000, header + bytes(range(18))))
    write_pcap(pcap, packets, "239.10.0.2", 5006)


def one_time(pcap):
    packets = []
    for k in range(16):
        header = struct.pack(">BBHII", 0x80, 97, k, 48 * k, 0x3012)
        packets.append((1000000000, header + bytes([k]) * 192))
    write_pcap(pcap, packets, "239.10.0.3", 5004)


def main():
    command = sys.argv[1]
    if command == "send-video":
        raw, width, height, count, scan, pcap = sys.argv[2:8]
        extra = sys.argv[8:10]
        send_video(raw, int(width), int(height), int(count), scan, pcap, *([extra[0], int(extra[1])] if extra else []))
    elif command == "frames":
        pcap, depth, fmt, outdir = sys.argv[2:6]
        frames(pcap, int(depth), [int(x) for x in fmt.split(",")], outdir)
    elif command == "merge":
        merge(sys.argv[2], sys.argv[3:])
    elif command == "audio":
        audio(sys.argv[2], sys.argv[3])
    elif command == "hostile-video":
        hostile_video(sys.argv[2])
    elif command == "hostile-audio":
        hostile_audio(sys.argv[2])
    elif command == "one-time":
        one_time(sys.argv[2])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
