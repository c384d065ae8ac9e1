#!/usr/bin/env python3
"""A stand-in for the maker's device services, written from the message tables alone.

Listens on $ZQAPI_PIPE_DIR/<pipe> (a Unix sequenced-packet socket), takes framed requests (a
2-byte little-endian length, or FF FF 00 00 and a 4-byte length), logs each one as
"<pipe> <header hex> <body hex>" to the log file, and answers from a small state given on the
command line. Replies are framed the same way. For the demodulation service it connects to the
event pipe named in a registration and sends the events it was told to.
"""
import argparse
import os
import re
import socket
import struct
import sys
import threading

parser = argparse.ArgumentParser()
parser.add_argument('--pipe', required=True)
parser.add_argument('--log', required=True)
parser.add_argument('--version', default='3.2.0.0')
parser.add_argument('--reply-size', type=int, default=None, help='size of every non-version reply')
parser.add_argument('--result', type=int, default=0)
parser.add_argument('--no-connect-back', action='store_true')
parser.add_argument('--huge-length', action='store_true', help='answer requests other than the version with a frame claiming 4 GiB - 1')
parser.add_argument('--events', default='', help='comma list of TYPE:SIZE to send after a registration')
parser.add_argument('--points', type=int, default=3)
parser.add_argument('--drop-last-stat', action='store_true')
parser.add_argument('--mute-code', type=int, default=None, help='a request code never answered')
parser.add_argument('--event-delay', type=float, default=0.3, help='seconds between connecting back and the events')
parser.add_argument('--refuse-repeat-scan', action='store_true',
                    help='refuse every scan request but the first of its kind, and send a late progress event of the first')
args = parser.parse_args()

directory = os.environ['ZQAPI_PIPE_DIR']
os.makedirs(directory, mode=0o700, exist_ok=True)
path = os.path.join(directory, args.pipe)
if os.path.exists(path):
    os.unlink(path)
server = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
server.bind(path)
os.chmod(path, 0o600)
server.listen(8)
log_lock = threading.Lock()
# set request -> the get request that returns what it set
STORE_FOR = {36: 35, 42: 41, 40: 39, 61: 60}
stored = {}
scans = {}  # scan request code -> how many came
event_sockets = []
# The "strselpar" forms of the streams opened (57) and not closed (58), in the order opened.
open_streams = []
# What a receiver supports (54): "zqstat" forms with the identifiers, the value types and empty
# values (a record type without its record).
SUPPORTED = ''.join('<zqstat res="0" sid="%d" xid0="-1" xid1="-1" xid2="-1" xid3="-1" vt="%d"%s/>\r\n' % row
                    for row in ((262, 3, ' int="0"'), (263, 2, ' dbl="0"'), (781, 17, '')))


def log(line):
    with log_lock:
        with open(args.log, 'a') as f:
            f.write(line + '\n')


def frame(body):
    if len(body) < 0xFFFF:
        return struct.pack('<H', len(body)) + body
    return b'\xff\xff\x00\x00' + struct.pack('<I', len(body)) + body


def reply(result=None, fields=b''):
    r = args.result if result is None else result
    body = struct.pack('<ii', 0, r) + fields
    if args.reply_size is not None:
        body = (body + bytes(args.reply_size))[:args.reply_size]
    return body


def wide(text):
    return text.encode('utf-16-le') + b'\x00\x00'


def text_of(body):
    raw = body[4:]
    text = raw.decode('utf-16-le')
    return text.split('\x00')[0]


def connect_event_pipe(name):
    # Connected before the registration is answered, as the real service does, so that no event
    # sent after the answer finds no pipe.
    if args.no_connect_back:
        return None
    s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    s.connect(os.path.join(directory, name))
    event_sockets.append(s)
    return s


def connect_back(s):
    if s is None:
        return
    import time
    time.sleep(args.event_delay)
    for spec in [e for e in args.events.split(',') if e]:
        etype, size = (int(x) for x in spec.split(':'))
        if args.pipe == 'ZqeRecvPipe':
            # type, pad, a 64-bit value, the event value, pad
            event = (struct.pack('<iiqii', etype, 0, 4242, 7, 0) + bytes(size))[:size]
            s.send(struct.pack('<H', len(event)) + event)
            continue
        event = struct.pack('<i', etype) + bytes(20)
        if etype in (0, 1):
            event += struct.pack('<qq', 1000 + etype, 2000 + etype)
        elif etype in (2, 3):
            event += wide('<BSprog Progress="50"/>')
        event = (event + bytes(size))[:size]
        s.send(struct.pack('<H', len(event)) + event)


def send_event(event):
    for s in list(event_sockets):
        try:
            s.send(struct.pack('<H', len(event)) + event)
        except OSError:
            event_sockets.remove(s)  # a client that has gone


