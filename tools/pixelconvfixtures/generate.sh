#!/bin/sh
# Regenerates the pixel-conversion fixtures: one frame of a moving test pattern in the layouts the
# converters are compared against, as an independent encoder writes them.
#   tools/pixelconvfixtures/generate.sh [OUTDIR]   (default tests/fixtures/pixelconv)
set -eu
out=${1:-"$(dirname "$0")/../../tests/fixtures/pixelconv"}
mkdir -p "$out"
src="testsrc2=size=96x16:rate=25"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "$src" -frames:v 1 "$@"; }
ff -pix_fmt yuv422p10le -f rawvideo "$out/testsrc2_96x16.yuv422p10le"
ffmpeg -nostdin -hide_banner -loglevel error -y -f rawvideo -pix_fmt yuv422p10le -s 96x16 \
    -i "$out/testsrc2_96x16.yuv422p10le" -c:v v210 -f rawvideo "$out/testsrc2_96x16.v210"
ff -pix_fmt yuv422p -f rawvideo "$out/testsrc2_96x16.yuv422p"
# The pattern source draws some layouts natively; the packed 8-bit layouts are converted from
# the planar frame so that both sides start from the same samples.
for fmt in uyvy422 yuyv422; do
    ffmpeg -nostdin -hide_banner -loglevel error -y -f rawvideo -pix_fmt yuv422p -s 96x16 \
        -i "$out/testsrc2_96x16.yuv422p" -pix_fmt $fmt -f rawvideo "$out/testsrc2_96x16.$fmt"
done
python3 "$(dirname "$0")/reference.py" "$out/reference.txt"
