#!/usr/bin/env python3
"""A model of the sliding-window rate meter, written from its description: reads lines
"update SECONDS NANOSECONDS BYTES" or "rate SECONDS NANOSECONDS" and prints, for every "rate"
line, the rate in bit/s with 6 decimals. Window 10 s, threshold 250 bytes."""
import sys
from collections import deque

WINDOW = 10_000_000_000
DRIFT = WINDOW // 10
THRESHOLD = 250
MIN_SAMPLE = 10_000_000
MAX_GAP = 100_000_000

queue = deque()
total_ns = 0
total_bytes = 0
deviation = 0.0
restart_pending = False
last = 0
pending = 0
rate = 0.0


def restart(t, b):
    global queue, total_ns, total_bytes, deviation, rate, restart_pending, last, pending
    queue = deque()
    total_ns = total_bytes = 0
    deviation = 0.0
    rate = 0.0
    restart_pending = False
    last = t
    pending = b


def update(t, b):
    global total_ns, total_bytes, deviation, rate, last, pending, queue
    if restart_pending:
        restart(t, b)
        return
    delta = t - last
    if delta < 0 or delta > MAX_GAP:
        restart(t, b)
        return
    if delta < MIN_SAMPLE:
        pending += b
        return
    closed = pending
    pending = b
    last = t
    if total_ns > WINDOW:
        d, n = queue.popleft()
        total_ns -= d
        total_bytes -= n
    queue.append((delta, closed))
    total_ns += delta
    total_bytes += closed
    if total_ns > 0:
        rate = total_bytes * 8e9 / total_ns
    if total_ns >= DRIFT:
        deviation = deviation - deviation / 1e6 + (closed - delta * rate / 8e9)
        if deviation < -THRESHOLD or deviation > THRESHOLD:
            queue = deque([(delta, closed)])
            total_ns = delta
            total_bytes = closed
            deviation = 0.0
            rate = closed * 8e9 / delta


def get_rate(now):
    if restart_pending:
        return 0.0
    since = now - last
    if since < 0 or since > MAX_GAP:
        return 0.0
    return rate


for line in sys.stdin:
    w = line.split()
    if not w:
        continue
    t = int(w[1]) * 1_000_000_000 + int(w[2])
    if w[0] == "update":
        update(t, int(w[3]))
    elif w[0] == "reset":
        restart_pending = True
    else:
        print("%.6f" % get_rate(t))
