#pragma once
// Builds teletext packets, data units and PES packets the way a broadcaster's inserter does.

#include "Quillonview/teletext/TtHamming.h"
#include "Quillonview/tsanalysis/RawSection.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace TtTest {

using Packet40 = std::array<std::uint8_t, 40>;

// A display row: the text with odd parity on each byte, padded with spaces.
inline Packet40 Row(std::string_view text)
{
    Packet40 p;
    for (int i = 0; i < 40; ++i)
        p[i] = Teletext::WithOddParity(i < static_cast<int>(text.size()) ? static_cast<std::uint8_t>(text[i]) : 0x20);
    return p;
}

// A row from raw 7-bit codes (attributes included).
inline Packet40 RowCodes(const std::vector<std::uint8_t>& codes)
{
    Packet40 p;
    for (int i = 0; i < 40; ++i)
        p[i] = Teletext::WithOddParity(i < static_cast<int>(codes.size()) ? codes[static_cast<std::size_t>(i)] : 0x20);
    return p;
}

struct HeaderFields {
    int page = 0x00;          // tens and units
    int subcode = 0;
    bool erase = false;       // C4
    bool subtitle = false;    // C6
    bool suppressHeader = false;
    bool serial = false;      // C11
    int national = 0;         // 4*C12 + 2*C13 + C14
};

inline Packet40 Header(const HeaderFields& h, std::string_view text = "")
{
    Packet40 p = Row(std::string(8, ' ') + std::string(text));
    using Teletext::EncodeHamming84;
    const int s = h.subcode;
    p[0] = EncodeHamming84(static_cast<std::uint8_t>(h.page & 0xF));
    p[1] = EncodeHamming84(static_cast<std::uint8_t>((h.page >> 4) & 0xF));
    p[2] = EncodeHamming84(static_cast<std::uint8_t>(s & 0xF));
    p[3] = EncodeHamming84(static_cast<std::uint8_t>(((s >> 4) & 7) | (h.erase ? 8 : 0)));
    p[4] = EncodeHamming84(static_cast<std::uint8_t>((s >> 8) & 0xF));
    p[5] = EncodeHamming84(static_cast<std::uint8_t>(((s >> 12) & 3) | (h.subtitle ? 8 : 0)));
    p[6] = EncodeHamming84(static_cast<std::uint8_t>(h.suppressHeader ? 1 : 0));
    const int n = h.national;
    p[7] = EncodeHamming84(static_cast<std::uint8_t>((h.serial ? 1 : 0) | (((n >> 2) & 1) << 1) | (((n >> 1) & 1) << 2) |
                                                      ((n & 1) << 3)));
    return p;
}

// A 46-byte EBU data unit carrying one packet, in transmission bit order.
inline std::vector<std::uint8_t> DataUnit(int magazine, int packet, const Packet40& bytes, std::uint8_t unitId = 0x02,
                                          std::uint8_t lineByte = 0xE7)
{
    std::uint8_t body[42];
    const int mag = magazine & 7;
    body[0] = Teletext::EncodeHamming84(static_cast<std::uint8_t>(mag | ((packet & 1) << 3)));
    body[1] = Teletext::EncodeHamming84(static_cast<std::uint8_t>((packet >> 1) & 0xF));
    std::memcpy(body + 2, bytes.data(), 40);
    ReverseTeletextBits(body);
    std::vector<std::uint8_t> unit = {unitId, 0x2C, lineByte, 0xE4};
    unit.insert(unit.end(), body, body + 42);
    return unit;
}

// A private stream 1 PES packet with a 36-byte header stuffing, as the inserters send it.
inline std::vector<std::uint8_t> Pes(const std::vector<std::vector<std::uint8_t>>& units, std::uint8_t dataIdentifier = 0x10)
{
    std::vector<std::uint8_t> pes = {0x00, 0x00, 0x01, 0xBD, 0x00, 0x00, 0x80, 0x80, 0x05, 0x21, 0x00, 0x01, 0x00, 0x01};
    pes.push_back(dataIdentifier);
    for (const auto& u : units)
        pes.insert(pes.end(), u.begin(), u.end());
    const std::size_t length = pes.size() - 6;
    pes[4] = static_cast<std::uint8_t>(length >> 8);
    pes[5] = static_cast<std::uint8_t>(length);
    return pes;
}

}  // namespace TtTest
