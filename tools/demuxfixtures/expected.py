#!/usr/bin/env python3
"""Writes what ffprobe and tshark report of the fixtures, one fact per line:
  program <file> <number> pmt=<pid> pcr=<pid> streams=<pid>:<codec>,...
  stream <file> <pid> key=value ...
  ccdrops <file> <count>
  packets <file> <pid> <count>   (and <pid> 'all' for the total)"""
import json
import os
import subprocess
import sys

out = sys.argv[1]


def probe(path, *args):
    r = subprocess.run(["ffprobe", "-v", "error", "-of", "json", *args, path], capture_output=True, text=True, check=True)
    return json.loads(r.stdout)


for name in ["two_programs.ts", "dvb_ac3_eac3.ts", "two_tsids.ts"]:
    for p in probe(os.path.join(out, name), "-show_programs")["programs"]:
        streams = ",".join("%d:%s" % (int(s["id"], 16), s.get("codec_name", "unknown")) for s in p["streams"])
        print("program %s %d pmt=%d pcr=%d streams=%s" % (name, p["program_num"], p["pmt_pid"], p["pcr_pid"], streams))

for name in sorted(os.listdir(out)):
    if not name.startswith("es_"):
        continue
    for s in probe(os.path.join(out, name), "-show_streams")["streams"]:
        keys = ["codec_name", "width", "height", "field_order", "sample_aspect_ratio", "display_aspect_ratio",
                "r_frame_rate", "pix_fmt", "sample_rate", "channels", "bit_rate"]
        fields = " ".join("%s=%s" % (k, s[k]) for k in keys if k in s)
        print("stream %s %d %s" % (name, int(s["id"], 16), fields))

for name in ["two_programs.ts", "two_programs_drops.ts"]:
    r = subprocess.run(["tshark", "-r", os.path.join(out, name), "-Y", "mp2t.cc.drop"], capture_output=True, text=True)
    print("ccdrops %s %d" % (name, len([l for l in r.stdout.splitlines() if l.strip()])))

cbr = os.path.join(out, "..", "tsanalysis", "cbr600k.ts")
r = subprocess.run(["tshark", "-r", cbr, "-T", "fields", "-e", "mp2t.pid"], capture_output=True, text=True, check=True)
counts = {}
for l in r.stdout.split():
    counts[int(l, 16)] = counts.get(int(l, 16), 0) + 1
for pid in sorted(counts):
    print("packets cbr600k.ts %d %d" % (pid, counts[pid]))
print("packets cbr600k.ts all %d" % sum(counts.values()))
