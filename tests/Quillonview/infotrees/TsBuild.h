#pragma once
// Transport streams made by the tests of this folder: sections with their CRC, and PES or section
// payloads cut into the packets of one PID, with a PCR in the first packet when one is given.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace InfoTreeTest {

using Bytes = std::vector<std::uint8_t>;

inline std::uint32_t Crc32(const Bytes& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t b : bytes) {
        crc ^= static_cast<std::uint32_t>(b) << 24;
        for (int i = 0; i < 8; ++i) {
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        }
    }
    return crc;
}

// A long-form section with its CRC.
inline Bytes Section(std::uint8_t tableId, std::uint16_t extension, const Bytes& body)
{
    const std::size_t length = 5 + body.size() + 4;
    Bytes s = {tableId, static_cast<std::uint8_t>(0xB0 | (length >> 8)), static_cast<std::uint8_t>(length),
               static_cast<std::uint8_t>(extension >> 8), static_cast<std::uint8_t>(extension), 0xC1, 0x00, 0x00};
    s.insert(s.end(), body.begin(), body.end());
    const std::uint32_t crc = Crc32(s);
    s.insert(s.end(), {static_cast<std::uint8_t>(crc >> 24), static_cast<std::uint8_t>(crc >> 16),
                       static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)});
    return s;
}

// Packets of one PID carrying `payload` from a payload unit start; the first carries the PCR (27
// MHz units) when one is given, and the last is filled up by its adaptation field.
inline void Packetize(Bytes& ts, std::uint16_t pid, const Bytes& payload, std::uint8_t& cc,
                      std::optional<std::uint64_t> pcr = std::nullopt)
{
    std::size_t at = 0;
    bool first = true;
    while (at < payload.size()) {
        bool hasAdaptation = first && pcr.has_value();
        Bytes adaptation;  // the adaptation field after its length byte
        if (hasAdaptation) {
            const std::uint64_t base = *pcr / 300;
            const std::uint64_t extension = *pcr % 300;
            adaptation = {0x10,
                          static_cast<std::uint8_t>(base >> 25),
                          static_cast<std::uint8_t>(base >> 17),
                          static_cast<std::uint8_t>(base >> 9),
                          static_cast<std::uint8_t>(base >> 1),
                          static_cast<std::uint8_t>(((base & 1) << 7) | 0x7E | (extension >> 8)),
                          static_cast<std::uint8_t>(extension)};
        }
        const std::size_t rest = payload.size() - at;
        std::size_t room = 184 - (hasAdaptation ? 1 + adaptation.size() : 0);
        if (rest < room) {
            std::size_t stuffing = room - rest;
            if (!hasAdaptation) {
                hasAdaptation = true;
                stuffing -= 1;  // the length byte
                if (stuffing > 0) {
                    adaptation.push_back(0x00);
                    adaptation.insert(adaptation.end(), stuffing - 1, 0xFF);
                }
            } else {
                adaptation.insert(adaptation.end(), stuffing, 0xFF);
            }
            room = rest;
        }
        Bytes p = {0x47, static_cast<std::uint8_t>((first ? 0x40 : 0) | (pid >> 8)), static_cast<std::uint8_t>(pid),
                   static_cast<std::uint8_t>((hasAdaptation ? 0x30 : 0x10) | (cc & 0xF))};
        if (hasAdaptation) {
            p.push_back(static_cast<std::uint8_t>(adaptation.size()));
            p.insert(p.end(), adaptation.begin(), adaptation.end());
        }
        p.insert(p.end(), payload.begin() + static_cast<std::ptrdiff_t>(at),
                 payload.begin() + static_cast<std::ptrdiff_t>(at + room));
        ts.insert(ts.end(), p.begin(), p.end());
        cc = static_cast<std::uint8_t>((cc + 1) & 0xF);
        at += room;
        first = false;
    }
}

}  // namespace InfoTreeTest
