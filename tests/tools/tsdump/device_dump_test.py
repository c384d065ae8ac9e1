#!/usr/bin/env python3
"""qv-tsdump --device against qv-tsdump of the file the port plays.

A catalogue of simulated devices holds a card whose first ASI port plays FILE once and whose
second port plays it in a loop, and a network device (listed by the network-device service the
catalogue starts) whose first port plays once the start of FILE that fills whole 1024-byte blocks
of its data path and whole packets. The dumps of the card's first port and of the network device's
port must equal the dumps of what they play in every field (PIDs with their packets and continuity
errors, services, tables, TR 101 290 counts);
the second port, dumped for a given number of seconds, delivers more than one pass of the file;
a device that is not there and a malformed argument fail with their exit codes.
"""
import json
import os
import subprocess
import sys
import tempfile

SERIAL = 2180000611
NETWORK_SERIAL = 3137000076


def run(tool, args, env=None, timeout=120):
    return subprocess.run([tool] + args, capture_output=True, env=env, timeout=timeout)


def main():
    tool, stream = sys.argv[1], sys.argv[2]
    if not os.path.exists(stream):
        print(f"SKIP: {stream} is absent")
        return 0
    failures = []
    with tempfile.TemporaryDirectory() as work:
        catalogue = os.path.join(work, "catalogue.xml")
        # 256 packets are 47 blocks of the network device's data path.
        blocks = os.path.join(work, "blocks.ts")
        with open(stream, "rb") as f:
            data = f.read()
        with open(blocks, "wb") as f:
            f.write(data[:len(data) // (188 * 256) * (188 * 256)])
        io = '<io group="0" value="21" sub="-1"/><io group="1" value="34" sub="-1"/><io group="16" value="19" sub="-1"/>'
        with open(catalogue, "w") as f:
            f.write(f'''<catalogue><zqeservice/>
  <driver name="Zqa" version="4.20.1.0"/>
  <device family="pcie" type="2180" subtype="0" serial="{SERIAL}" firmware="7" bus="3" slot="2">
    <port caps="52 80 86">{io}<input ts="{stream}" rate="8000000" loop="0"/></port>
    <port caps="52 80 86">{io}<input ts="{stream}" rate="8000000" loop="1"/></port>
  </device>
  <device family="network" host="76" type="3137" serial="{NETWORK_SERIAL}" firmware="5">
    <port><input ts="{blocks}" rate="8000000"/></port>
  </device>
</catalogue>
''')
        env = dict(os.environ, QUILLONVIEW_SIMULATED_DEVICES=catalogue, TMPDIR=work,
                   ZQAPI_PIPE_DIR=os.path.join(work, "pipes"))

        expected = run(tool, [stream])
        if expected.returncode != 0:
            print("FAIL: the file dump failed:", expected.stderr.decode())
            return 1
        want = json.loads(expected.stdout)

        expected_blocks = run(tool, [blocks])
        if expected_blocks.returncode != 0:
            print("FAIL: the dump of the file's start failed:", expected_blocks.stderr.decode())
            return 1
        wants = {f"{SERIAL}:1": want, f"{NETWORK_SERIAL}:1": json.loads(expected_blocks.stdout)}
        for device, want_device in wants.items():
            once = run(tool, ["--device", device], env)
            if once.returncode != 0:
                failures.append(f"--device {device}, playing once, failed: {once.stderr.decode()}")
                continue
            got = json.loads(once.stdout)
            for key in sorted(set(want_device) | set(got)):
                if want_device.get(key) != got.get(key):
                    failures.append(f"--device {device} differs from what it plays in '{key}': "
                                    f"{got.get(key)!r} != {want_device.get(key)!r}")
        if not want["services"] or not want["tables"] or not want["tr101290"]:
            failures.append("the file's dump has no services, tables or TR 101 290 counts to compare")

        looped = run(tool, ["--device", f"{SERIAL}:2", "--seconds", "3"], env)
        if looped.returncode != 0:
            failures.append(f"--device --seconds failed: {looped.stderr.decode()}")
        else:
            packets = json.loads(looped.stdout)["packets"]
            # 3 s at 8 Mbit/s are about 15,950 packets, more than the file's. The port plays from
            # its attach, so a busy machine that starts the tool's clock late reads a second or
            # two more; a port that did not keep to its rate would give many times the file.
            if not want["packets"] < packets < 4 * want["packets"]:
                failures.append(f"--seconds 3 of the looping port gave {packets} packets, the file has {want['packets']}")

        absent = run(tool, ["--device", "2180000999:1"], env)
        if absent.returncode != 1 or b"cannot be opened" not in absent.stderr:
            failures.append(f"a device that is not there: exit {absent.returncode}, {absent.stderr.decode()!r}")
        for bad in (["--device", "2180000611"], ["--device", "0:1"], ["--device", f"{SERIAL}:1", stream],
                    ["--seconds", "2", stream]):
            r = run(tool, bad, env)
            if r.returncode != 2:
                failures.append(f"{bad} answered {r.returncode}, not the usage error")
        leftovers = [n for n in os.listdir(work) if n.startswith("qv-tsdump-")]
        if leftovers:
            failures.append(f"spool files left behind: {leftovers}")

    for f in failures:
        print("FAIL:", f)
    if failures:
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
