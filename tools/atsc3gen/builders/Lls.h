#pragma once
// Low-level signalling as A/331 lays it out: LLS_table() with its four header bytes
// (LLS_table_id, LLS_group_id, group_count_minus1, LLS_table_version) and a gzip-compressed XML
// table, or a signed multi-table (id 254): LLS_payload_count, then per payload its id, version,
// 16-bit length and bytes, then signature_length and the signature.

#include "tools/atsc3gen/builders/Packets.h"

#include <string>
#include <vector>

namespace Atsc3Gen {

inline constexpr Address kLlsGroup{224, 0, 23, 60};
inline constexpr std::uint16_t kLlsPort = 4937;

struct LlsTable {
    std::uint8_t id = 1;
    std::uint8_t version = 0;
    std::string xml;
};

// The UDP payload of one table.
Bytes BuildLlsPayload(const LlsTable& table, std::uint8_t groupId = 0);
// The UDP payload of a signed multi-table carrying the tables, with a signature of
// `signatureBytes` bytes; `nesting` more levels of 254 wrap it, each holding the level below as
// its only payload.
Bytes BuildSignedMultiTable(const std::vector<LlsTable>& tables, std::size_t signatureBytes = 64, int nesting = 0,
                            std::uint8_t version = 0);

// A service list with one ROUTE service (5001, 239.255.10.1:5001) and one MMT service (5002,
// 239.255.10.2:5002), both from 172.16.200.1.
std::string DefaultSlt(int bsid = 8086);

}  // namespace Atsc3Gen
