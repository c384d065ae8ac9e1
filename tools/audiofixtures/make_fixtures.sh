#!/usr/bin/env bash
# Makes the small streams that the audio and Dolby decoder filters' tests read, from synthetic
# tones only, and beside each the reference decode by ffmpeg:
#   <name>.ts      the stream in a transport stream (audio PID 256)
#   <name>.es      the raw elementary stream (AC-3 and E-AC-3 only)
#   <name>.f32     ffmpeg's decode, 48 kHz interleaved stereo 32-bit float (MPEG audio and AAC)
#   <name>.s32     ffmpeg's decode, 48 kHz interleaved stereo signed 32-bit (AC-3 and E-AC-3)
# The outputs are committed under tests/fixtures/audiodec/, so the tests never need ffmpeg.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
out="${1:-$here/../../tests/fixtures/audiodec}"
mkdir -p "$out"
ff() { ffmpeg -hide_banner -loglevel error -y -bitexact "$@"; }
# Two rising tones, one per channel, so that a swap or a mix of the channels shows and no stretch
# of the audio repeats an earlier one.
tone() { echo "aevalsrc=0.5*sin(2*PI*(300+400*t)*t)|0.4*sin(2*PI*(500+300*t)*t):s=$1:d=0.6:c=stereo"; }

# Constant-rate multiplexing puts a PCR every 20 ms, and small PES carry a few frames each.
ts_options=(-muxrate 400k -pes_payload_size 500)

mpeg() {  # name rate encoder-options...
  local name=$1 rate=$2
  shift 2
  ff -f lavfi -i "$(tone "$rate")" "$@" "${ts_options[@]}" -f mpegts "$out/$name.ts"
  ff -i "$out/$name.ts" -map 0:a -ar 48000 -ac 2 -f f32le "$out/$name.f32"
}
mpeg mp2_48k 48000 -c:a mp2 -b:a 192k
mpeg aac_adts_44k 44100 -c:a aac -b:a 96k
mpeg aac_latm_48k 48000 -c:a aac -b:a 96k -mpegts_flags latm

dolby() {  # name rate format encoder-options...
  local name=$1 rate=$2 format=$3
  shift 3
  ff -f lavfi -i "$(tone "$rate")" "$@" -f "$format" "$out/$name.es"
  ff -f lavfi -i "$(tone "$rate")" "$@" "${ts_options[@]}" -f mpegts "$out/$name.ts"
  ff -i "$out/$name.es" -ar 48000 -ac 2 -c:a pcm_s32le -f s32le "$out/$name.s32"
}
dolby ac3_48k 48000 ac3 -c:a ac3 -b:a 192k
dolby ac3_44k 44100 ac3 -c:a ac3 -b:a 192k
dolby eac3_48k 48000 eac3 -c:a eac3 -b:a 128k

# Raw ADTS streams at two rates, pushed frame by frame into the audio decoder.
ff -f lavfi -i "$(tone 44100)" -c:a aac -b:a 96k -f adts "$out/aac_44k.adts"
ff -f lavfi -i "$(tone 48000)" -c:a aac -b:a 96k -f adts "$out/aac_48k.adts"
