#pragma once
// An MMT service made of fragmented MP4 files (one track each, as ffmpeg writes them with
// -movflags frag_keyframe+empty_moov), with its service list on the LLS flow. Each file is one
// asset (packet_id 35, 36, ... in order); each of its movie fragments one MPU. The signalling on
// packet_id 0 (about once a second): the PA message, the complete MP table and the ATSC 3.0
// message with the BundleDescriptionMMT; before each MPU of an asset, the asset's subset MP table
// (table id 0x12 + its index) with the presentation times of that MPU and the one before. An
// MPU's presentation time is the NTP base plus its fragment's start; its own boxes start at 0.
// Fragments larger than a packet are split over several.

#include "tools/atsc3gen/builders/Packets.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Atsc3Gen {

struct MmtServiceOptions {
    Endpoint flow{{239, 255, 10, 2}, 5002};
    Address source{172, 16, 200, 1};
    std::uint32_t ntpBase = 3900000000u;  // seconds since 1900
    std::size_t packetSize = 1400;        // largest MMTP payload
    int serviceId = 5002;
    bool gzip = false;                    // the bundle description gzip-compressed
};

struct GeneratedPacket {
    std::uint64_t timeNs = 0;
    Bytes ip;
};

// Throws std::runtime_error for a file that cannot be read as fragmented MP4 of one track.
std::vector<GeneratedPacket> BuildMmtService(const std::vector<std::string>& files, const MmtServiceOptions& options);

}  // namespace Atsc3Gen
