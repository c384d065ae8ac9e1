#pragma once
// An MHAS stream (ISO/IEC 23008-3 packets) as an MPEG-H presentation in fragmented MP4, written
// from the box layouts of ISO/IEC 14496-12 and the "mhm1" sample entry: the stream is cut into
// access units (each ends with its frame packet; the packets in front of a frame, such as the
// configuration and the audio scene information, travel with it), and the units are laid into
// movie fragments. The same presentation is written as a DASH folder as "ffmpeg -f dash" lays one
// out ("manifest.mpd", "init-stream0.m4s", "chunk-stream0-NNNNN.m4s", which the ROUTE carousel
// reads) and as one fragmented MP4 file ("stream0.mp4", which the MMT service reads).

#include "tools/atsc3gen/builders/Packets.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Atsc3Gen {

// One MHAS packet header: the three escaped values of its front.
struct MhasHeader {
    std::uint64_t type = 0;
    std::uint64_t label = 0;
    std::uint64_t length = 0;  // payload bytes after the header
    std::size_t headerSize = 0;
};

// Reads the header at `at`; throws std::runtime_error when the bytes end inside the header or
// the payload.
MhasHeader ReadMhasPacketHeader(const Bytes& stream, std::size_t at);

// The access units of a stream: packets up to and including each frame packet (type 2). Packets
// after the last frame join the last unit. Throws std::runtime_error for a stream without frames
// or with a cut packet.
std::vector<Bytes> SplitMhasAccessUnits(const Bytes& stream);

struct MhasPresentation {
    Bytes init;                   // "ftyp" and "moov"
    std::vector<Bytes> segments;  // each a "moof" and its "mdat"
    std::vector<std::size_t> segmentUnits;  // access units per segment
    std::uint32_t frameLength = 0;          // samples per access unit
    std::uint32_t sampleRate = 0;
    std::uint8_t profileLevel = 0;  // of the first configuration packet; 0 without one
    std::string codecs;             // "mhm1.0xNN"
    std::uint64_t bytes = 0;        // of all units
};

// `unitsPerSegment` units per movie fragment (at least 1), each unit lasting `frameLength`
// samples. The sample rate and profile come from the first configuration packet (48 kHz and
// profile 0 without one).
MhasPresentation BuildMhasPresentation(const Bytes& stream, std::size_t unitsPerSegment, std::uint32_t frameLength = 1024);

// Writes the DASH folder and "stream0.mp4" into `folder` (created when missing).
void WriteMhasPresentation(const MhasPresentation& presentation, const std::string& folder);

}  // namespace Atsc3Gen
