#!/usr/bin/env python3
"""The nine bytes of a vertical-interval time code, written from SMPTE ST 12-1 alone.

  vitc_reference.py HH:MM:SS:FF [525]
      prints the nine bytes in hexadecimal: the eight groups of time code (units and tens of
      frames, seconds, minutes and hours, no flags, binary groups zero) and the check group.

On the line each group of eight bits follows two synchronisation bits "1" then "0" and is sent
least significant bit first; the check group follows its own two synchronisation bits. The check
code is the remainder of the 82 bits before it under G(x) = x^8 + 1: the 90 bits are a code word,
so every bit of the check group is the sum, modulo 2, of the earlier bits that lie a multiple of
eight places before it.
"""
import sys


def vitc(hh, mm, ss, ff):
    groups = [ff % 10, ff // 10, ss % 10, ss // 10, mm % 10, mm // 10, hh % 10, hh // 10]
    bits = []
    for g in groups:
        bits += [1, 0] + [(g >> i) & 1 for i in range(8)]
    bits += [1, 0]
    assert len(bits) == 82
    check = []
    for j in range(8):
        pos = 82 + j
        check.append(sum(bits[p] for p in range(82) if (pos - p) % 8 == 0) % 2)
    return groups + [sum(b << i for i, b in enumerate(check))]


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    hh, mm, ss, ff = (int(v) for v in sys.argv[1].split(":"))
    print(" ".join("%02x" % b for b in vitc(hh, mm, ss, ff)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
