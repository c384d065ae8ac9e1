#!/bin/sh
# Remakes the ffmpeg manifests of the OTT manifest tree tests: a DASH ladder (two H.264 renditions
# and AAC) and a Smooth Streaming presentation of the same sources. Only the manifests are kept.
set -eu
out="$(cd "$(dirname "$0")/../../tests/fixtures/ott/tree" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
src="-f lavfi -i testsrc=size=320x180:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000"
video="-c:v libx264 -pix_fmt yuv420p -g 25 -keyint_min 25 -sc_threshold 0 -bf 0"
ffmpeg -nostdin -hide_banner -loglevel error $src -t 2 -map 0:v -map 0:v -map 1:a $video \
    -s:v:0 320x180 -b:v:0 300k -s:v:1 160x90 -b:v:1 100k -c:a aac -b:a 64k -ar 44100 \
    -f dash -seg_duration 1 -adaptation_sets 'id=0,streams=v id=1,streams=a' "$tmp/a.mpd"
cp "$tmp/a.mpd" "$out/ffmpeg-ladder.mpd"
mkdir "$tmp/smooth"
ffmpeg -nostdin -hide_banner -loglevel error $src -t 2 -map 0:v -map 0:v -map 1:a $video \
    -s:v:0 320x180 -b:v:0 300k -s:v:1 160x90 -b:v:1 100k -c:a aac -b:a 64k -ar 44100 \
    -min_frag_duration 1000000 -f smoothstreaming "$tmp/smooth"
cp "$tmp/smooth/Manifest" "$out/ffmpeg-smooth.ismc"
