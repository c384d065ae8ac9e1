#!/bin/sh
# Makes the small DASH fixtures of the MP4 extractor tests under tests/fixtures/mp4: for each
# stream an initialisation segment and two one-second media segments as this machine's ffmpeg
# writes them with -f dash, and one fragmented file with a global segment index. The tests run
# ffprobe and ffmpeg on the same bytes themselves, so only the segments are kept.
#
# usage: tools/mp4fixtures/make_fixtures.sh [OUTDIR]     (needs ffmpeg with libx264 and libx265)
set -eu
out=${1:-$(dirname "$0")/../../tests/fixtures/mp4}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

common="-hide_banner -loglevel error -y -nostdin -bitexact -fflags +bitexact"
video="-f lavfi -i testsrc2=size=160x90:rate=25:duration=2"
dash="-f dash -seg_duration 1 -use_template 1 -use_timeline 0 -init_seg_name init.m4s -media_seg_name seg-\$Number\$.m4s"

# name, input options, codec options: keeps init.m4s, seg-1.m4s and seg-2.m4s as NAME-*.m4s
make() {
    name=$1; shift
    rm -rf "$work/$name"; mkdir -p "$work/$name"
    # shellcheck disable=SC2086
    ffmpeg $common "$@" $dash "$work/$name/stream.mpd"
    for f in init seg-1 seg-2; do
        cp "$work/$name/$f.m4s" "$out/$name-$f.m4s"
    done
}

# H.264 with B-frames (a key frame every second, so every segment starts with one).
make h264 $video -c:v libx264 -preset veryfast -bf 2 -g 25 -keyint_min 25 -sc_threshold 0 -b:v 60k -pix_fmt yuv420p -flags:v +bitexact
# HEVC.
make hevc $video -c:v libx265 -preset veryfast -x265-params "keyint=25:min-keyint=25:scenecut=0:bframes=2:log-level=error" -b:v 60k -pix_fmt yuv420p
# AAC LC at 44.1 and 48 kHz, stereo.
make aac44 -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=2" -ac 2 -c:a aac -b:a 48k -flags:a +bitexact
make aac48 -f lavfi -i "sine=frequency=1000:sample_rate=48000:duration=2" -ac 2 -c:a aac -b:a 48k -flags:a +bitexact

# One fragmented file with a global segment index, remuxed from the H.264 segments.
cat "$out/h264-init.m4s" "$out/h264-seg-1.m4s" "$out/h264-seg-2.m4s" > "$work/joined.mp4"
# shellcheck disable=SC2086
ffmpeg $common -i "$work/joined.mp4" -c copy -movflags +dash+global_sidx -frag_duration 500000 -f mp4 "$out/h264-global-sidx.mp4"
ls -l "$out"
