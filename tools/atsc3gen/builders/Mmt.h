#pragma once
// MMT as ISO/IEC 23008-1 and A/331 lay it out, for the generator: MMTP packets (version 1 with
// packet counter), signalling payloads and messages (PA, MP tables with UUID asset ids, location
// type 0 and the MPU timestamp descriptor, the ATSC 3.0 message), MPU payloads (metadata, movie
// fragment metadata, MFUs with their hint sample headers), and the reading of a fragmented MP4
// file into the parts an MPU is made of. Reserved bits are sent as ones.

#include "tools/atsc3gen/builders/Packets.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Atsc3Gen {

using Uuid = std::array<std::uint8_t, 16>;

struct MmtpFields {
    std::uint8_t type = 0;  // 0 MPU, 2 signalling
    std::uint16_t packetId = 0;
    std::uint32_t timestamp = 0;  // NTP short format
    std::uint32_t sequence = 0;
    std::uint32_t counter = 0;
    bool randomAccess = false;
};

// Header of 18 bytes (C set, no extension, FEC 0), then the payload.
Bytes BuildMmtpPacket(const MmtpFields& fields, const Bytes& payload);

// Signalling payload header (f_i, H 0, A 0, fragment counter) and the piece of the message.
Bytes BuildSignalingPayload(int fragmentation, std::uint8_t counter, const Bytes& piece);

struct MfuFields {
    std::uint32_t movieFragmentSequence = 1;
    std::uint32_t sampleNumber = 1;
    std::uint32_t offset = 0;
    std::uint8_t priority = 1;
    std::uint8_t dependencyCounter = 0;
};

// MPU payload: length, FT, T, f_i, A 0, counter, MPU sequence number, the MFU fields for FT 2
// (timed), then the data.
Bytes BuildMpuPayload(std::uint8_t fragmentType, int fragmentation, std::uint8_t counter, std::uint32_t sequence,
                      const MfuFields& mfu, const Bytes& data);

// The MMT hint sample header (34 bytes: a "muli" box without multilayer fields) in front of a
// sample of `length` bytes.
Bytes BuildMmtHintHeader(std::uint32_t sequence, const MfuFields& mfu, std::uint32_t length);

struct MptAssetSpec {
    Uuid id{};
    std::string type;  // four characters
    std::uint16_t packetId = 0;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> timestamps;  // MPU sequence number, NTP time
};

// An MPT message (16-bit length) of one table; package id and table descriptors for 0x20 and 0x11.
Bytes BuildMptMessage(std::uint8_t tableId, std::uint8_t version, const std::string& packageId,
                      const std::vector<MptAssetSpec>& assets);
// A PA message listing the complete MP table (location type 0, packet_id 0) and no further tables.
Bytes BuildPaMessage(std::uint8_t version, std::uint8_t mptVersion);
// The ATSC 3.0 message (0x8100) with its 32-bit length.
Bytes BuildAtsc3Message(std::uint16_t serviceId, std::uint16_t contentType, std::uint8_t contentVersion,
                        std::uint8_t compression, const std::string& uri, const Bytes& content);
// The "mmpu" box of an MPU with a UUID asset id.
Bytes BuildMmpuBox(std::uint32_t sequence, const Uuid& asset);

// A fragmented MP4 file as ffmpeg writes it: the movie box and, per movie fragment, its box (base
// decode time set to 0, as an MPU's own), its media data payload cut into samples.
struct Fmp4Fragment {
    Bytes moof;
    std::uint64_t baseDecodeTime = 0;  // as the file had it
    std::vector<Bytes> samples;
};

struct Fmp4File {
    Bytes moov;
    std::uint32_t timescale = 0;  // of the first track
    std::string sampleEntry;      // four characters
    std::vector<Fmp4Fragment> fragments;
};

// Throws std::runtime_error for a file that is not fragmented MP4 of one track.
Fmp4File ReadFmp4File(const std::string& path);

// A name-based UUID (version 5 in form, from a simple hash) for an asset of the generator.
Uuid MakeAssetUuid(const std::string& name);

}  // namespace Atsc3Gen
