#!/usr/bin/env bash
# Makes the small transport streams the TR 101 290 tests read, from synthetic sources only (a sine
# tone), and counts with tshark the continuity errors of the stream that lost a packet. The outputs
# are committed under tests/fixtures/tr101290/, so the tests need neither ffmpeg nor tshark; run
# this again only to change them.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
out="${1:-$here/../../tests/fixtures/tr101290}"
mkdir -p "$out"

common=(-hide_banner -loglevel error -y -f lavfi -i sine=frequency=1000:sample_rate=48000 -t 3
        -c:a mp2 -b:a 64k -f mpegts -muxrate 250000)

# PAT and PMT once a second (the DVB profile asks for at least every 500 ms); PCRs every 20 ms.
ffmpeg "${common[@]}" -pat_period 1 -pcr_period 20 "$out/pat_period_1s.ts"

# PAT every 100 ms, PCRs only every 150 ms (the profile allows 100 ms).
ffmpeg "${common[@]}" -pat_period 0.1 -pcr_period 150 "$out/pcr_period_150ms.ts"

# The PCR stream with one packet of the audio PID (0x100) deleted in its middle.
python3 "$here/drop_packet.py" "$out/pcr_period_150ms.ts" "$out/one_packet_lost.ts" --pid 256 --nth 70

# What tshark counts as continuity-counter drops in that stream.
tshark -r "$out/one_packet_lost.ts" -Y mp2t.cc.drop -T fields -e mp2t.pid 2>/dev/null | wc -l \
  | tr -d ' ' > "$out/one_packet_lost.tshark_cc_drops.txt"
