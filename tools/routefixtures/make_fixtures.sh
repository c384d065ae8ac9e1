#!/bin/sh
# Makes the small DASH presentations that the ROUTE tests carousel as ATSC 3.0 services: for each,
# the MPD, the initialisation segments and the media segments exactly as this machine's ffmpeg
# writes them with -f dash (fragmented MP4, one video and one audio Representation). The tests
# run ffprobe on the same files themselves.
#
# usage: tools/routefixtures/make_fixtures.sh [OUTDIR]     (needs ffmpeg with libx264 and libx265)
set -eu
out=${1:-$(dirname "$0")/../../tests/fixtures/atsc3/route}
mkdir -p "$out"

common="-hide_banner -loglevel error -y -nostdin -bitexact -fflags +bitexact"
dash="-f dash -seg_duration 1 -use_template 1 -use_timeline 0 -streaming 0"

# name, video rate, audio rate, video codec options
make() {
    name=$1; rate=$2; audio=$3; shift 3
    rm -rf "${out:?}/$name"; mkdir -p "$out/$name"
    # shellcheck disable=SC2086
    ffmpeg $common -f lavfi -i "testsrc2=size=160x90:rate=$rate:duration=2" \
        -f lavfi -i "sine=frequency=440:sample_rate=$audio:duration=2" \
        -map 0:v -map 1:a "$@" -ac 2 -c:a aac -b:a 32k -flags:a +bitexact \
        $dash "$out/$name/manifest.mpd"
}

make avc 30000/1001 48000 -c:v libx264 -preset veryfast -bf 2 -g 30 -keyint_min 30 -sc_threshold 0 -b:v 50k \
    -pix_fmt yuv420p -flags:v +bitexact
make hevc 25 44100 -c:v libx265 -preset veryfast \
    -x265-params "keyint=25:min-keyint=25:scenecut=0:bframes=2:log-level=error" -b:v 50k -pix_fmt yuv420p
