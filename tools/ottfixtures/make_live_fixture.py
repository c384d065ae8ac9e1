#!/usr/bin/env python3
"""Makes the live DASH fixtures of the manifest tests: ffmpeg writes dynamic MPDs in real time
(-re), one with a segment timeline and one with a fixed segment duration, the MPDs are copied
while they run, and the wall-clock time at which each media segment file first appeared is noted.

usage: make_live_fixture.py OUTPUT_FOLDER

Writes OUTPUT_FOLDER/live.mpd and live-fixed.mpd (the copies) and live-segments.txt and
live-fixed-segments.txt, one line per segment file: its name and the time it appeared, in 100 ns
units since 1970 UTC.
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
    runs = []
    for name, timeline in (('live', '1'), ('live-fixed', '0')):
        work = tempfile.mkdtemp(prefix='qv-live-')
        command = ['ffmpeg', '-nostdin', '-hide_banner', '-loglevel', 'error', '-re',
                   '-f', 'lavfi', '-i', 'testsrc=size=160x90:rate=25',
                   '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000',
                   '-t', '14', '-c:v', 'libx264', '-g', '50', '-keyint_min', '50', '-sc_threshold', '0',
                   '-bf', '0', '-c:a', 'aac', '-b:a', '64k',
                   '-f', 'dash', '-seg_duration', '2', '-window_size', '5', '-extra_window_size', '0',
                   '-use_template', '1', '-use_timeline', timeline, os.path.join(work, 'live.mpd')]
        runs.append({'name': name, 'work': work, 'process': subprocess.Popen(command), 'seen': {},
                     'copied': False})
    started = time.time()
    while any(run['process'].poll() is None for run in runs):
        now = int(time.time() * 10_000_000)
        for run in runs:
            for file in os.listdir(run['work']):
                if file.startswith('chunk-') and file.endswith('.m4s') and file not in run['seen']:
                    run['seen'][file] = now
            mpd = os.path.join(run['work'], 'live.mpd')
            if not run['copied'] and time.time() - started > 11 and os.path.exists(mpd):
                shutil.copyfile(mpd, os.path.join(out, run['name'] + '.mpd'))
                run['copied'] = True
        time.sleep(0.02)
    for run in runs:
        with open(os.path.join(out, run['name'] + '-segments.txt'), 'w') as f:
            for file, when in sorted(run['seen'].items(), key=lambda item: (item[1], item[0])):
                f.write(f'{file} {when}\n')
        shutil.rmtree(run['work'])
        if not run['copied']:
            sys.exit(f'the MPD of {run["name"]} was never copied')


main()
