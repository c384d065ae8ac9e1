#!/usr/bin/env python3
"""qv-tsdump --device --tune --trees on a simulated DVB-T2 receiver.

A catalogue of simulated devices holds a card whose demodulator port locks at 474 MHz as DVB-T2,
plays FILE once while locked and reports, from its script, RF level, MER and a DVB-T2 L1 record
(STATISTIC, two PLPs). Tuned there, the port's dump equals the file's dump in every field; its
trees equal the file's trees with the modulation subtree between the PID tree and the services
(as the transport-stream view shows it above them), showing the script's signalling with the
tuned PLP selected. A malformed tuning is a usage error.
"""
import json
import os
import subprocess
import sys
import tempfile

SERIAL = 2139000066

EXPECTED_SUBTREE = """DVB-T2 Parameters
  General
    FFT mode:  32K
    Guard interval:  19/256
    L1 modulation:  16-QAM
    Pilot pattern:  PP7
    PAPR:  None
    MISO:  No
    Bandwidth extension:  Yes
    Version:  1.3.1
    Network ID:  12289
    System ID:  32769
    Cell ID:  0
  Frame Structure
    #Frames:  2
    #Data symbols:  59
  PLP  0{sel0}
    PLP type:  Type 1
    Payload type:  TS
    Modulation:  256-QAM
    Code rate:  2/3
    Rotated:  Yes
    Group ID:  1
    Frame interval:  1
    Time Il type:  0
    Time Il length:  3
    In-band A signaling:  No
  PLP  1{sel1}
    PLP type:  Type 1
    Payload type:  TS
    Modulation:  64-QAM
    Code rate:  5/6
    Rotated:  Yes
    Group ID:  1
    Frame interval:  1
    Time Il type:  0
    Time Il length:  3
    In-band A signaling:  No
"""


def run(tool, args, env=None, timeout=120):
    return subprocess.run([tool] + args, capture_output=True, env=env, timeout=timeout)


def main():
    tool, stream, statistic = sys.argv[1], sys.argv[2], sys.argv[3]
    if not os.path.exists(stream):
        print(f"SKIP: {stream} is absent")
        return 0
    with open(statistic) as f:
        l1 = f.read().replace("<zqstat ", '<zqstat at="-1" ', 1)
    failures = []
    with tempfile.TemporaryDirectory() as work:
        catalogue = os.path.join(work, "catalogue.xml")
        stat = '<zqstat at="-1" res="0" sid="{}" xid0="-1" xid1="-1" xid2="-1" xid3="-1" vt="3" int="{}"/>'
        with open(catalogue, "w") as f:
            f.write(f'''<catalogue>
  <driver name="Zqa" version="4.20.1.0"/>
  <device family="pcie" type="2139" subtype="0" serial="{SERIAL}" firmware="7" bus="3" slot="2">
    <port caps="52 89 80 201 41">
      <io group="0" value="21" sub="-1"/><io group="1" value="37" sub="-1"/>
      <input ts="{stream}" rate="8000000" loop="0"/>
      <property name="MOD_FREQ_ABSMAX" value="862"/><property name="MOD_FREQ_ABSMIN" value="50"/>
      <property name="MOD_FREQ_MAX" value="858"/><property name="MOD_FREQ_MIN" value="51"/>
      <demod freq="474000000" mod="11" lockms="50">
        {stat.format(5, -350)}
        {stat.format(262, 315)}
        {l1}
      </demod>
    </port>
  </device>
</catalogue>
''')
        pipes = os.path.join(work, "pipes")
        os.mkdir(pipes, 0o700)
        env = dict(os.environ, QUILLONVIEW_SIMULATED_DEVICES=catalogue, TMPDIR=work, ZQAPI_PIPE_DIR=pipes)
        port = ["--device", f"{SERIAL}:1"]

        want = run(tool, [stream])
        want_trees = run(tool, ["--trees", stream])
        if want.returncode != 0 or want_trees.returncode != 0:
            print("FAIL: the file dump failed:", want.stderr.decode(), want_trees.stderr.decode())
            return 1

        got = run(tool, port + ["--tune", "474000000:13"], env)
        if got.returncode != 0:
            failures.append(f"--device --tune failed: {got.stderr.decode()}")
        else:
            a, b = json.loads(want.stdout), json.loads(got.stdout)
            for key in sorted(set(a) | set(b)):
                if a.get(key) != b.get(key):
                    failures.append(f"the receiver's dump differs from the file in '{key}': {b.get(key)!r} != {a.get(key)!r}")

        for plp in (0, 1):
            trees = run(tool, port + ["--tune", f"474000000:13:{plp}", "--trees"], env)
            if trees.returncode != 0:
                failures.append(f"--trees of PLP {plp} failed: {trees.stderr.decode()}")
                continue
            text, file_text = trees.stdout.decode(), want_trees.stdout.decode()
            services = file_text.index("\nServices") + 1
            subtree = EXPECTED_SUBTREE.format(sel0=" (Selected)" if plp == 0 else "",
                                              sel1=" (Selected)" if plp == 1 else "")
            if text != file_text[:services] + subtree + file_text[services:]:
                failures.append(f"the trees of PLP {plp} are not the file's with the modulation subtree:\n{text}")

        for bad in ("474000000", "474000000:", "x:13", "474000000:13:256", "474000000:99"):
            r = run(tool, port + ["--tune", bad], env)
            if r.returncode != 2:
                failures.append(f"--tune {bad} answered {r.returncode}, not the usage error")
        r = run(tool, ["--tune", "474000000:13", stream], env)
        if r.returncode != 2:
            failures.append(f"--tune on a file answered {r.returncode}, not the usage error")

    for f in failures:
        print("FAIL:", f)
    if failures:
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