def answer(body):
    code = struct.unpack_from('<i', body)[0]
    if code == 0:
        major, minor, third, fourth = (int(x) for x in args.version.split('.'))
        return struct.pack('<iiiiii', 0, 0, major, minor, third, fourth)
    if code == -1 or code == args.mute_code:
        return None
    if args.pipe == 'ZqeRecvPipe':
        if code == 3:
            name = body[4:132].decode('utf-16-le').split('\x00')[0]
            mask = struct.unpack_from('<i', body, 132)[0]
            if mask != 0 and not any(True for _ in event_sockets):
                threading.Thread(target=connect_back, args=(connect_event_pipe(name),), daemon=True).start()
            return reply()
        if code == 1:
            return reply(fields=struct.pack('<qii', 1 << 40, 2, 3))
        if code == 2:
            return reply(fields=('Mutex_A'.encode('utf-16-le').ljust(200, b'\0')) +
                         ('Memory_B'.encode('utf-16-le').ljust(200, b'\0')))
        if code == 4:
            return reply(fields=struct.pack('<ii', 11, 12))
        if code == 7:
            return reply(fields=struct.pack('<i', 5) + b'hello'.ljust(96, b'\0'))
        if code == 9:
            return reply(fields=struct.pack('<i', 256) + bytes(range(256)))
    if args.pipe == 'DemodRecvPipe':
        # Record forms are kept as they come and given back by the matching get request.
        if code in STORE_FOR:
            stored[STORE_FOR[code]] = body[4:]
            return reply()
        if code in stored:
            return reply(fields=stored[code])
        if code == 57:
            open_streams.append(text_of(body))
            return reply()
        if code == 58:
            m = re.search(r'<StreamId>(-?[0-9]+)</StreamId>', text_of(body))
            if m:
                open_streams[:] = [t for t in open_streams if ' id="%s"' % m.group(1) not in t]
            return reply()
        if code == 59:
            return reply(fields=wide(''.join(open_streams)))
        if code == 54:
            return reply(fields=wide(SUPPORTED))
        if code == 38:
            text = text_of(body)
            if args.drop_last_stat:
                text = text[:text.rfind('<zqstat')]
            return reply(fields=wide(text))
        if code in (50, 52) and args.result == 0:
            # One progress event of the scan: a blind scan's "BSprog", a spectrum scan's "SPSprog".
            progress = ('<BSprog evnt="2" chf="1" res="0" frq="474000000"/>' if code == 50 else
                        '<SPSprog evnt="1" res="0" frq="474000000" lvl="-42"/>')
            event = struct.pack('<i', 2 if code == 50 else 3) + bytes(20) + wide(progress)
            scans[code] = scans.get(code, 0) + 1
            if args.refuse_repeat_scan and scans[code] > 1:
                # Refused; a late progress event of the scan before comes after the refusal.
                threading.Timer(0.2, send_event, args=(event,)).start()
                return reply(result=4119)
            send_event(event)
            return reply()
        if code == 26:
            name = body[4:132].decode('utf-16-le').split('\x00')[0]
            threading.Thread(target=connect_back, args=(connect_event_pipe(name),), daemon=True).start()
            return reply()
        if code == 6:
            return reply(fields=struct.pack('<iiii', 7, 8, 9, 10))
        if code in (11, 12):
            return reply(fields=bytes(range(36)))
        if code == 20:
            capacity, length = struct.unpack_from('<ii', body, 4)
            data = body[12:12 + length][::-1]
            return reply(fields=struct.pack('<i', len(data)) + data)
        if code == 55:
            return reply(fields=wide('<Value>77</Value>\r\n'))
        if code == 45:
            return reply(fields=wide('<FreqHz>474000000</FreqHz>\r\n'))
        if code in (62, 63):
            return reply(fields=wide('<FeRate>%d</FeRate>\r\n' % (code * 1000)))
        if code == 56:
            points = ''.join('<ZqConstPoint X="%d" Y="%d"/>\r\n' % (i, -i) for i in range(args.points))
            return reply(fields=wide(points))
    return reply()


def serve(conn):
    data = b''
    while True:
        try:
            chunk = conn.recv(1 << 20)
        except OSError:
            return
        if not chunk:
            return
        data += chunk
        while True:
            if len(data) < 2:
                break
            (short,) = struct.unpack_from('<H', data)
            if short == 0xFFFF:
                if len(data) < 8:
                    break
                (length,) = struct.unpack_from('<I', data, 4)
                head = 8
            else:
                length, head = short, 2
            if len(data) < head + length:
                break
            header, body, data = data[:head], data[head:head + length], data[head + length:]
            log('%s %s %s' % (args.pipe, header.hex(), body.hex()))
            out = answer(body)
            code = struct.unpack_from('<i', body)[0] if len(body) >= 4 else 0
            if out is not None and args.huge_length and code != 0:
                conn.send(b'\xff\xff\x00\x00\xff\xff\xff\xff' + out)
            elif out is not None:
                conn.send(frame(out))


os.write(1, b'ready\n')
while True:
    conn, _ = server.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
