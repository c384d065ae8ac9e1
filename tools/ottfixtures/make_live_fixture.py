#!/usr/bin/env python3
"""Makes the live DASH fixture of the manifest tests: ffmpeg writes a dynamic MPD in real time
(-re), the MPD is copied while it runs, and the wall-clock time at which each media segment file
first appeared is noted.

usage: make_live_fixture.py OUTPUT_FOLDER

Writes OUTPUT_FOLDER/live.mpd (the copy) and OUTPUT_FOLDER/live-segments.txt, one line per
segment file: its name and the time it appeared, in 100 ns units since 1970 UTC.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    work = tempfile.mkdtemp(prefix='qv-live-')
    command = ['ffmpeg', '-hide_banner', '-loglevel', 'error', '-re',
               '-f', 'lavfi', '-i', 'testsrc=size=160x90:rate=25',
               '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000',
               '-t', '14', '-c:v', 'libx264', '-g', '50', '-keyint_min', '50', '-sc_threshold', '0', '-bf', '0',
               '-c:a', 'aac', '-b:a', '64k',
               '-f', 'dash', '-seg_duration', '2', '-window_size', '5', '-extra_window_size', '0',
               '-use_template', '1', '-use_timeline', '1', os.path.join(work, 'live.mpd')]
    process = subprocess.Popen(command)
    seen = {}
    copied = False
    started = time.time()
    while process.poll() is None:
        now = int(time.time() * 10_000_000)
        for name in os.listdir(work):
            if name.startswith('chunk-') and name.endswith('.m4s') and name not in seen:
                seen[name] = now
        if not copied and time.time() - started > 11 and os.path.exists(os.path.join(work, 'live.mpd')):
            shutil.copyfile(os.path.join(work, 'live.mpd'), os.path.join(out, 'live.mpd'))
            copied = True
        time.sleep(0.02)
    with open(os.path.join(out, 'live-segments.txt'), 'w') as f:
        for name, when in sorted(seen.items(), key=lambda item: (item[1], item[0])):
            f.write(f'{name} {when}\n')
    shutil.rmtree(work)
    if not copied:
        sys.exit('the MPD was never copied')


main()
