#!/usr/bin/env bash
# Makes the small transport streams that the demultiplexer's TS library tests read, from synthetic
# sources only (test pictures and sine tones), and writes what ffprobe and tshark say of them into
# expected.txt beside them. The outputs are committed under tests/fixtures/zqdsdemux/, so the tests
# never need ffmpeg, ffprobe or tshark; run this again only to change them.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
out="${1:-$here/../../tests/fixtures/zqdsdemux}"
mkdir -p "$out"
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
video_small=(-f lavfi -i testsrc2=size=160x120:rate=25)
tone=(-f lavfi -i sine=frequency=1000:sample_rate=48000)

# Two programs: MPEG-2 video with MPEG audio, and AVC with AAC.
ff "${video_small[@]}" "${tone[@]}" -t 1 \
  -map 0:v -map 1:a -map 0:v -map 1:a \
  -c:v:0 mpeg2video -c:a:0 mp2 -c:v:1 libx264 -preset ultrafast -c:a:1 aac -b:a 64k \
  -program program_num=1:title=One:st=0:st=1 -program program_num=2:title=Two:st=2:st=3 \
  -f mpegts "$out/two_programs.ts"

# AC-3 and E-AC-3 signalled the DVB way (stream type 6 with their descriptors), with video.
ff "${video_small[@]}" "${tone[@]}" -t 1 -map 0:v -map 1:a -map 1:a \
  -c:v mpeg2video -c:a:0 ac3 -b:a:0 192k -c:a:1 eac3 -b:a:1 96k \
  -mpegts_flags system_b -f mpegts "$out/dvb_ac3_eac3.ts"

# Elementary streams for the header parsers.
ff -f lavfi -i testsrc2=size=720x576:rate=25 -t 0.3 -c:v mpeg2video -aspect 16:9 -b:v 1M -f mpegts "$out/es_mpeg2.ts"
ff -f lavfi -i testsrc2=size=1920x1080:rate=30000/1001 -t 0.3 -c:v libx264 -preset ultrafast -crf 40 \
  -flags +ilme+ildct -x264-params interlaced=1:tff=1:force-cfr=1 -f mpegts "$out/es_h264_1080i.ts"
ff -f lavfi -i testsrc2=size=1920x1080:rate=25 -t 0.3 -c:v libx264 -preset ultrafast -crf 40 -x264-params force-cfr=1 -f mpegts "$out/es_h264_1080p.ts"
ff -f lavfi -i testsrc2=size=1920x1080:rate=50 -t 0.2 -c:v libx265 -preset ultrafast -crf 40 -pix_fmt yuv420p10le \
  -x265-params log-level=error -f mpegts "$out/es_hevc_main10.ts"
ff "${tone[@]}" -t 0.5 -ac 2 -c:a aac -b:a 96k -f mpegts "$out/es_aac_adts.ts"
ff "${tone[@]}" -t 0.5 -ac 2 -c:a aac -b:a 96k -mpegts_flags latm -f mpegts "$out/es_aac_latm.ts"
ff "${tone[@]}" -t 0.5 -ac 2 -c:a mp2 -b:a 192k -f mpegts "$out/es_mp2.ts"
ff "${tone[@]}" -t 0.5 -ac 2 -c:a ac3 -b:a 192k -f mpegts "$out/es_ac3.ts"
ff "${tone[@]}" -t 0.5 -ac 2 -c:a eac3 -b:a 128k -f mpegts "$out/es_eac3.ts"

# Two streams of different transport_stream_id, one after the other.
ff "${video_small[@]}" -t 0.5 -c:v mpeg2video -mpegts_transport_stream_id 11 -mpegts_service_id 5 -f mpegts "$out/tsid_a.part"
ff "${video_small[@]}" -t 0.5 -c:v mpeg2video -mpegts_transport_stream_id 22 -mpegts_service_id 7 -f mpegts "$out/tsid_b.part"
cat "$out/tsid_a.part" "$out/tsid_b.part" > "$out/two_tsids.ts"
rm "$out/tsid_a.part" "$out/tsid_b.part"

# The two-program stream with packets taken out, for continuity errors.
python3 "$here/drop_packets.py" "$out/two_programs.ts" "$out/two_programs_drops.ts" --every 37

python3 "$here/expected.py" "$out" > "$out/expected.txt"
