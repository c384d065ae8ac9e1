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
with a link mapping table of their flows, as the ALP target's seeds. Standard library only. Existing seed files of the same names are replaced; others are kept (the
inputs a fuzzer found and that were added by hand)."""

import argparse
import glob
import gzip
import os
import struct
import zlib

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
_parser = argparse.ArgumentParser(description='Writes the seed corpora of the fuzz targets.')
_parser.add_argument('testdata', nargs='?', default=os.path.join(TOP, '..', 'shared', 'testdata'),
                     help='the shared captures (may be missing or partial)')
_parser.add_argument('--out', default=os.path.join(TOP, 'fuzz', 'corpus'),
                     help='the folder the <target>/ seed folders go to (default: fuzz/corpus)')
_parser.add_argument('--atsc3gen', help='the capture generator, for the ALP seeds of the generated fixtures')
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


def make_dab():
    eti = os.path.join(DATA, 'dab', 't3_ensemble_mode1_3svc_250frames.eti')
    if os.path.exists(eti):
        put('dab_eti', 't3-ensemble-3frames', read(eti)[:6144 * 3])
    put('dab_eti', 'small-mp2-2frames', read(FIX, 'dab', 'small_mp2.eti')[:6144 * 2])
    fibs = os.path.join(DATA, 'dab', 't3_ensemble_fic_fibs.bin')
    if os.path.exists(fibs):
        data = read(fibs)
        # The FIG areas of the first 20 frames (3 FIBs of 32 bytes each), CRCs left out.
        put('dab_fic', 't3-ensemble-fig-areas', b''.join(data[at:at + 30] for at in range(0, min(len(data), 96 * 20), 32)))
    put('dab_fic', 'fixture-fib-areas', read(FIX, 'dab', 'fib_areas.bin'))


def main():
    make_ts()
    make_mp4()
    make_ott()
    make_atsc3()
    make_dab()


if __name__ == '__main__':
    main()
