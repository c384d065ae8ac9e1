#!/usr/bin/env python3
"""Reads wide-screen signalling from one 625-line video line, written from ETSI EN 300 294.

Input (standard input): 720 luma samples of 8 bits at 13.5 MHz. The signal is sent at an
element rate of 5 MHz (2.7 samples an element): a run-in of 29 elements (0x1F1C71C7, first
element first), a start code of 24 elements (0x1E3C1F), then the data bits b0, b1, ... each in
six elements, biphase: a 1 is 111000, a 0 is 000111.

The signal is found by sliding the run-in and start code over the line in tenths of a sample
and requiring every one of their 53 elements to match, each read at its centre against the
midpoint of the line's black and white levels; the middle of the matching span is kept. Bits are read while both halves of a bit are
uniform and differ; the count is then cut to the last complete group of the standard (bits 0-3
aspect ratio, 4-7 enhanced services, 8-10 subtitles, 11-13 reserved): 14, 11, 8 or 4.

Prints "0x%04x 0x%x" (bits, count) or "none".

"write BITS COUNT [ORIGIN]" draws such a line instead: black 16 and white 172 (500 mV of the
700 mV of 8-bit video above black), each sample the average of the elements over its own
interval, the run-in beginning ORIGIN samples into the line (16.4 by default).
"""

import sys

SAMPLES_PER_ELEMENT = 13.5 / 5.0
RUN_IN = [(0x1F1C71C7 >> (28 - i)) & 1 for i in range(29)]
START_CODE = [(0x1E3C1F >> (23 - i)) & 1 for i in range(24)]
PREAMBLE = RUN_IN + START_CODE
GROUP_ENDS = (14, 11, 8, 4)


def element(line, threshold, origin, index):
    """The element's value at its centre, or None outside the line."""
    position = int(round(origin + (index + 0.5) * SAMPLES_PER_ELEMENT))
    if position < 0 or position >= len(line):
        return None
    return 1 if line[position] > threshold else 0


def find_origin(line, threshold):
    """The middle of the first span of origins at which the whole preamble matches."""
    span = []
    for tenth in range(0, 600):
        origin = tenth / 10.0
        if all(element(line, threshold, origin, i) == bit for i, bit in enumerate(PREAMBLE)):
            span.append(origin)
        elif span:
            break
    return span[len(span) // 2] if span else None


def decode(line):
    low, high = min(line), max(line)
    if high - low < 50:
        return None
    threshold = (low + high) / 2.0
    origin = find_origin(line, threshold)
    if origin is None:
        return None
    bits, count = 0, 0
    while count < 14:
        first = len(PREAMBLE) + 6 * count
        halves = [[element(line, threshold, origin, first + 3 * h + i) for i in range(3)] for h in range(2)]
        if any(v is None for half in halves for v in half):
            break
        if halves[0] == [1, 1, 1] and halves[1] == [0, 0, 0]:
            bits |= 1 << count
        elif not (halves[0] == [0, 0, 0] and halves[1] == [1, 1, 1]):
            break
        count += 1
    for end in GROUP_ENDS:
        if count >= end:
            return bits & ((1 << end) - 1), end
    return None


def draw(bits, count, origin):
    elements = PREAMBLE[:]
    for k in range(count):
        elements += [1, 1, 1, 0, 0, 0] if (bits >> k) & 1 else [0, 0, 0, 1, 1, 1]
    black, white = 16, 172
    line = bytearray()
    for n in range(720):
        # The share of the sample interval [n - 0.5, n + 0.5) that lies on white elements.
        total, steps = 0.0, 20
        for s in range(steps):
            t = (n - 0.5 + (s + 0.5) / steps - origin) / SAMPLES_PER_ELEMENT
            e = int(t // 1) if t >= 0 else -1
            total += elements[e] if 0 <= e < len(elements) else 0
        line.append(int(round(black + (white - black) * total / steps)))
    return bytes(line)


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "write":
        origin = float(sys.argv[4]) if len(sys.argv) > 4 else 16.4
        sys.stdout.buffer.write(draw(int(sys.argv[2], 0), int(sys.argv[3], 0), origin))
        return 0
    line = sys.stdin.buffer.read()
    if len(line) != 720:
        sys.stderr.write("a line is 720 bytes of luma\n")
        return 2
    found = decode(line)
    if found is None:
        print("none")
        return 1
    print("0x%04x 0x%x" % found)
    return 0


if __name__ == "__main__":
    sys.exit(main())
