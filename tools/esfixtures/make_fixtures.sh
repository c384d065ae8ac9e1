#!/bin/sh
# Makes the small elementary-stream fixtures under tests/fixtures/esparsers: one transport stream
# per codec setting, and beside each the stream fields that ffprobe reads from it, so that the
# tests compare the parsers with an independent reader without needing ffprobe themselves.
#
# usage: tools/esfixtures/make_fixtures.sh [OUTDIR]     (needs ffmpeg and ffprobe)
set -eu
out=${1:-$(dirname "$0")/../../tests/fixtures/esparsers}
mkdir -p "$out"

common="-hide_banner -loglevel error -y -bitexact -fflags +bitexact -flags:v +bitexact -flags:a +bitexact"
ts="-f mpegts -muxrate 0"

video() {  # name, source, encoder options
    name=$1; src=$2; shift 2
    # shellcheck disable=SC2086
    ffmpeg $common -f lavfi -i "$src" -frames:v 3 -an "$@" $ts -mpegts_flags +system_b "$out/$name.ts"
    probe "$name"
}

audio() {  # name, muxer flags, source, encoder options
    name=$1; flags=$2; src=$3; shift 3
    # shellcheck disable=SC2086
    ffmpeg $common -f lavfi -i "$src" -t 0.3 -vn "$@" $ts -mpegts_flags "$flags" "$out/$name.ts"
    probe "$name"
}

# The fields the tests compare, one key=value a line.
probe() {
    ffprobe -v error -show_streams -of default=noprint_wrappers=1 "$out/$1.ts" |
        grep -E '^(codec_name|profile|level|width|height|sample_aspect_ratio|display_aspect_ratio|pix_fmt|color_primaries|color_transfer|color_space|field_order|r_frame_rate|sample_rate|channels|channel_layout|bit_rate)=' \
        > "$out/$1.ffprobe"
}

x264="-c:v libx264 -preset ultrafast -crf 45 -x264-params pic-struct=1:force-cfr=1"
# Without force-cfr the stream signals no fixed frame rate.
x264vfr="-c:v libx264 -preset ultrafast -crf 45 -x264-params pic-struct=1"
x265="-c:v libx265 -preset ultrafast -crf 45 -x265-params log-level=error"
bt709="-color_primaries bt709 -color_trc bt709 -colorspace bt709"

video avc_1920x1080p25_high "testsrc2=s=1920x1080:r=25" $x264 -profile:v high -pix_fmt yuv420p $bt709
video avc_720x576i25_sar16x11 "testsrc2=s=720x576:r=25" $x264 -profile:v main -pix_fmt yuv420p \
    -flags +ildct+ilme -x264-params pic-struct=1:force-cfr=1:interlaced=1:tff=1 -vf setsar=16/11 \
    -color_primaries bt470bg -color_trc gamma28 -colorspace bt470bg
video avc_1280x720p50_422_10bit "testsrc2=s=1280x720:r=50" $x264 -profile:v high422 -pix_fmt yuv422p10le
video avc_640x360p29_baseline_vfr "testsrc2=s=640x360:r=30000/1001" $x264vfr -profile:v baseline -pix_fmt yuv420p \
    -color_primaries smpte170m -color_trc smpte170m -colorspace smpte170m
video hevc_1920x1080p25_main "testsrc2=s=1920x1080:r=25" $x265 -pix_fmt yuv420p $bt709
video hevc_3840x2160p50_main10_hdr "testsrc2=s=3840x2160:r=50" $x265 -pix_fmt yuv420p10le \
    -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc
video hevc_720x576p25_sar64x45 "testsrc2=s=720x576:r=25" $x265 -pix_fmt yuv420p -vf setsar=64/45
video mpeg2_720x576i25_4x3 "testsrc2=s=720x576:r=25" -c:v mpeg2video -q:v 31 -flags +ildct+ilme \
    -top 1 -aspect 4:3 -pix_fmt yuv420p
video mpeg2_1920x1080p29_422_16x9 "testsrc2=s=1920x1080:r=30000/1001" -c:v mpeg2video -q:v 31 \
    -aspect 16:9 -pix_fmt yuv422p $bt709

audio mp2_48k_stereo_192k +system_b "sine=f=440:r=48000,aformat=channel_layouts=stereo" -c:a mp2 -b:a 192k
audio mp2_44k_mono_128k +system_b "sine=f=440:r=44100,aformat=channel_layouts=mono" -c:a mp2 -b:a 128k
audio aac_adts_48k_stereo +system_b "sine=f=440:r=48000,aformat=channel_layouts=stereo" -c:a aac -b:a 128k
audio aac_adts_44k_5_1 +system_b "sine=f=440:r=44100,aformat=channel_layouts=5.1" -c:a aac -b:a 256k
audio aac_latm_48k_stereo +system_b+latm "sine=f=440:r=48000,aformat=channel_layouts=stereo" -c:a aac -b:a 128k
audio aac_latm_32k_mono +system_b+latm "sine=f=440:r=32000,aformat=channel_layouts=mono" -c:a aac -b:a 64k
audio ac3_48k_5_1_448k +system_b "sine=f=440:r=48000,aformat=channel_layouts=5.1" -c:a ac3 -b:a 448k
audio ac3_44k_stereo_192k +system_b "sine=f=440:r=44100,aformat=channel_layouts=stereo" -c:a ac3 -b:a 192k
audio eac3_48k_5_1_256k +system_b "sine=f=440:r=48000,aformat=channel_layouts=5.1" -c:a eac3 -b:a 256k
audio eac3_32k_stereo_96k +system_b "sine=f=440:r=32000,aformat=channel_layouts=stereo" -c:a eac3 -b:a 96k
