#!/bin/sh
# Makes the MMT fixtures of the MMT analysis tests under tests/fixtures/atsc3/mmt: small
# fragmented MP4 files of one track each, as this machine's ffmpeg writes them (a fragment per
# second), and the captures that qv-atsc3gen mmt sends them in. The tests compare what the
# analysis extracts from the captures with ffprobe's packets of the same MP4 files.
#
# usage: tools/mmtfixtures/make_fixtures.sh BUILD_DIR [OUTDIR]   (needs ffmpeg with libx264, libx265;
#        BUILD_DIR holds tools/atsc3gen/qv-atsc3gen)
set -eu
build=$1
out=${2:-$(dirname "$0")/../../tests/fixtures/atsc3/mmt}
gen="$build/tools/atsc3gen/qv-atsc3gen"
mkdir -p "$out"

common="-hide_banner -loglevel error -y -nostdin -bitexact -fflags +bitexact"
video="-f lavfi -i testsrc2=size=160x90:rate=25:duration=3"
frag="-movflags frag_keyframe+empty_moov+default_base_moof"

# HEVC and H.264 with B-frames, a key frame every second.
# shellcheck disable=SC2086
ffmpeg $common $video -c:v libx265 -preset veryfast -x265-params "keyint=25:min-keyint=25:scenecut=0:bframes=2:log-level=error" \
    -b:v 40k -pix_fmt yuv420p -tag:v hev1 $frag "$out/hevc.mp4"
# shellcheck disable=SC2086
ffmpeg $common $video -c:v libx264 -preset veryfast -bf 2 -g 25 -keyint_min 25 -sc_threshold 0 -b:v 40k \
    -x264-params force-cfr=1 -pix_fmt yuv420p -flags:v +bitexact $frag "$out/h264.mp4"
# AAC LC, 48 kHz stereo, a fragment per second.
# shellcheck disable=SC2086
ffmpeg $common -f lavfi -i "sine=frequency=1000:sample_rate=48000:duration=3" -ac 2 -c:a aac -b:a 32k -flags:a +bitexact \
    -movflags empty_moov+default_base_moof -frag_duration 1000000 "$out/aac.mp4"

"$gen" mmt "$out/hevc.mp4" "$out/aac.mp4" "$out/mmt-hevc-aac.pcap"
"$gen" mmt --gzip --packet-size 600 --ntp 3900000000 "$out/h264.mp4" "$out/aac.mp4" "$out/mmt-h264-aac-gzip.pcap"
