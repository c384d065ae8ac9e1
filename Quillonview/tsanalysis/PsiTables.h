#pragma once

#include "Quillonview/tsanalysis/RawTable.h"
#include "Quillonview/tsanalysis/Service.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The parsed forms of the few tables that shape the analysis, built from every stored section of
// a table in slot order. Every parser reads through the bounded reader: a length that points past
// its section makes the parse fail (false) instead of reading beyond it.

struct PatInfo {
    // -1 when a section is shorter than 5 bytes; the last section read wins.
    std::int32_t transportStreamId = -1;
    // (program_number, PMT PID) by program_number; the network PID (program 0) left out.
    std::vector<std::pair<std::int32_t, std::int32_t>> programs;
};

struct CatInfo {
    // By CA_PID, then CA_system_ID, each once; EMM mark set.
    std::vector<CaSystem> systems;
};

struct PmtInfo {
    std::int32_t pid = -1;
    std::int32_t programNumber = -1;
    // -1 for 0x1FFF.
    std::int32_t pcrPid = -1;
    // The clock reference is an NCR (DVB-RCS).
    bool ncr = false;
    // By elementary_PID, the first of a PID kept.
    std::vector<ServiceComponent> components;
};

struct SdtEntry {
    std::int32_t serviceId = 0;
    std::int32_t serviceType = 0;
    std::u16string provider;
    std::u16string name;
};

struct SdtInfo {
    // By service_id; only services with a service_descriptor.
    std::vector<SdtEntry> services;
};

struct MgtInfo {
    // (table_type_PID, table_type), descending by PID then table_type, duplicates kept.
    std::vector<std::pair<std::int32_t, std::int32_t>> entries;
};

struct VctChannel {
    std::int32_t programNumber = 0;
    std::int32_t sourceId = 0;
    std::int32_t serviceType = 0;
    std::int32_t majorChannel = 0;
    std::int32_t minorChannel = 0;
    std::u16string shortName;
};

struct VctInfo {
    // By program_number; a later channel of the same program replaces the earlier.
    std::vector<VctChannel> channels;
};

// Private-data kinds of a component (DVB family only).
namespace PrivateDataKind {
constexpr std::uint32_t kAc3 = 1;
constexpr std::uint32_t kTeletext = 2;
constexpr std::uint32_t kMultiProtocolEncapsulation = 4;
constexpr std::uint32_t kDataCarousel = 8;
constexpr std::uint32_t kEac3 = 0x10;
constexpr std::uint32_t kAc4 = 0x20;
constexpr std::uint32_t kMpegExtension = 0x80;
constexpr std::uint32_t kSubtitling = 0x100;
constexpr std::uint32_t kSsu = 0x10000;
} // namespace PrivateDataKind

// stream_type 0x05 carrying a private_data_indicator_descriptor gets this bit.
constexpr std::uint32_t kPrivateSectionsBit = 0x10000;

bool ParsePat(const RawTable& table, PatInfo& info);
bool ParseCat(const RawTable& table, CatInfo& info);
// standard: 0 DVB, 1 ATSC, 2 DVB-RCS, 3 ISDB (private-data kinds and the NCR depend on it).
bool ParsePmt(const RawTable& table, int standard, PmtInfo& info);
// Names are decoded as DVB text with the character table.
bool ParseSdt(const RawTable& table, std::uint32_t characterTable, SdtInfo& info);
bool ParseMgt(const RawTable& table, MgtInfo& info);
bool ParseVct(const RawTable& table, VctInfo& info);
