#!/bin/sh
# Regenerates the small transport stream that the live network tests send over loopback.
# live-600k.ts: 3 seconds of intra-only MPEG-2 video at a constrained rate, without audio, so
# that a sender pacing by time stamps keeps an even bit rate over any window of a second.
set -e
out="${1:-$(dirname "$0")/../../tests/fixtures/inputs/net}"
mkdir -p "$out"
ffmpeg -hide_banner -loglevel error -y \
  -f lavfi -i testsrc=size=160x120:rate=25 -t 3 \
  -c:v mpeg2video -g 1 -b:v 600k -minrate 600k -maxrate 600k -bufsize 48k \
  -f mpegts "$out/live-600k.ts"
