#!/usr/bin/env python3
"""qv-tsdump on every shared transport stream against the outputs recorded in tests/fixtures/tsdump.

For each capture: the JSON dump and the --trees text byte for byte (NAME.json, NAME.trees), and
the --tables and --teletext texts by their SHA-256 digest and size (digests.txt; the texts run to
megabytes). test-072 is also dumped concatenated ten times (test-072x10.*): a file longer than the
read-ahead ring, whose reads wrap around it many times. The outputs were recorded from the dump
before its speed work; any change in what it prints is a fault unless the recording is renewed
on purpose.
"""
import difflib
import hashlib
import os
import subprocess
import sys
import tempfile


def run(tool, args):
    r = subprocess.run([tool] + args, capture_output=True, timeout=600)
    if r.returncode != 0:
        return None, f"exit {r.returncode}: {r.stderr.decode(errors='replace')[:400]}"
    return r.stdout, None


def first_difference(want, got, name):
    lines = list(difflib.unified_diff(want.decode(errors="replace").splitlines(),
                                      got.decode(errors="replace").splitlines(),
                                      f"{name} (recorded)", f"{name} (now)", lineterm="", n=1))
    return "\n".join(lines[:24])


def main():
    tool, fixtures, captures = sys.argv[1], sys.argv[2], sys.argv[3]
    if not os.path.isdir(captures):
        print(f"SKIP: the shared captures ({captures}) are absent")
        return 0
    digests = {}
    with open(os.path.join(fixtures, "digests.txt")) as f:
        for line in f:
            name, mode, digest, size = line.split()
            digests[(name, mode)] = (digest, int(size))
    names = sorted({name for name, _ in digests})
    failures = []
    checked = 0
    with tempfile.TemporaryDirectory() as work:
        long_file = os.path.join(work, "test-072x10.ts")
        source = os.path.join(captures, "test-072.ts")
        if os.path.exists(source):
            with open(source, "rb") as f:
                body = f.read()
            with open(long_file, "wb") as f:
                for _ in range(10):
                    f.write(body)
        cases = [(name, os.path.join(captures, name + ".ts")) for name in names]
        cases.append(("test-072x10", long_file))
        for name, path in cases:
            if not os.path.exists(path):
                failures.append(f"{name}: capture {path} missing")
                continue
            for mode, args in (("json", []), ("trees", ["--trees"])):
                with open(os.path.join(fixtures, f"{name}.{mode}"), "rb") as f:
                    want = f.read()
                got, error = run(tool, args + [path])
                checked += 1
                if error:
                    failures.append(f"{name} {mode}: {error}")
                elif got != want:
                    failures.append(f"{name} {mode} differs:\n" + first_difference(want, got, f"{name}.{mode}"))
            for mode in ("tables", "teletext"):
                if (name, mode) not in digests:
                    continue
                digest, size = digests[(name, mode)]
                got, error = run(tool, [f"--{mode}", path])
                checked += 1
                if error:
                    failures.append(f"{name} {mode}: {error}")
                elif hashlib.sha256(got).hexdigest() != digest:
                    failures.append(f"{name} {mode}: {len(got)} bytes with digest {hashlib.sha256(got).hexdigest()}, "
                                    f"recorded {size} bytes with digest {digest}")
    for failure in failures:
        print("FAIL:", failure)
    print(f"{checked} outputs compared, {len(failures)} differ")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
