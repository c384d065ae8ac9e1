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
ff -pix_fmt yuv422p10le -c:v v210 -f rawvideo "$out/testsrc2_96x16.v210"
ff -pix_fmt yuv422p -f rawvideo "$out/testsrc2_96x16.yuv422p"
ff -pix_fmt uyvy422 -f rawvideo "$out/testsrc2_96x16.uyvy422"
ff -pix_fmt yuyv422 -f rawvideo "$out/testsrc2_96x16.yuyv422"
