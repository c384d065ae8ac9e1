#!/bin/sh
# Regenerates the small transport streams used by the input tests.
# cbr-1m.ts: a constant-rate stream (mux rate 1,000,000 bit/s, PCR on the video PID) of about
# two seconds, so that the probe's rate and the pacing can be checked against a known rate.
# The 204-byte, junk-prefixed and PCR-less variants are derived from it by the tests themselves.
set -e
out="${1:-$(dirname "$0")/../../tests/fixtures/inputs}"
mkdir -p "$out"
ffmpeg -hide_banner -loglevel error -y \
  -f lavfi -i testsrc=size=160x120:rate=25 -t 2 \
  -c:v mpeg2video -b:v 300k -maxrate 300k -bufsize 300k -g 12 \
  -muxrate 1000000 -pcr_period 20 -f mpegts -mpegts_flags +resend_headers \
  "$out/cbr-1m.ts"
