#!/usr/bin/env bash
# Makes the small constant-rate transport streams the TS analysis tests read, from synthetic
# sources only (a test picture and a sine tone). The outputs are committed under
# tests/fixtures/tsanalysis/, so the tests never need ffmpeg; run this again only to change them.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
out="${1:-$here/../../tests/fixtures/tsanalysis}"
mkdir -p "$out"

# 3 s at a mux rate of 600 kbit/s: intra-only MPEG-2 video of a still test pattern (every frame the
# same size), MPEG audio of a sine tone in one-packet PES packets, null packets to fill, a PCR every
# 20 ms on the video PID (0x100) computed from the byte position. Every PID thus has a nearly
# constant rate, which the bit-rate tests rely on.
ffmpeg -hide_banner -loglevel error -y \
  -f lavfi -i smptebars=size=160x120:rate=25 \
  -f lavfi -i sine=frequency=1000:sample_rate=48000 \
  -t 3 \
  -c:v mpeg2video -g 1 -q:v 6 \
  -c:a mp2 -b:a 64k \
  -f mpegts -muxrate 600000 -pcr_period 20 -pes_payload_size 184 -mpegts_flags +resend_headers \
  "$out/cbr600k.ts"

# The same stream with every PCR moved by a random amount of up to +-2 us.
python3 "$here/jitter_pcr.py" "$out/cbr600k.ts" "$out/cbr600k_pcrjitter2us.ts" --max-ns 2000 --seed 7

# 4 s with a named service, the PAT every 100 ms and the SDT every 500 ms, for the repetition
# rates (one key frame only: the multiplexer also repeats its tables before key frames); then the
# same stream with one byte of its third PMT section flipped, for the CRC check.
ffmpeg -hide_banner -loglevel error -y \
  -f lavfi -i smptebars=size=160x120:rate=25 \
  -f lavfi -i sine=frequency=440:sample_rate=48000 \
  -t 4 \
  -c:v mpeg2video -g 250 -q:v 10 \
  -c:a mp2 -b:a 64k \
  -metadata service_name="Fixture One" -metadata service_provider="Quillon Labs" \
  -f mpegts -muxrate 400000 -pat_period 0.1 -sdt_period 0.5 \
  "$out/pat10hz_sdt2hz.ts"
python3 "$here/flip_byte.py" "$out/pat10hz_sdt2hz.ts" "$out/pat10hz_sdt2hz_pmtflip.ts" --pid 0x1000 --occurrence 3
