#!/usr/bin/env python3
"""qv-tsdump reads the SDT's names as the program does with its built-in settings: in the table
that each name's first byte selects (a UTF-8 service name after 0x15, an ISO 8859-9 provider
after 0x05).

The stream is built here: a PAT, an SDT with one service and null packets.
"""
import json
import os
import subprocess
import sys
import tempfile


def crc32_mpeg2(data):
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if crc & 0x80000000 else (crc << 1) & 0xFFFFFFFF
    return crc


def section(table_id, ext, body):
    length = 5 + len(body) + 4
    s = bytes([table_id, 0xB0 | (length >> 8), length & 0xFF, ext >> 8, ext & 0xFF, 0xC1, 0, 0]) + body
    return s + crc32_mpeg2(s).to_bytes(4, "big")


def packet(pid, cc, payload, start):
    head = bytes([0x47, (0x40 if start else 0) | (pid >> 8), pid & 0xFF, 0x10 | (cc & 0x0F)])
    body = (b"\x00" + payload) if start else payload
    assert len(body) <= 184
    return head + body + b"\xFF" * (184 - len(body))


def stream(provider, name):
    pat = section(0x00, 1, bytes([0x01, 0x01, 0xF0, 0x00]))
    descriptor = bytes([0x01, len(provider)]) + provider + bytes([len(name)]) + name
    descriptor = bytes([0x48, len(descriptor)]) + descriptor
    sdt = section(0x42, 1, bytes([0x00, 0x01, 0xFF, 0x01, 0x01, 0xFC, 0x80 | (len(descriptor) >> 8),
                                  len(descriptor) & 0xFF]) + descriptor)
    out = b""
    for cc in range(4):
        out += packet(0x0000, cc, pat, True) + packet(0x0011, cc, sdt, True)
    for cc in range(40):
        out += packet(0x1FFF, cc, b"", False)
    return out


def main():
    tool = sys.argv[1]
    provider = b"\x05\xDEi\xFEli TV"
    name = b"\x15Caf\xC3\xA9 \xE2\x82\xAC"
    cases = [
        ([], "Caf\u00E9 \u20AC", "\u015Ei\u015Fli TV"),
        (["--standard", "dvb"], "Caf\u00E9 \u20AC", "\u015Ei\u015Fli TV"),
    ]
    failures = []
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "names.ts")
        with open(path, "wb") as f:
            f.write(stream(provider, name))
        for args, want_name, want_provider in cases:
            r = subprocess.run([tool, path] + args, capture_output=True, timeout=120)
            if r.returncode != 0:
                failures.append(f"{args}: exit {r.returncode}: {r.stderr.decode(errors='replace')[:300]}")
                continue
            dump = json.loads(r.stdout)
            services = [s for s in dump.get("services", []) if s.get("name") or s.get("provider")]
            if not services:
                failures.append(f"{args}: no service with a name in {r.stdout[:300]!r}")
                continue
            got = (services[0].get("name"), services[0].get("provider"))
            if got != (want_name, want_provider):
                failures.append(f"{args}: name and provider {got!r}, expected {(want_name, want_provider)!r}")
    for failure in failures:
        print("FAIL:", failure)
    print(f"{len(cases)} dumps read, {len(failures)} wrong")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
