#!/usr/bin/env python3
"""qv-tsdump --t2mi PID:PLP FILE against qv-tsdump of the PLP's transport stream.

The inner streams come from the independent side: the Python extraction written from the T2-MI
and DVB-T2 standards for the shared capture (PID 4096, PLP 0 in high-efficiency mode), and the
builder's two PLPs of known streams (normal and high-efficiency mode, null-packet deletion, one
T2-MI packet with a bad CRC). Each dump through the input thread's T2-MI decoder must equal the
dump of the inner stream in every field; a PID that carries no T2-MI gives no stream.
"""
import json
import os
import subprocess
import sys
import tempfile


def dump(tool, args):
    r = subprocess.run([tool] + args, capture_output=True, timeout=300)
    return r.returncode, (json.loads(r.stdout) if r.returncode == 0 else r.stderr.decode())


def main():
    tool, scripts, capture = sys.argv[1], sys.argv[2], sys.argv[3]
    failures = []
    with tempfile.TemporaryDirectory() as work:
        cases = []
        if os.path.exists(capture):
            ref = os.path.join(work, "capture_plp0.ts")
            subprocess.run([sys.executable, os.path.join(scripts, "t2mi_reference.py"), capture, "4096", "0", ref], check=True)
            cases.append((capture, "4096:0", ref))
        else:
            print(f"(the shared capture {capture} is absent: only the built streams are checked)")
        subprocess.run([sys.executable, "t2mi_builder.py", work], check=True, cwd=scripts)
        built = os.path.join(work, "t2mi.ts")
        for plp in (0, 1):
            cases.append((built, f"64:{plp}", os.path.join(work, f"plp{plp}.ts")))
        for stream, selection, inner in cases:
            rc_want, want = dump(tool, [inner])
            rc_got, got = dump(tool, ["--t2mi", selection, stream])
            name = f"{os.path.basename(stream)} {selection}"
            if rc_want != 0 or rc_got != 0:
                failures.append(f"{name}: exit {rc_got} / {rc_want}: {got if rc_got else want}")
                continue
            if want["packets"] == 0 or not want["pids"]:
                failures.append(f"{name}: the inner stream is empty")
            for key in sorted(set(want) | set(got)):
                if want.get(key) != got.get(key):
                    failures.append(f"{name}: '{key}' differs: {got.get(key)!r} != {want.get(key)!r}")
        rc, text = dump(tool, ["--t2mi", "100:0", built])
        if rc != 1 or "no transport stream" not in text:
            failures.append(f"a PID without T2-MI: exit {rc}, {text!r}")
        rc, _ = dump(tool, ["--t2mi", "9000:0", built])
        if rc != 2:
            failures.append(f"PID 9000 answered {rc}, not the usage error")
    for f in failures:
        print("FAIL:", f)
    if failures:
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
