#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (fuzz/corpus/<target>/) from the shared real
captures and files (../shared/testdata) and the project's own fixtures, in the input forms the
targets read (fuzz/*Fuzz.cpp): small slices only, so that the committed corpora stay small and
their replay in the test suite stays quick. Also writes the hostile seeds that once stalled or
overflowed the readers, at a size that replays in a few seconds.

    tools/fuzzcorpus/make_corpus.py [TESTDATA] [--out DIR] [--atsc3gen BUILD/tools/atsc3gen/qv-atsc3gen]

The shared captures may be used by tests but must not be copied into the project: the seeds cut
from them go to DIR, which the test build sets in its own folder (BUILD/fuzz/seeds) and which is
never committed. The default DIR, fuzz/corpus, is for the seeds made from the project's own
fixtures and the hostile seeds; run with an empty or missing TESTDATA to write only those. Seeds
whose source is missing are left out.

With the capture generator, the generated ROUTE and MMT fixtures are also wrapped in ALP packets
with a link mapping table of their flows, as the ALP target's seeds, and the generated MMT fixtures
and slices of the shared ATSC 3.0 capture in STL tunnels, as the STLTP target's. Standard library only. Existing seed files of the same names are replaced; others are kept (the
inputs a fuzzer found and that were added by hand)."""

import argparse
import glob
import gzip
import os
import struct
import sys
import zlib

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
_parser = argparse.ArgumentParser(description='Writes the seed corpora of the fuzz targets.')
_parser.add_argument('testdata', nargs='?', default=os.path.join(TOP, '..', 'shared', 'testdata'),
                     help='the shared captures (may be missing or partial)')
_parser.add_argument('--out', default=os.path.join(TOP, 'fuzz', 'corpus'),
                     help='the folder the <target>/ seed folders go to (default: fuzz/corpus)')
_parser.add_argument('--atsc3gen', help='the capture generator, for the ALP and STLTP seeds')
_ARGS = _parser.parse_args()
ATSC3GEN = _ARGS.atsc3gen
DATA = _ARGS.testdata
FIX = os.path.join(TOP, 'tests', 'fixtures')
OUT = os.path.abspath(_ARGS.out)

LLS = (bytes([224, 0, 23, 60]), 4937)


def find(pattern):
    """The first file of the test data that matches the pattern, None when there is none."""
    found = sorted(glob.glob(os.path.join(DATA, pattern)))
    return found[0] if found else None


def put(target, name, data):
    folder = os.path.join(OUT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


def read(*parts):
    with open(os.path.join(*parts), 'rb') as f:
        return f.read()


def record(data):
    assert len(data) <= 0xFFFF
    return struct.pack('>H', len(data)) + data


# ---- captures ------------------------------------------------------------------------------

def pcap_frames(path):
    """(link type, frame) of each frame of a classic pcap file."""
    data = read(path)
    magic = data[:4]
    endian = '<' if magic in (b'\xd4\xc3\xb2\xa1', b'\x4d\x3c\xb2\xa1') else '>'
    link = struct.unpack(endian + 'I', data[20:24])[0]
    at = 24
    while at + 16 <= len(data):
        incl = struct.unpack(endian + 'I', data[at + 8:at + 12])[0]
        yield link, data[at + 16:at + 16 + incl]
        at += 16 + incl


def ip_datagrams(path):
    """The IPv4 datagrams of an Ethernet capture."""
    for link, frame in pcap_frames(path):
        if link != 1:
            continue
        ethertype = struct.unpack('>H', frame[12:14])[0]
        at = 14
        while ethertype == 0x8100:
            ethertype = struct.unpack('>H', frame[at + 2:at + 4])[0]
            at += 4
        if ethertype == 0x0800:
            datagram = frame[at:]
            total = struct.unpack('>H', datagram[2:4])[0]
            yield datagram[:total] if total >= 20 else datagram


def udp(datagram):
    """(destination, port, payload) of a UDP datagram, None for anything else."""
    if len(datagram) < 28 or datagram[0] >> 4 != 4 or datagram[9] != 17:
        return None
    ihl = (datagram[0] & 15) * 4
    length = struct.unpack('>H', datagram[ihl + 4:ihl + 6])[0]
    return datagram[16:20], struct.unpack('>H', datagram[ihl + 2:ihl + 4])[0], datagram[ihl + 8:ihl + length]


def lls_text(payload):
    """The table id and inflated text of an LLS payload, None when it is no gzip table."""
    try:
        return payload[0], gzip.decompress(payload[4:])
    except (OSError, EOFError, zlib.error):
        return None


def flows(datagrams, per_flow=None, only=None):
    """The SLT's text and the records of destination, port and payload of the other UDP
    datagrams (at most `per_flow` of each flow; only to the addresses `only` when given)."""
    slt = None
    rest = []
    counts = {}
    for d in datagrams:
        u = udp(d)
        if not u:
            continue
        dest, port, payload = u
        if (dest, port) == LLS:
            t = lls_text(payload)
            if t and t[0] == 1 and slt is None:
                slt = t[1]
            continue
        if only and dest not in only:
            continue
        counts[(dest, port)] = counts.get((dest, port), 0) + 1
        if per_flow and counts[(dest, port)] > per_flow:
            continue
        rest.append(record(dest + struct.pack('>H', port) + payload))
    return slt or b'', rest


def flows_seed(slt, rest, limit):
    """The SLT's text as the first record, then the flow records up to `limit` bytes."""
    out = record(slt)
    for r in rest:
        if len(out) + len(r) > limit:
            break
        out += r
    return out


def records_seed(items, limit):
    out = b''
    for item in items:
        r = record(item)
        if len(out) + len(r) > limit:
            break
        out += r
    return out


# ---- hostile seeds -------------------------------------------------------------------------

def many_attributes(n, prefix='a'):
    return ' '.join('%s%d="%d"' % (prefix, i, i) for i in range(n))


N = 2000


def slt_many():
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<SLT xmlns="tag:atsc.org,2016:XMLSchemas/ATSC3/Delivery/SLT/1.0/" bsid="1">'
            '<Service serviceId="1001" globalServiceID="urn:x" sltSvcSeqNum="0" protected="false" majorChannelNo="5" '
            'minorChannelNo="1" serviceCategory="1" shortServiceName="A" %s>'
            '<BroadcastSvcSignaling slsProtocol="1" slsMajorProtocolVersion="1" slsMinorProtocolVersion="0" '
            'slsDestinationIpAddress="239.255.10.1" slsDestinationUdpPort="5000" slsSourceIpAddress="10.0.0.1"/>'
            '</Service></SLT>' % many_attributes(N)).encode()


def stsid_many():
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<S-TSID xmlns="tag:atsc.org,2016:XMLSchemas/ATSC3/Delivery/S-TSID/1.0/">'
            '<RS dIpAddr="239.255.10.1" dport="5001" sIpAddr="10.0.0.1">'
            '<LS tsi="1" bw="100000" %s><SrcFlow rt="true"><ContentInfo>v</ContentInfo>'
            '<Payload codePoint="128" formatId="1" frag="0" order="true"/></SrcFlow></LS>'
            '</RS></S-TSID>' % many_attributes(N)).encode()


def usbd_many():
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<BundleDescriptionROUTE xmlns="tag:atsc.org,2016:XMLSchemas/ATSC3/Delivery/ROUTEUSD/1.0/">'
            '<UserServiceDescription serviceId="1001" %s><Name lang="en">A</Name>'
            '<DeliveryMethod><BroadcastAppService><BasePattern>v</BasePattern></BroadcastAppService></DeliveryMethod>'
            '</UserServiceDescription></BundleDescriptionROUTE>' % many_attributes(N)).encode()


def mpd_many():
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="static" '
            'mediaPresentationDuration="PT6S" minBufferTime="PT2S" profiles="urn:mpeg:dash:profile:isoff-live:2011">'
            '<Period id="0" start="PT0S"><AdaptationSet contentType="video" mimeType="video/mp4" %s>'
            '<Representation id="v" bandwidth="500000" width="640" height="360" codecs="avc1.64001e">'
            '<SegmentTemplate timescale="12800" initialization="init-$RepresentationID$.m4s" '
            'media="chunk-$RepresentationID$-$Number%%05d$.m4s" startNumber="1" duration="25600"/>'
            '</Representation></AdaptationSet></Period></MPD>' % many_attributes(N)).encode()


def boxes(data):
    at = 0
    while at + 8 <= len(data):
        size, kind = struct.unpack('>I4s', data[at:at + 8])
        yield at, size, kind
        if size < 8:
            return
        at += size


def with_tfdt(segment, value):
    """The media segment with every version-1 tfdt's base media decode time set to `value`."""
    out = bytearray(segment)
    at = 0
    while True:
        at = out.find(b'tfdt', at)
        if at < 0:
            return bytes(out)
        if out[at + 4] == 1:
            out[at + 8:at + 16] = struct.pack('>Q', value)
        else:
            out[at + 8:at + 12] = struct.pack('>I', min(value, 0xFFFFFFFF))
        at += 4


# ---- the targets ---------------------------------------------------------------------------

def ts_packets(data, count):
    start = data.find(b'\x47')
    while start >= 0 and data[start + 188:start + 189] != b'\x47':
        start = data.find(b'\x47', start + 1)
    return data[start:start + 188 * count]


def sections(ts, limit_tables=12):
    """Complete sections by (pid, table_id), the first of each, from a TS slice."""
    buffers, found = {}, {}
    for at in range(0, len(ts) - 187, 188):
        p = ts[at:at + 188]
        pid = (p[1] & 0x1F) << 8 | p[2]
        if pid == 0x1FFF or not (p[3] & 0x10):
            continue
        payload = p[4 + (1 + p[4] if p[3] & 0x20 else 0):]
        if p[3] & 0x20:
            payload = p[5 + p[4]:]
        if p[1] & 0x40:
            if not payload:
                continue
            pointer = payload[0]
            buffers[pid] = payload[1 + pointer:]
        elif pid in buffers:
            buffers[pid] += payload
        else:
            continue
        buf = buffers[pid]
        while len(buf) >= 3 and buf[0] != 0xFF:
            length = 3 + ((buf[1] & 0x0F) << 8 | buf[2])
            if len(buf) < length:
                break
            key = (pid, buf[0])
            if key not in found and len(found) < limit_tables:
                found[key] = buf[:length]
            buf = buf[length:]
        buffers[pid] = buf
    return found


def make_ts():
    peer = os.path.join(DATA, 'peer', 'input')
    for name, standard in (('test-012.ts', 0), ('test-026.ts', 0), ('test-072.ts', 0), ('test-137.ts', 1),
                           ('test-184.ts', 0), ('test-203.1.ts', 3), ('test-142.ts', 0), ('test-182.1.ts', 0)):
        path = os.path.join(peer, name)
        if not os.path.exists(path):
            continue
        data = read(path)
        put('ts_stream', name.replace('.ts', '-head'), bytes([standard]) + ts_packets(data, 120))
        for (pid, table), section in sections(ts_packets(data, 4000)).items():
            put('ts_sections', '%s-pid%04x-table%02x' % (name.replace('.ts', ''), pid, table),
                bytes([standard]) + struct.pack('>H', pid) + section)
    for name in ('pat10hz_sdt2hz_pmtflip.ts', 'cbr600k_pcrjitter2us.ts'):
        data = read(FIX, 'tsanalysis', name)
        put('ts_stream', name.replace('.ts', '-head'), b'\x00' + ts_packets(data, 120))
        for (pid, table), section in sections(ts_packets(data, 4000)).items():
            put('ts_sections', 'fixture-%s-pid%04x-table%02x' % (name.replace('.ts', ''), pid, table),
                b'\x00' + struct.pack('>H', pid) + section)


def make_mp4():
    mp4 = os.path.join(FIX, 'mp4')
    for codec, kind in (('h264', 2), ('hevc', 3), ('aac48', 4)):
        joined = read(mp4, codec + '-init.m4s') + read(mp4, codec + '-seg-1.m4s')
        put('mp4_boxes', codec + '-init-seg', joined)
        put('mp4_extract', codec + '-init-seg', bytes([kind]) + joined)
    put('mp4_boxes', 'h264-global-sidx', read(mp4, 'h264-global-sidx.mp4'))
    # The base media decode time at the top of the signed range: with B-frames (positive
    # composition offsets) the presentation time passes it. The walk keeps the value as read.
    put('mp4_boxes', 'h264-tfdt-max', read(mp4, 'h264-init.m4s') + with_tfdt(read(mp4, 'h264-seg-1.m4s'), 0x7FFFFFFFFFFFFFFF))
    sig = os.path.join(DATA, 'atsc3', 'mmt-signalling')
    for name in ('cleveland-35.10.init.mp4', '2019-06-18-digi-mmt-5004.36.init.mp4'):
        if os.path.exists(os.path.join(sig, name)):
            put('mp4_boxes', name.replace('.init.mp4', '-mpu-init'), read(sig, name))
    dash = os.path.dirname(find('ott/*/dash/multi-track') or '/none/dash')
    for folder, init, seg in (('multi-segment-with-emsg0', 'segment_init.mp4', 'segment_1.m4s'),
                              ('webvtt-in-mp4-multiple-segments', 'text_init.mp4', 'text1.m4s')):
        if os.path.exists(os.path.join(dash, folder)):
            joined = read(dash, folder, init) + read(dash, folder, seg)
            if len(joined) < 60000:
                put('mp4_boxes', folder, joined)


def make_ott():
    # The player test assets' folder (the one with DASH, HLS and Smooth Streaming subfolders).
    media3 = os.path.dirname(os.path.dirname(find('ott/*/dash/multi-track') or '/none/x/y'))
    for sub in ('mpd', 'smooth-streaming', 'm3u8'):
        folder = os.path.join(media3, sub)
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            if sub == 'm3u8' and not name.startswith(('media_playlist', 'live_low_latency_multivariant')):
                continue
            data = read(folder, name)
            if len(data) < 40000:
                put('ott_manifest', sub + '-' + name, data)
    for folder in ('cea608', 'empty-segment-timeline', 'multi-track', 'multi-segment-with-emsg0'):
        for name in ('manifest.mpd', 'sample.mpd'):
            path = os.path.join(media3, 'dash', folder, name)
            if os.path.exists(path):
                put('ott_manifest', 'dash-' + folder, read(path))
    generated = os.path.join(DATA, 'ott', 'ffmpeg-generated', 'dash-timeline', 'manifest.mpd')
    if os.path.exists(generated):
        put('ott_manifest', 'ffmpeg-dash-timeline', read(generated))
    for name in ('live.mpd', 'live-fixed.mpd'):
        put('ott_manifest', 'fixture-' + name, read(FIX, 'ott', name))
    put('ott_manifest', 'mpd-adaptationset-2000-attributes', mpd_many())


def make_atsc3():
    real = find('atsc3/pcap/*lls_mmt4_routeesg*.pcap')
    datagrams = list(ip_datagrams(real)) if real else []
    # LLS: every distinct table of the capture as text, the signed multi-table and the fragment
    # as they came.
    seen = set()
    for d in datagrams:
        u = udp(d)
        if u and (u[0], u[1]) == LLS:
            t = lls_text(u[2])
            if t and t[0] not in seen:
                seen.add(t[0])
                put('atsc3_lls', 'real-table%d' % t[0], bytes([t[0]]) + t[1])
    for kind in ('signed_multitable', 'fragment'):
        path = find('atsc3/pcap/*lls_%s_1pkt.pcap' % kind)
        for d in ip_datagrams(path) if path else []:
            u = udp(d)
            put('atsc3_lls', 'real-lls-%s-raw' % kind.replace('_', '-'), u[2] if u else d[20:])
    put('atsc3_lls', 'slt-service-2000-attributes', b'\x01' + slt_many())

    sls = os.path.join(DATA, 'atsc3', 'route-sls-objects')
    for root, _, files in os.walk(sls):
        for name in sorted(files):
            data = read(root, name)
            if len(data) < 40000:
                rel = os.path.relpath(os.path.join(root, name), sls).replace(os.sep, '-')
                put('atsc3_sls', rel, data)
    put('atsc3_sls', 'stsid-ls-2000-attributes', stsid_many())
    put('atsc3_sls', 'usbd-2000-attributes', usbd_many())

    ours = {
        'route-avc': os.path.join(FIX, 'atsc3', 'trees', 'route-avc.pcap'),
        'mmt-hevc-aac': os.path.join(FIX, 'atsc3', 'mmt', 'mmt-hevc-aac.pcap'),
        'mmt-h264-aac-gzip': os.path.join(FIX, 'atsc3', 'mmt', 'mmt-h264-aac-gzip.pcap'),
    }
    if datagrams:
        put('atsc3_ip', 'real-lls-mmt4-routeesg-head', records_seed(datagrams, 120000))
        # The ESG service's ROUTE flow, and the four MMT services' first packets.
        put('atsc3_route', 'real-routeesg', flows_seed(*flows(datagrams, only=[bytes([239, 255, 20, 9])]), 60000))
        put('atsc3_mmt', 'real-mmt4', flows_seed(*flows(datagrams, per_flow=20), 100000))
    for name, path in ours.items():
        own = list(ip_datagrams(path))
        put('atsc3_ip', name, records_seed(own, 40000))
        put('atsc3_mmt' if name.startswith('mmt') else 'atsc3_route', name, flows_seed(*flows(own), 50000))
    # The SLT with many attributes in front of the generated ROUTE service's first packets.
    put('atsc3_route', 'slt-service-2000-attributes',
        flows_seed(slt_many(), flows(ip_datagrams(ours['route-avc']))[1], 10000))

    alp = find('atsc3/alp-derived/*.pcap')
    if alp:
        put('atsc3_alp', 'real-alp-head', records_seed([f for link, f in pcap_frames(alp) if link == 289], 100000))
    if ATSC3GEN:
        import subprocess
        import tempfile
        with tempfile.TemporaryDirectory() as tmp:
            for name in ('route-avc', 'mmt-hevc-aac'):
                wrapped = os.path.join(tmp, name + '.pcap')
                # The tunnel the ALP target sends to (fuzz/FuzzAtsc3.h).
                subprocess.run([ATSC3GEN, 'wrap', '--alp', '239.0.0.1:30000', ours[name], wrapped], check=True)
                payloads = [u[2] for u in (udp(d) for d in ip_datagrams(wrapped)) if u]
                put('atsc3_alp', name + '-with-lmt', records_seed(payloads, 40000))
    stltp = [udp(d) for d in ip_datagrams(os.path.join(FIX, 'atsc3', 'trees', 'stltp-route-avc.pcap'))]
    put('atsc3_stltp', 'stltp-route-avc', records_seed([u[2] for u in stltp if u], 80000))
    if ATSC3GEN:
        make_stltp(datagrams, ours)


def write_pcap(path, datagrams):
    """A classic Ethernet pcap of the IPv4 datagrams."""
    with open(path, 'wb') as f:
        f.write(struct.pack('<IHHiIII', 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
        for k, d in enumerate(datagrams):
            frame = bytes(12) + b'\x08\x00' + d
            f.write(struct.pack('<IIII', k // 1000, (k % 1000) * 1000, len(frame), len(frame)) + frame)


def make_stltp(real, ours):
    """STL tunnels (the capture generator's --stltp wrapping: IP in ALP, in baseband packets of
    PLP 0, in the tunnel the STLTP target reads) of the generated services and of slices of the
    shared capture: its head, the ESG service's ROUTE flow, each MMT service with the LLS, and
    tunnels whose packets are lost, repeated or out of order."""
    import subprocess
    import tempfile

    def tunnel(datagrams, tmp, name):
        plain = os.path.join(tmp, name + '.pcap')
        wrapped = os.path.join(tmp, name + '-stltp.pcap')
        write_pcap(plain, datagrams)
        subprocess.run([ATSC3GEN, 'wrap', '--stltp', '239.0.0.1:30000', plain, wrapped], check=True)
        return [u[2] for u in (udp(d) for d in ip_datagrams(wrapped)) if u]

    with tempfile.TemporaryDirectory() as tmp:
        for name in ('mmt-hevc-aac', 'mmt-h264-aac-gzip'):
            put('atsc3_stltp', 'stltp-' + name, records_seed(tunnel(list(ip_datagrams(ours[name])), tmp, name), 80000))
        if not real:
            return
        whole = tunnel(real, tmp, 'real')
        put('atsc3_stltp', 'real-stltp-head', records_seed(whole, 100000))
        put('atsc3_stltp', 'real-stltp-middle', records_seed(whole[len(whole) // 2:], 100000))
        lls = [d for d in real if (udp(d) or (None, None))[:2] == LLS]
        esg = [d for d in real if d[16:20] == bytes([239, 255, 20, 9])]
        put('atsc3_stltp', 'real-stltp-lls-esg', records_seed(tunnel(lls[:4] + esg, tmp, 'esg'), 100000))
        groups = sorted({d[16:20] for d in real if (udp(d) or (None, None))[:2] != LLS and d[16:20] != bytes([239, 255, 20, 9])})
        for k, group in enumerate(groups[:4]):
            service = [d for d in real if d[16:20] == group]
            put('atsc3_stltp', 'real-stltp-lls-service%d' % k, records_seed(tunnel(lls[:2] + service, tmp, 'svc%d' % k), 60000))
        head = whole[:120]
        put('atsc3_stltp', 'real-stltp-lost', records_seed([p for i, p in enumerate(head) if i % 7 != 3], 100000))
        put('atsc3_stltp', 'real-stltp-repeated', records_seed([p for p in head[:60] for _ in (0, 1)], 100000))
        swapped = list(head)
        for i in range(0, len(swapped) - 1, 5):
            swapped[i], swapped[i + 1] = swapped[i + 1], swapped[i]
        put('atsc3_stltp', 'real-stltp-reordered', records_seed(swapped, 100000))


def make_dab():
    eti = os.path.join(DATA, 'dab', 't3_ensemble_mode1_3svc_250frames.eti')
    if os.path.exists(eti):
        data = read(eti)
        put('dab_eti', 't3-ensemble-3frames', data[:6144 * 3])
        # Later frames (other FIC contents and frame counts), and one with its header CRC broken.
        for first in (24, 96, 200):
            put('dab_eti', 't3-ensemble-frames-%d' % first, data[6144 * first:6144 * (first + 2)])
        broken = bytearray(data[6144 * 10:6144 * 11])
        broken[8] ^= 0x40
        put('dab_eti', 't3-ensemble-header-crc-broken', bytes(broken) + data[6144 * 11:6144 * 12])
    put('dab_eti', 'small-mp2-2frames', read(FIX, 'dab', 'small_mp2.eti')[:6144 * 2])
    fibs = os.path.join(DATA, 'dab', 't3_ensemble_fic_fibs.bin')
    if os.path.exists(fibs):
        data = read(fibs)
        # The FIG areas of the first 20 frames (3 FIBs of 32 bytes each), CRCs left out.
        put('dab_fic', 't3-ensemble-fig-areas', b''.join(data[at:at + 30] for at in range(0, min(len(data), 96 * 20), 32)))
        # The FIG areas of later frames: the labels and the rarer FIGs come round less often.
        for first in (20, 80, 160):
            put('dab_fic', 't3-ensemble-fig-areas-%d' % first,
                b''.join(data[at:at + 30] for at in range(96 * first, min(len(data), 96 * (first + 20)), 32)))
    put('dab_fic', 'fixture-fib-areas', read(FIX, 'dab', 'fib_areas.bin'))


# ---- the device library's parsers -----------------------------------------------------------

def rtp_records(payloads, step_us=20):
    """Each RTP packet as a record with its two-byte time step first (fuzz/St2110Fuzz.cpp)."""
    return b''.join(record(struct.pack('>H', step_us) + p) for p in payloads)


def rfc4175_packets(width, lines, frames, fields=False, per_packet=1000):
    """RTP packets of an RFC 4175 picture of 8-bit 4:2:2 samples: lines cut at `per_packet` bytes,
    a packet ending one line and beginning the next with two descriptors, the marker at the end of
    each picture (or field)."""
    out, seq, stamp = [], 0, 0
    line_bytes = width * 2
    for f in range(frames * (2 if fields else 1)):
        second = fields and f % 2 == 1
        pieces = []
        for line in range(lines):
            for offset in range(0, line_bytes, per_packet):
                pieces.append((line, offset // 2, min(per_packet, line_bytes - offset)))
        at = 0
        while at < len(pieces):
            group = pieces[at:at + (2 if pieces[at][2] < per_packet and at + 1 < len(pieces) else 1)]
            at += len(group)
            marker = at == len(pieces)
            header = struct.pack('>BBHII', 0x80, (0x80 if marker else 0) | 96, seq & 0xFFFF, stamp, 0x2110)
            header += struct.pack('>H', seq >> 16)
            for k, (line, offset, n) in enumerate(group):
                cont = 0x8000 if k + 1 < len(group) else 0
                header += struct.pack('>HHH', n, (0x8000 if second else 0) | line, cont | offset)
            body = b''.join(bytes([(line * 7 + offset + i) & 0xFF for i in range(n)]) for line, offset, n in group)
            out.append(header + body)
            seq += 1
        if not fields or second:
            stamp += 1800
    return out


def l16_packets(count, channels=2, samples=48, stamp_step=48):
    return [struct.pack('>BBHII', 0x80, 97, k, 1000 + k * stamp_step, 0x3011) + bytes((k + i) & 0xFF for i in range(channels * samples * 2))
            for k in range(count)]


def zqe_answer_names():
    """The operations in the order of fuzz/ZqeAnswers.h (the SOAP target's first byte)."""
    names = []
    for line in open(os.path.join(TOP, 'fuzz', 'ZqeAnswers.h')):
        line = line.strip()
        if line.startswith('ZQE_ANSWER('):
            names.append(line[len('ZQE_ANSWER('):].split(',')[0])
    return names


SOAP12 = 'http://www.w3.org/2003/05/soap-envelope'
SOAP11 = 'http://schemas.xmlsoap.org/soap/envelope/'
ZQE_NS = {'ZqDev': 'zqapi/ZqDevice', 'ZqInp': 'zqapi/ZqInpChannel', 'ZqOutp': 'zqapi/ZqOutpChannel',
          'ZqDbg': 'ZqDebug', 'ZqManuf': 'ZqManuf'}


def soap_answer(prefix, op, fields, env=SOAP12, status='200 OK', ctype='application/soap+xml; charset=utf-8'):
    body = ('<?xml version="1.0" encoding="UTF-8"?><SOAP-ENV:Envelope xmlns:SOAP-ENV="%s" '
            'xmlns:Zqapi="http://www.morvik.example/ws/v1/zqapi" xmlns:%s="http://www.morvik.example/ws/v1/%s">'
            '<SOAP-ENV:Body><%s:%sResponse>%s</%s:%sResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>'
            % (env, prefix, ZQE_NS[prefix], prefix, op, fields, prefix, op)).encode()
    return ('HTTP/1.1 %s\r\nContent-Type: %s\r\nContent-Length: %d\r\nConnection: close\r\n\r\n'
            % (status, ctype, len(body))).encode() + body


def make_device_library():
    import base64
    import importlib.util
    spec = importlib.util.spec_from_file_location('st2110', os.path.join(TOP, 'tests', 'Zqapi', 'inpchannel', 'st2110.py'))
    st2110 = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(st2110)

    # ST 2110-20: small progressive and interlaced pictures in every output format, the hostile
    # geometry fixture, and (from the shared captures) the head of the RFC 4175 capture.
    progressive = rtp_records(rfc4175_packets(48, 6, 3))
    interlaced = rtp_records(rfc4175_packets(40, 3, 2, fields=True, per_packet=48))
    for fmt in range(5):
        put('st2110_video', 'progressive-48x6-format%d' % fmt, bytes([fmt]) + progressive)
    put('st2110_video', 'interlaced-40x6-format4', b'\x04' + interlaced)
    put('st2110_video', 'interlaced-40x6-format0', b'\x00' + interlaced)
    fixtures = os.path.join(FIX, 'zqapi', 'st2110')
    put('st2110_video', 'fixture-hostile-geometry',
        b'\x00' + rtp_records([u[2] for u in (udp(d) for d in ip_datagrams(os.path.join(fixtures, 'hostile-geometry.pcap'))) if u]))
    # Records as the card writes them, one out of step.
    raw = []
    for k, p in enumerate(rfc4175_packets(48, 4, 3, per_packet=64)):
        ip = bytearray(20 + 8 + len(p))
        ip[0] = 0x45
        ip[2:4] = struct.pack('>H', len(ip))
        ip[9] = 17
        ip[20 + 4:20 + 6] = struct.pack('>H', 8 + len(p))
        ip[28:] = p
        n = (16 + len(ip) + 7) // 8 * 8
        word = 0xEEEE | (n // 8) << 16 | ((len(ip) + 2) & 0x7FF) << 24 | (36 // 4) << 40 | 1 << 48
        r = struct.pack('<QQ', word, 1700000000 << 32 | k * 20000) + bytes(ip)
        raw.append(r + bytes(n - len(r)))
    raw[3] = b'\xEF' + raw[3][1:]
    put('st2110_video', 'card-records-one-out-of-step', b'\x80' + b''.join(record(r) for r in raw))
    video = find('st2110/generated/rfc4175_*.pcap')
    if video:
        payloads = [u[2] for u in (udp(d) for d in ip_datagrams(video)) if u]
        put('st2110_video', 'real-rfc4175-head-format2', b'\x02' + rtp_records(payloads[:40]))

    # ST 2110-30: stereo L16 packets, 8 channels of L24, the hostile burst and the shared-time
    # fixture, the head of the shared L16 capture.
    put('st2110_audio', 'l16-stereo-1ms', b'\x00' + rtp_records(l16_packets(40), 1000))
    put('st2110_audio', 'l24-8ch-125us', b'\x00' + rtp_records(l16_packets(40, channels=8, samples=4, stamp_step=6)[:40], 125))
    for name, step in (('hostile-audio-burst', 0), ('one-time-loop', 0)):
        payloads = [u[2] for u in (udp(d) for d in ip_datagrams(os.path.join(fixtures, name + '.pcap'))) if u]
        put('st2110_audio', 'fixture-' + name, b'\x00' + rtp_records(payloads[:300], step))
    audio = find('st2110/ebu-list/2110-30/l16_48000_2ch_1ms.pcap')
    if audio:
        payloads = [u[2] for u in (udp(d) for d in ip_datagrams(audio)) if u]
        put('st2110_audio', 'real-l16-head', b'\x00' + rtp_records(payloads[:200], 1000))

    # SOAP answers: each shape of field the schema has, faults, other versions, HTML.
    names = zqe_answer_names()

    def index(name):
        return names.index(name)

    shapes = {
        'ZqDev__GetDisplayName': '<ZqapiResult>0</ZqapiResult><Name>Unit 7</Name>',
        'ZqDev__VpdRead': '<ZqapiResult>0</ZqapiResult><VpdItem>%s</VpdItem>' % base64.b64encode(b'PN:2191 SN:42').decode(),
        'ZqDev__I2CRead': '<ZqapiResult>0</ZqapiResult><Buffer>%s</Buffer>' % base64.b64encode(bytes(range(16))).decode(),
        'ZqInp__GetStatistics': '<ZqapiResult>0</ZqapiResult><Statistics>' + ''.join(
            '<item><m_ZqapiResult>0</m_ZqapiResult><m_StatisticId>%d</m_StatisticId><m_IdXtra>1</m_IdXtra><m_IdXtra>2</m_IdXtra>'
            '<m_ValueType>2</m_ValueType><m_Data><m_ValueBool>true</m_ValueBool><m_ValueDouble>INF</m_ValueDouble>'
            '<m_ValueInt>-3</m_ValueInt><m_ValueULong>18446744073709551615</m_ValueULong><m_ValueLong>-9</m_ValueLong></m_Data></item>'
            % k for k in range(3)) + '</Statistics>',
        'ZqInp__GetConstellationPoints': '<ZqapiResult>0</ZqapiResult><Points>' + ''.join(
            '<item><m_X>%d</m_X><m_Y>%d</m_Y></item>' % (k, -k) for k in range(8)) + '</Points>',
        'ZqInp__LnbSendDiseqcMsg': '<ZqapiResult>0</ZqapiResult><MsgIn>%s</MsgIn>' % base64.b64encode(b'\xe0\x10\x38').decode(),
        'ZqDbg__RegisterCmd': '<ZqapiResult>0</ZqapiResult><CmdOut>%s</CmdOut>' % base64.b64encode(bytes(64)).decode(),
        'ZqManuf__VpdReadRaw': '<ZqapiResult>0</ZqapiResult><VpdData>%s</VpdData>' % base64.b64encode(bytes(range(40))).decode(),
    }
    for name, fields in shapes.items():
        if name not in names:
            continue
        prefix, op = name.split('__')
        for strict in (0, 0x80):
            put('zqe_soap', '%s-%s' % (name, 'strict' if strict else 'lenient'), bytes([index(name) | strict]) + soap_answer(prefix, op, fields))
    for name in names:
        prefix, op = name.split('__')
        put('zqe_soap', 'plain-' + name, bytes([index(name)]) + soap_answer(prefix, op, '<ZqapiResult>0</ZqapiResult>'))
    first = 'ZqDev__GetDisplayName'
    fault = ('<SOAP-ENV:Fault><SOAP-ENV:Code><SOAP-ENV:Value>SOAP-ENV:Receiver</SOAP-ENV:Value></SOAP-ENV:Code>'
             '<SOAP-ENV:Reason><SOAP-ENV:Text xml:lang="en">busy</SOAP-ENV:Text></SOAP-ENV:Reason></SOAP-ENV:Fault>')
    envelope = soap_answer('ZqDev', 'GetDisplayName', '<ZqapiResult>0</ZqapiResult>').replace(
        b'<ZqDev:GetDisplayNameResponse><ZqapiResult>0</ZqapiResult></ZqDev:GetDisplayNameResponse>', fault.encode())
    put('zqe_soap', 'fault-receiver', bytes([index(first)]) + envelope.replace(b'200 OK', b'500 Internal Server Error'))
    put('zqe_soap', 'soap11', bytes([index(first)]) + soap_answer('ZqDev', 'GetDisplayName', '<ZqapiResult>0</ZqapiResult>', env=SOAP11))
    put('zqe_soap', 'html-page', bytes([index(first)]) + b'HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 30\r\n\r\n<html><body>Busy</body></html>')
    put('zqe_soap', 'chunked', bytes([index(first)]) + b'HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml\r\nTransfer-Encoding: chunked\r\n\r\n' +
        b''.join(b'%x\r\n%s\r\n' % (len(c), c) for c in (soap_answer('ZqDev', 'GetDisplayName', '<ZqapiResult>0</ZqapiResult><Name>x</Name>').split(b'\r\n\r\n', 1)[1][i:i + 100] for i in range(0, 400, 100)) if c) + b'0\r\n\r\n')
    put('zqe_soap', 'attributes-40', bytes([index(first)]) + soap_answer('ZqDev', 'GetDisplayName', '<ZqapiResult %s>0</ZqapiResult>' % many_attributes(40)))

    # WS-Discovery ProbeMatches relating to the target's probe.
    message = '6a2b1c9e-d0d0-000000d0'

    def probe_match(relates, xaddrs='http://10.77.0.100:8000/', extra=''):
        info = ''.join('<%s>%d</%s>' % (n, v, n) for n, v in (('Serial', 3100000001), ('TypeNumber', 3100), ('FirmwareVersion', 4),
                                                               ('FirmwareVariant', 0), ('Ip', 0), ('Mac', 0x0014F4000001),
                                                               ('OpMode', 0), ('Port', 8000)))
        return ('<?xml version="1.0" encoding="UTF-8"?>\n<s:Envelope xmlns:s="%s" xmlns:wsa="http://schemas.xmlsoap.org/ws/2004/08/addressing" '
                'xmlns:wsd="http://schemas.xmlsoap.org/ws/2005/04/discovery" xmlns:z="http://www.morvik.example/ws/v1/zqapi">'
                '<s:Header><wsa:MessageID>urn:uuid:answer-1</wsa:MessageID><wsa:RelatesTo>%s</wsa:RelatesTo>'
                '<wsa:To>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</wsa:To>'
                '<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</wsa:Action></s:Header>'
                '<s:Body><wsd:ProbeMatches><wsd:ProbeMatch><wsa:EndpointReference><wsa:Address>urn:uuid:0000-0001</wsa:Address>'
                '</wsa:EndpointReference><wsd:Types>z:ZQE</wsd:Types><wsd:XAddrs>%s</wsd:XAddrs><wsd:MetadataVersion>1</wsd:MetadataVersion>'
                '<z:DeviceInfoShort>%s</z:DeviceInfoShort>%s</wsd:ProbeMatch></wsd:ProbeMatches></s:Body></s:Envelope>'
                % (SOAP12, relates, xaddrs, info, extra)).encode()
    put('zqe_probe_match', 'related', probe_match(message))
    put('zqe_probe_match', 'other-probe', probe_match('00000000-0000-0000d0'))
    put('zqe_probe_match', 'xaddrs-list', probe_match(message, 'http://10.77.0.5:8000/zqe http://[fe80::1]:8000/'))
    put('zqe_probe_match', 'extra-element', probe_match(message, extra='<z:Location>rack 4</z:Location>'))

    # RTXP: data packets of whole blocks in and out of order, extended status headers, a resend
    # request, a keep-alive.
    def rtxp(flags, seq, payload=b'', extended=None):
        head = struct.pack('>BBHHH', flags & 0xFF, flags >> 8, len(payload), seq, 0)
        if extended is not None:
            head += struct.pack('>II', *extended[:2]) + struct.pack('<HH', *extended[2:4]) + struct.pack('>II', *extended[4:6])
        return head + payload
    ts = bytes([0x47, 0x1F, 0xFF, 0x10] + [0xFF] * 184)
    block = (ts * 6)[:1024]
    packets = [rtxp(0x10, s, block) for s in (0, 1, 3, 2, 5)] + [rtxp(0x90, 6, block, (1000, 4096, 1, 0, 2000000, 7))]
    packets += [rtxp(0x20, 4), rtxp(0x40, 0), rtxp(0x80, 0, b'', (1, 2, 3, 4, 5, 6)), rtxp(0x110, 4, block)]
    for mode in range(6):
        put('rtxp', 'blocks-mode%d' % mode, bytes([mode]) + b''.join(record(p) for p in packets))

    # Demodulator streams: BBFRAMEs with GSE packets across frames, L3 frames, packet-stream
    # packets, transparent units, ALP in transport packets.
    def gse(length, fill, start=True, end=True):
        return bytes([(0x80 if start else 0) | (0x40 if end else 0) | 0x20 | (length >> 8), length & 0xFF]) + bytes([fill]) * length

    def bbframe(field, syncd=0, tsgs=1):
        return bytes([tsgs << 6, 0, 0, 0, (len(field) * 8) >> 8, (len(field) * 8) & 0xFF, 0, syncd >> 8, syncd & 0xFF, 0]) + field
    stream = gse(30, 0xAA) + gse(50, 0xBB) + gse(400, 0xCC)
    frames = [bbframe(stream[:60]), bbframe(stream[60:300]), bbframe(stream[300:] + bytes(4))]
    put('demod_streams', 'gse-bbframes', b'\x00\x00' + b''.join(record(f) for f in frames))
    put('demod_streams', 'gse-l3', b'\x01\x00' + b''.join(record(b'\xB8\x00\x00\x01' + f) for f in frames))
    put('demod_streams', 'gse-l3-prefix', b'\x02\x00' + b''.join(record(bytes(8) + b'\xB8\x00\x00\x01' + f) for f in frames))
    put('demod_streams', 'gse-payloads', b'\x03\x00' + b''.join(record(bytes([1, 0]) + stream[i:i + 90]) for i in range(0, len(stream), 90)))

    def ps_packet(kind, payload, start=True):
        return bytes([0x48, kind]) + struct.pack('<II', 1700000000, 5000) + bytes([0x80 if start else 0, len(payload) - 1]) + payload
    ps = b''.join(ps_packet(2, ts) for _ in range(4)) + ps_packet(3, stream[:200]) + ps_packet(3, stream[200:456], False)
    for option in range(6):
        put('demod_streams', 'packet-stream-mode%d' % option, bytes([4, option]) + b''.join(record(ps[i:i + 300]) for i in range(0, len(ps), 300)))
    unit = lambda k: bytes([0xB8, 0, k & 0xFF, 0]) + ts + bytes(216 - 4 - 188)
    units = b''.join(unit(k) for k in range(6))
    for option in range(5):
        put('demod_streams', 'transparent-mode%d' % option, bytes([5, option]) + b''.join(record(units[i:i + 500]) for i in range(0, len(units), 500)))
    alp_ts = bytes([0x47, 0x40, 0x30, 0x10, 0x00]) + bytes([0x00, 0x20]) + bytes(181)
    put('demod_streams', 'alp-in-ts', b'\x06\x00' + record(alp_ts * 4))
    l3 = b'\xB8\x00\x00\x01' + bbframe(ts * 3, 0, 3)
    for option in (0, 1, 2, 0x80):
        put('demod_streams', 'l3-ts-%02x' % option, bytes([7, option]) + record((bytes(option % 3 and (4 if option % 3 == 1 else 8))) + l3) * 3)

    # The DAB program road: the project's ETI fixture and, from the shared captures, the head of
    # the three-service ensemble (DAB+ and MP2 sub-channels).
    put('dab_program', 'small-mp2-2frames', read(FIX, 'dab', 'small_mp2.eti')[:6144 * 2])
    eti = os.path.join(DATA, 'dab', 't3_ensemble_mode1_3svc_250frames.eti')
    if os.path.exists(eti):
        put('dab_program', 't3-ensemble-10frames', read(eti)[:6144 * 10])

    # Catalogues of simulated devices: the project's own, and one of every family and input kind.
    put('sim_catalogue', 'fixture-devices', read(FIX, 'zqapi', 'devices.xml'))
    put('sim_catalogue', 'fixture-receivers', read(FIX, 'devices', 'receivers.xml'))
    put('sim_catalogue', 'families', (
        '<catalogue><driver name="ZqPcie" version="2.1.0.0"/><zqeservice/>'
        '<device family="pcie" type="2191" serial="2191002112" blocks="1" firmware="3" vpd="PN=2191;SN=1">'
        '<port caps="52 63 77 94" mac="02:00:5e:21:10:21"><input pcap="/none.pcap" loop="1"/><network link="up" speed="0" enable="1" max="5"/></port>'
        '<port caps="1 2"><input ts="/none.ts" rate="38000000"/></port></device>'
        '<device family="usb" type="2838" serial="2838000001" usb="1" usbspeed="2"><port caps="3"><input sdi="1080i50"/></port></device>'
        '<device family="network" type="3100" serial="3100000077"><canned operation="ZqDev:GetDisplayName" status="404"/></device>'
        '<event at="100" kind="removal" serial="2838000001"/></catalogue>').encode())

    # SDI ancillary words: a line with its EAV and SAV around two ST 291 packets (an ST 272 audio
    # data packet and a user packet), in SD (one stream) and HD (C and Y interleaved).
    def parity(v):
        return v | (0x100 if bin(v).count('1') % 2 else 0) | (0 if bin(v).count('1') % 2 else 0x200)

    def adf(did, sdid, payload):
        body = [parity(did), parity(sdid), parity(len(payload))] + [p & 0x3FF for p in payload]
        check = sum(body) & 0x1FF
        return [0x000, 0x3FF, 0x3FF] + body + [check | (0 if check & 0x100 else 0x200)]
    audio = [0x200 | (k * 37 & 0x1FF) for k in range(36)]
    line = [0x3FF, 0, 0, 0x274] + adf(0xFF, 0x00, audio) + adf(0x61, 0x02, [1, 2, 3, 0xFF, 0x80]) + [0x3FF, 0, 0, 0x200]
    sd = b''.join(struct.pack('<H', w) for w in line * 3)
    hd = b''.join(struct.pack('<HH', 0x040, w) for w in line * 3)
    for index, words in ((0, sd), (1, sd), (2, hd), (3, hd), (4, hd)):
        for space in (0, 0x80):
            put('sdi_anc', 'line-packets-standard%d-%s' % (index, 'vanc' if space else 'hanc'), bytes([index | space, 10]) + words)

    # Audio metadata: the independent RDD 6 writer's driver buffer of ST 2020 packets.
    import subprocess
    import tempfile
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, 'rdd6.bin')
        if subprocess.run(['python3', os.path.join(TOP, 'tests', 'Zqapi', 'os', 'rdd6_writer.py'), out],
                          stdout=subprocess.DEVNULL).returncode == 0:
            put('audio_metadata', 'rdd6-writer-buffer', read(out))

    # Carrier ID: frames as the generator written from the standard sends them (each four times
    # with one sync word, the word complemented from one frame to the next), one copy with errors
    # in both halves, so that the majority vote has its history; a loss of signal between.
    # The generator's frame coding needs no numpy (only its IQ writer does): a stand-in lets it load.
    import sys
    import types
    sys.modules.setdefault('numpy', types.ModuleType('numpy'))
    spec = importlib.util.spec_from_file_location('cidgen', os.path.join(TOP, 'tools', 'cidfixtures', 'cidgen.py'))
    cidgen = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(cidgen)
    signal = {'standard': True, 'frames': [
        {'id': '0123456789abcdef', 'type1': 1, 'content1': 'a1b2c3', 'type2': 2, 'content2': '00ff00'},
        {'id': 'fedcba9876543210', 'type1': 3, 'content1': '123456', 'type2': 4, 'content2': '654321'}]}
    sent = [''.join(str(b) for b in cidgen.frame_bits(f, complemented)) for f, complemented in cidgen.sent_frames(signal)]
    if sent:
        def pack(bits):
            bits += '0' * (-len(bits) % 8)
            return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
        copies = cidgen.COPIES
        put('cid_frames', 'two-frames-four-times', pack(''.join(sent)))
        flipped = ''.join(('1' if b == '0' else '0') if i in (30, 31, 140, 200) else b for i, b in enumerate(sent[0]))
        put('cid_frames', 'errors-and-signal-loss',
            pack(sent[0] * 2 + flipped * 2) + b'\x01\x00' + pack(''.join(sent[copies:copies + 3])))


# ---- receivers and SDI: descriptors, T2-MI, L3 frames, IQ packets, DAB audio, ANC, VBI, USB ----

def crc32_mpeg(data):
    crc = 0xFFFFFFFF
    for b in data:
        crc ^= b << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if crc & 0x80000000 else (crc << 1) & 0xFFFFFFFF
    return crc


def crc8_dvbs2(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = ((crc << 1) ^ 0xD5) & 0xFF if crc & 0x80 else (crc << 1) & 0xFF
    return crc


def ts_null_free(fill, pid=0x100, cc=0):
    return bytes([0x47, pid >> 8, pid & 0xFF, 0x10 | cc]) + bytes([fill]) * 184


def mode_adapted(packets):
    """Transport packets as the mode adaptation of DVB-S2 and DVB-T2 (normal mode) sends them: each
    sync byte replaced by the CRC-8 of the packet before (the first keeps its sync byte)."""
    out = bytearray()
    previous = None
    for p in packets:
        out += bytes([crc8_dvbs2(previous[1:]) if previous else p[0]]) + p[1:]
        previous = p
    return bytes(out)


def bbheader(matype1, matype2, dfl_bits, syncd, upl=188 * 8, mode=0):
    h = bytes([matype1, matype2, upl >> 8, upl & 0xFF, dfl_bits >> 8, dfl_bits & 0xFF, 0x47, syncd >> 8, syncd & 0xFF])
    return h + bytes([crc8_dvbs2(h) ^ mode])


def t2mi_packet(kind, payload, count=0):
    bits = len(payload) * 8
    head = bytes([kind, count & 0xFF, 0, 0, bits >> 8, bits & 0xFF]) + payload
    return head + struct.pack('>I', crc32_mpeg(head))


def t2mi_in_ts(packets, pid):
    """T2-MI packets cut into TS packets of the PID, a pointer field where one starts."""
    data = b''.join(packets)
    starts = []
    at = 0
    for p in packets:
        starts.append(at)
        at += len(p)
    out = bytearray()
    pos = cc = 0
    while pos < len(data):
        first = next((x for x in starts if pos <= x < pos + 183), None)
        head = bytearray([0x47, pid >> 8, pid & 0xFF, 0x10 | cc])
        if first is not None:
            head[1] |= 0x40
            head.append(first - pos)
            take = 183
        else:
            take = 184
        chunk = data[pos:pos + take]
        out += head + chunk + b'\xFF' * (188 - len(head) - len(chunk))
        pos += take
        cc = (cc + 1) & 0xF
    return bytes(out)


def pack_bits(fields):
    """(value, width) fields most significant bit first, padded with zeros to a whole byte."""
    acc = bits = 0
    for v, w in fields:
        acc = (acc << w) | (v & ((1 << w) - 1))
        bits += w
    pad = -bits % 8
    return (acc << pad).to_bytes((bits + pad) // 8, 'big')


def t2mi_seeds(pid):
    """Baseband frames of PLP 0 in normal and high-efficiency mode, an L1-current packet and
    timestamp packets, as T2-MI in TS packets of the PID."""
    packets = [ts_null_free(0xA0 + k, cc=k) for k in range(5)]
    stream = mode_adapted(packets)
    hem = b''.join(p[1:] for p in packets)
    bb = []
    # Normal mode: sync bytes kept, UPL 188 bytes, SYNCD 0.
    field = stream[:400]
    bb.append(t2mi_packet(0x00, bytes([0, 0, 0x80]) + bbheader(0xF0, 0, len(field) * 8, 0) + field, 0))
    field = stream[400:752]
    bb.append(t2mi_packet(0x00, bytes([1, 0, 0]) + bbheader(0xF0, 0, len(field) * 8, (564 - 400) * 8) + field, 1))
    # High efficiency mode, packets without their sync bytes.
    field = hem[:300]
    bb.append(t2mi_packet(0x00, bytes([2, 0, 0]) + bbheader(0xF0 | 0x08, 0, len(field) * 8, 0, mode=1) + field, 2))
    # L1-current: frame index, reserved, the L1-pre (168 bits), the configurable L1-post's length
    # in bits and the configurable L1-post: one RF channel, one PLP, no auxiliary stream.
    pre = [(0x00, 8), (0, 1), (0, 3), (0, 4), (0, 1), (1, 3), (0, 4), (1, 4), (0, 2), (0, 2), (350, 18), (300, 18),
           (7, 4), (0, 8), (0x4001, 16), (0x3001, 16), (0x8001, 16), (2, 8), (100, 12), (0, 3), (0, 1), (1, 3), (0, 3),
           (2, 4), (0, 1), (0, 1), (0, 4)]
    conf = [(0, 15), (1, 8), (0, 4), (0, 8), (0, 3), (506000000, 32),
            (0, 8), (1, 3), (3, 5), (0, 1), (0, 3), (0, 8), (0, 8), (2, 3), (2, 3), (1, 1), (1, 2), (200, 10), (1, 8),
            (3, 8), (0, 1), (0, 1), (0, 1), (0, 11), (0, 2), (0, 1), (0, 1), (0, 32)]
    conf_bits = sum(w for _, w in conf)
    l1 = bytes([3, 0]) + pack_bits(pre) + struct.pack('>H', conf_bits) + pack_bits(conf)
    bb.append(t2mi_packet(0x10, l1, 3))
    # Timestamps: bandwidth code 2 (8 MHz), seconds since 2000 and sub-seconds.
    for k in range(2):
        ts = bytes([0x02]) + (600000000 + k).to_bytes(5, 'big') + bytes([0, 0, 0x10 * k, 0, 0, 0])
        bb.append(t2mi_packet(0x20, ts, 4 + k))
    return t2mi_in_ts(bb, pid)


def l3_frame(prefix, pls, counter, matype1, field, syncd=0, upl=188 * 8, broken=False):
    h = bbheader(matype1, 0, len(field) * 8, syncd, upl)
    if broken:
        h = h[:9] + bytes([h[9] ^ 0x55])
    return prefix + bytes([0xB8, pls, 0, counter]) + h + field


def iq_packet(n, w, values):
    """An SDR IQ packet: sync, width and pairs, 8 bytes not looked at, 2n values of w bits packed
    from bit 31 of each little-endian word down."""
    acc = bits = 0
    words = []
    for v in values:
        acc = (acc << w) | (v & ((1 << w) - 1))
        bits += w
        while bits >= 32:
            bits -= 32
            words.append((acc >> bits) & 0xFFFFFFFF)
    if bits:
        words.append((acc << (32 - bits)) & 0xFFFFFFFF)
    head = struct.pack('<II', 0x789A8765, w | n << 16) + bytes(8)
    return head + b''.join(struct.pack('<I', x) for x in words)


def vitc_line(groups):
    """A VANC line of 1440 words with VITC: bits of 7 and 8 samples from luma sample 26, 768 high
    and 64 low."""
    bits = []
    for g in groups[:8]:
        bits += [1, 0] + [(g >> i) & 1 for i in range(8)]
    bits += [1, 0] + [(groups[8] >> i) & 1 for i in range(8)]
    luma = [64] * 720
    at = 26
    for n, b in enumerate(bits):
        width = 7 if n % 2 else 8
        for i in range(at, min(720, at + width)):
            luma[i] = 768 if b else 64
        at += width
    return luma


def teletext_line(data):
    """A teletext (system B) line: clock run-in, framing code and 42 bytes, LSB first, at
    6.9375 Mbit/s on 13.5 MHz samples, 620 high and 64 low."""
    bits = []
    for byte in bytes([0x55, 0x55, 0x27]) + data:
        bits += [(byte >> i) & 1 for i in range(8)]
    luma = [64] * 720
    for k, b in enumerate(bits):
        first = int(10 + k * 13.5 / 6.9375)
        last = int(10 + (k + 1) * 13.5 / 6.9375)
        for i in range(first, min(720, last)):
            luma[i] = 620 if b else 64
    return luma


def words_of_luma(luma):
    out = bytearray()
    for y in luma:
        out += struct.pack('<HH', 0x200, y)
    return bytes(out)


def line21_luma(b0, b1):
    """A line 21 caption line as the decoder reads it: black up to the run-in, seven cycles of
    run-in, the start bits, then 16 bits of 27 samples."""
    runs = [10, 20] + [13] * 13 + [54]
    word = (b0 | b1 << 8)
    luma = []
    level = 1
    luma += [80] * runs[0]  # above black: not yet the signal
    for k, r in enumerate(runs[1:]):
        luma += [1 if k % 2 == 0 else 117] * r
    # The start bit (1), then the data bits.
    bits = [1] + [(word >> i) & 1 for i in range(16)]
    for b in bits:
        luma += [117 if b else 1] * 27
    luma += [1] * (720 - len(luma))
    return bytes(luma[:720])


def wss_luma(bits, count=14):
    """WSS: black, then the run-in and start code in elements of 2.7 samples, then the bits
    (biphase: 1 is high then low)."""
    elements = [5, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 3, 4, 5, 5]
    luma = [16] * 15
    level = 169
    for e in elements:
        luma += [level] * int(round(e * 2.7))
        level = 16 if level == 169 else 169
    for k in range(count):
        one = (bits >> k) & 1
        luma += [169 if one else 16] * 8 + [16 if one else 169] * 8
    luma += [16] * (720 - len(luma))
    return bytes(luma[:720])


class UsbStream:
    """The word stream of a USB device's SDI input, frame mode 1 (ancillary data only), written
    from the stream's rules: symbols of 10 bits from bit 0 of each word up."""

    def __init__(self):
        self.words = []
        self.acc = 0
        self.bits = 0

    def sym(self, v):
        self.acc |= (v & 0x3FF) << self.bits
        self.bits += 10
        if self.bits >= 32:
            self.words.append(self.acc & 0xFFFFFFFF)
            self.acc >>= 32
            self.bits -= 32

    def pad(self):
        if self.bits > 0:
            self.words.append(self.acc & 0xFFFFFFFF)
        self.acc = self.bits = 0

    def word(self, w):
        self.pad()
        self.words.append(w)

    def frame(self, sequence, lines, field2, blanking, hd, packets, mode=1):
        self.word(0xF0000000)
        self.word(sequence | mode << 8)
        for line in range(1, lines + 1):
            run = packets.get(line, [])
            if hd:
                # C and Y symbol by symbol, C first; each stream ends with 0x3FE.
                for c, y in zip(run + [0x3FE], run + [0x3FE]):
                    self.sym(c)
                    self.sym(y)
            else:
                for v in run + [0x3FE]:
                    self.sym(v)
            self.sym((0x100 if field2(line) else 0) | (0x80 if blanking(line) else 0))
            self.pad()
            if blanking(line):
                if hd:
                    self.sym(0x3FE)
                    self.sym(0x3FE)
                else:
                    self.sym(0x3FE)
                self.pad()
        self.word(0x000FFFFF)

    def data(self):
        self.pad()
        return b''.join(struct.pack('<I', w) for w in self.words)


def anc_words(did, sdid, data):
    import importlib.util
    spec = importlib.util.spec_from_file_location('st291', os.path.join(TOP, 'tests', 'Zqapi', 'sdi', 'st291_writer.py'))
    st291 = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(st291)
    return st291.packet(did, sdid, data)


def make_receivers():
    import importlib.util
    import json
    import subprocess
    import tempfile

    # Second-generation descriptors: the independent encoder's device, then each of its hostile
    # variants (the chunks it replaces). One record a chunk: its number, then its bytes; the blob
    # as number 0xFF; the last byte the variant level.
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([sys.executable, os.path.join(TOP, 'tests', 'Zqapi', 'tool', 'bb2_descriptor.py'), 'make', tmp],
                       check=True, stdout=subprocess.DEVNULL)
        chunks = {}
        for name in os.listdir(tmp):
            if name.startswith('chunk_') and name.endswith('.bin'):
                chunks[int(name[6:-4])] = read(tmp, name)
        blob = read(tmp, 'blob.bin')

        def seed(chunks, blob, level):
            body = b''.join(record(bytes([k]) + v) for k, v in sorted(chunks.items()))
            if blob is not None:
                body += record(b'\xFF' + blob)
            return body + bytes([level & 0xFF])

        put('bb2_descriptor', 'described-device', seed(chunks, blob, 10))
        put('bb2_descriptor', 'described-device-level-0', seed(chunks, blob, 0))
        hostile = json.loads(read(tmp, 'hostile.json'))
        for case, what in sorted(hostile.items()):
            replaced = dict(chunks)
            for k, path in what['chunks'].items():
                replaced[int(k)] = read(path)
            put('bb2_descriptor', 'hostile-' + case.replace('_', '-'),
                seed(replaced, read(what['blob']) if what.get('blob') else blob, 10))

    # T2-MI on PID 0x40: baseband frames in both modes, L1-current, timestamps; then the same
    # with an extra PID and null packets between. The header: PID, PLP, block size and bandwidth.
    own = t2mi_seeds(0x40)
    put('t2mi', 'bbframes-l1-timestamps', bytes([0x00, 0x40, 0, 0x12]) + own)
    mixed = b''.join(own[at:at + 188] + ts_null_free(0xFF, 0x1FFF) for at in range(0, len(own), 188))
    put('t2mi', 'with-null-packets-small-blocks', bytes([0x00, 0x40, 0, 0x02]) + mixed)
    real = os.path.join(DATA, 'peer', 'input', 'test-109.ts')
    if os.path.exists(real):
        data = read(real)
        put('t2mi', 'real-test-109-head', bytes([0x10, 0x00, 0, 0x32]) + data[:188 * 120])
        put('t2mi', 'real-test-109-tail-plp1', bytes([0x10, 0x00, 1, 0x72]) + data[188 * 100:188 * 220])

    # L3 frames: transport-stream frames in each prefix form, a frame cut across reads, garbage
    # between frames, a broken header CRC, a full-frame padded one, a generic-stream frame.
    packets = mode_adapted([ts_null_free(0x30 + k, cc=k) for k in range(7)])
    for option, prefix in ((0, b''), (1, b'\x10\x20\x30\x40'), (2, bytes(range(8)))):
        frames = []
        for k in range(4):
            field = packets[k * 250:(k + 1) * 250]
            syncd = 0 if k == 0 else (188 - (k * 250) % 188) % 188 * 8
            frames.append(l3_frame(prefix[:4] + bytes([k * 16]) + prefix[5:] if len(prefix) > 4 else prefix,
                                   0x04 + 2 * k, k, 0xF0, field, syncd))
        body = b''.join(frames)
        put('l3_frames', 'ts-frames-prefix%d' % len(prefix), bytes([option]) + record(body[:300]) + record(body[300:]))
        garbage = frames[0] + b'\xB8\x00\x00\x00' * 5 + frames[1][:20] + frames[2] + l3_frame(prefix, 4, 9, 0xF0, packets[:100], broken=True) + frames[3]
        put('l3_frames', 'garbage-and-broken-crc-prefix%d' % len(prefix), bytes([option | 0x08]) + record(garbage))
    put('l3_frames', 'full-frame-padding', bytes([0x04 | 1]) + record(l3_frame(b'\0' * 4, 0x04, 0, 0xF0, packets[:200]) + bytes(5000)))
    put('l3_frames', 'generic-stream-multi-isi', bytes([0x02 | 0x10]) + record(b''.join(
        l3_frame(bytes(8), 0x06, k, 0x50 | (k & 1) << 5, bytes(range(k, k + 120)), upl=0) for k in range(6))))

    # IQ packets: each width, packets across the ring's end, garbage between, raw copying.
    for w, n in ((16, 32), (12, 64), (10, 64)):
        vals = [(k * 37) & ((1 << w) - 1) for k in range(2 * n)]
        pk = iq_packet(n, w, vals)
        widx = {10: 0, 12: 1, 16: 2}[w]
        npar = {16: n - 1, 12: n // 8 - 1, 10: n // 8 - 1}[w]
        put('iq_unpack', 'packets-w%d' % w, bytes([widx | 0x18, npar]) + record(pk * 3) + record(b'\x01\x02\x03\x04' * 3 + pk) + record(pk[:30]) + record(pk[30:] + pk))
    put('iq_unpack', 'raw-copy', bytes([0x06, 3]) + record(bytes(range(256)) * 4))

    # DAB audio: Layer II frames (128 kbit/s, 48 kHz), DAB+ super frames of 64 kbit/s with six
    # access units (48 kHz AAC-LC), blocks of the wrong size; the shared sub-channel inputs.
    mp2 = b''.join(b'\xFF\xFD\x84\x04' + bytes(380) for _ in range(4))
    put('dab_audio', 'mp2-128k-frames', bytes([0x80 | 0x20 | 15]) + record(mp2[:500]) + record(mp2[500:]))
    superframe = bytearray(880)
    superframe[2] = 0x40  # 48 kHz, no SBR, mono
    starts = [14 + 140 * k for k in range(1, 6)]
    for k, st in enumerate(starts):
        bit = 24 + 12 * k
        at = bit // 8
        if bit % 8 == 0:
            superframe[at] = st >> 4
            superframe[at + 1] = (superframe[at + 1] & 0x0F) | ((st & 0x0F) << 4)
        else:
            superframe[at] = (superframe[at] & 0xF0) | (st >> 8)
            superframe[at + 1] = st & 0xFF
    put('dab_audio', 'dabplus-64k-superframes', bytes([0x20 | 7]) + bytes(superframe) * 2)
    put('dab_audio', 'dabplus-blocks-of-wrong-size', bytes([0x40 | 7]) + record(bytes(superframe) * 2) + record(bytes(superframe[:700])))
    mp2real = os.path.join(DATA, 'dab', 'svc3_128k.mp2')
    if os.path.exists(mp2real):
        data = read(mp2real)
        put('dab_audio', 'real-mp2-128k-head', bytes([0x80 | 0x20 | 15]) + record(data[:384 * 6]) + record(data[384 * 6:384 * 9 + 100]))
    for name, rate in (('svc1_64k_heaac', 64), ('svc2_96k_aaclc', 96)):
        path = os.path.join(DATA, 'dab', name + '.dabp')
        if os.path.exists(path):
            data = read(path)
            size = 120 * rate // 8
            frames = b''.join(data[at:at + 110 * rate // 8] for at in range(0, min(len(data), size * 4), size))
            put('dab_audio', 'real-' + name.replace('_', '-') + '-head', bytes([0x20 | (rate // 8 - 1)]) + frames)

    # Matrix ANC: the independent ST 291 writer's layouts, each line with packets as a record (the
    # first lines only), the compact runs whole.
    layouts = {'sd-hanc': (0, False, False), 'sd-vanc': (0, True, False), 'hd-hanc': (2, False, False),
               'hd-vanc': (2, True, False), 'sd-hanc-compact': (0, False, True), 'hd-hanc-compact': (2, False, True),
               'hd-vanc-compact': (2, True, True), '3gb-hanc': (5, False, False)}
    words_per_line = {'sd-hanc': 288, 'sd-vanc': 1440, 'hd-hanc': 720, 'hd-vanc': 1920, '3gb-hanc': 720}
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([sys.executable, os.path.join(TOP, 'tests', 'Zqapi', 'sdi', 'st291_writer.py'), 'all', '7', tmp],
                       check=True, stdout=subprocess.DEVNULL)
        for layout, (std, vanc, compact) in layouts.items():
            base = os.path.join(tmp, layout)
            first = bytes([std | (0x80 if vanc else 0) | (0x40 if compact else 0)])
            body = b''
            lines = sorted({int(l.split()[0]) for l in read(base + '.txt').decode().split('\n') if l.strip()})
            for s in (0, 1):
                if not os.path.exists('%s.%d' % (base, s)):
                    continue
                data = read('%s.%d' % (base, s))
                if compact:
                    for at in range(0, min(len(data), 4 * 32000), 32000):
                        piece = data[at:at + 32000]
                        place = at // 2
                        body += record(struct.pack('>H', place & 0xFFFF) + bytes([s | (place >> 16) << 1, 0]) + piece)
                    continue
                per = words_per_line[layout] * 2
                start = 1 if vanc else 1
                for line in lines[:24]:
                    row = line - start if not vanc else line - 1
                    piece = data[row * per:(row + 1) * per]
                    if piece:
                        body += record(struct.pack('>H', row) + bytes([s, 0]) + piece)
            # Row options: ANC on, all services, audio.
            put('mx_anc', 'writer-' + layout, first + b'\x27' + body)
    # ST 272 audio in the SD HANC: on each of the first lines one data packet of group 1 (DID
    # 0x2FF, DC 36: three sample sets of four channels, 20-bit samples in three 9-bit words each).
    def sd_audio_packet(did, dbn, first):
        udw = []
        for k in range(3):
            for ch in range(4):
                v = (ch << 1) | ((first + k) & 0xFFFFF) << 3
                for part in range(3):
                    nine = (v >> (9 * part)) & 0x1FF
                    udw.append(nine | (0 if nine & 0x100 else 0x200))
        body = [did & 0xFF, dbn, len(udw)]
        body = [b | (bin(b).count('1') & 1) << 8 | (1 - (bin(b).count('1') & 1)) << 9 for b in body] + udw
        total = sum(w & 0x1FF for w in body) & 0x1FF
        return [0x000, 0x3FF, 0x3FF] + body + [total | (0 if total & 0x100 else 0x200)]

    def xyz(f, v, h):
        return 0x200 | f << 8 | v << 7 | h << 6 | (v ^ h) << 5 | (f ^ h) << 4 | (f ^ v) << 3 | (f ^ v ^ h) << 2

    audio = b''
    for line in range(1, 40):
        v = 1 if line <= 22 else 0
        # EAV, the packet, the rest of the line blank, SAV.
        words = [0x3FF, 0, 0, xyz(0, v, 1)] + sd_audio_packet(0xFF, line & 0xFF, line * 3)
        words += [0x200 if k % 2 == 0 else 0x040 for k in range(284 - len(words))] + [0x3FF, 0, 0, xyz(0, v, 0)]
        audio += record(struct.pack('>H', line - 1) + b'\x00\x00' + b''.join(struct.pack('<H', w) for w in words))
    put('mx_anc', 'sd-hanc-st272-audio', b'\x00\x27' + audio)

    # SD VBI lines on a 625-line VANC: teletext and VITC lines, as the row names them; the time
    # code's nine bytes from the reference written from the time-code standard alone.
    spec = importlib.util.spec_from_file_location('vitc', os.path.join(TOP, 'tests', 'Zqapi', 'sdi', 'vitc_reference.py'))
    vitc_reference = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(vitc_reference)
    timecode = vitc_reference.vitc(11, 5, 43, 21)
    vbi = record(struct.pack('>H', 13) + b'\x00\x00' + words_of_luma(vitc_line(timecode)))
    vbi += record(struct.pack('>H', 6) + b'\x00\x00' + words_of_luma(teletext_line(bytes(range(42)))))
    put('mx_anc', 'sd-vanc-vitc-teletext', b'\x80\x43' + vbi)

    # VBI lines for the line readers.
    put('vbi_lines', 'vitc', b'\x00' + words_of_luma(vitc_line(timecode)))
    put('vbi_lines', 'vitc-check-broken', b'\x00' + words_of_luma(vitc_line(timecode[:8] + [timecode[8] ^ 0x10])))
    put('vbi_lines', 'teletext', b'\x03' + words_of_luma(teletext_line(bytes(0x40 + k for k in range(42)))))
    put('vbi_lines', 'teletext-8bit', b'\x83' + bytes(y >> 2 for y in teletext_line(bytes(range(42)))))
    put('vbi_lines', 'line21', b'\x80' + line21_luma(0x94, 0x2C))
    put('vbi_lines', 'wss', b'\x80' + wss_luma(0x2A5, 14))
    put('vbi_lines', 'wss-short', b'\x80' + wss_luma(0x9, 4)[:200])

    # USB word streams: 625-line and 1080i50 frames in frame mode 1 with packets on a few lines,
    # in chunks of odd sizes; a frame whose header names mode 2 after them.
    tag = [0x000, 0x3FF, 0x3FF, 0x250, 0x101, 0x101, 0x207, 0x1FF]
    sd = UsbStream()
    sd.word(0x000FFFFF)
    for k in range(2):
        sd.frame(k, 625, lambda l: l >= 313, lambda l: not (23 <= l <= 310 or 336 <= l <= 623), False, {9: tag, 20: tag})
    data = sd.data()
    put('usb_words', 'sd625-mode1-two-frames', b'\x00' + record(data[:1001]) + record(data[1001:4003]) + record(data[4003:]))
    hd = UsbStream()
    hd.word(0x000FFFFF)
    hd.frame(0, 1125, lambda l: l >= 564, lambda l: not (21 <= l <= 560 or 584 <= l <= 1123), True, {9: tag, 10: tag})
    data = hd.data()
    put('usb_words', 'hd1080i-mode1', b'\x02' + record(data))
    put('usb_words', 'hd1080i-mode1-matrix', b'\x06' + record(data[:777]) + record(data[777:]))
    put('usb_words', 'sd625-then-mode-15', b'\x00' + record(sd.data()) + record(struct.pack('<III', 0xF0000000, 0x0F02, 0) + bytes(64)))


def make_captures():
    # Capture files: the head of each shared classic and pcapng capture (VLAN tags, RTP, IPv6
    # beside IPv4, 204-byte packets), cut mid-record, and the ATSC 3.0 ALP one of another link type.
    for pattern in ('peer/input/test-162.pcap', 'peer/input/test-176.pcapng', 'peer/input/test-171.11.pcapng',
                    'peer/input/test-102.pcapng', 'atsc3/alp-derived/*.pcap'):
        path = find(pattern)
        if path:
            put('capture_files', 'head-' + os.path.basename(path), read(path)[:20000])


def main():
    make_captures()
    make_ts()
    make_mp4()
    make_ott()
    make_atsc3()
    make_dab()
    make_device_library()
    make_receivers()


if __name__ == '__main__':
    main()
