#pragma once
// A small ATSC transport stream built packet by packet: 10 ms slots of eight packets, a PCR in
// each, and every 100 ms the PAT, the PMT, the MGT, an EIT-0 on 0x1D00 and, at its own interval,
// the terrestrial and cable VCTs on the PSIP base PID. Once a second the STT, two RRTs of two rating regions
// and two channel ETTs that share their extension and differ in their ETM_id.

#include "Quillonview/tsanalysis/tables/SectionTestSupport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TsTest {

// A PSIP section: protocol_version 0 after the numbering, then the body.
inline std::vector<std::uint8_t> MakePsipSection(std::uint8_t tableId, std::uint16_t ext,
                                                 const std::vector<std::uint8_t>& body)
{
    SectionFields f;
    f.tableId = tableId;
    f.ext = ext;
    f.body = {0x00};
    f.body.insert(f.body.end(), body.begin(), body.end());
    return MakeSection(f);
}

// A multiple string structure of one uncompressed string.
inline std::vector<std::uint8_t> MakeMss(const std::string& text)
{
    std::vector<std::uint8_t> b = {1, 'e', 'n', 'g', 1, 0, 0, static_cast<std::uint8_t>(text.size())};
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

inline std::vector<std::uint8_t> MakeAtscMgt()
{
    // TVCT on 0x1FFB, EIT-0 on 0x1D00.
    return MakePsipSection(0xC7, 0, {0x00, 0x02,                                      //
                                     0x00, 0x00, 0xFF, 0xFB, 0xE0, 0, 0, 0, 0x40, 0xF0, 0x00,  //
                                     0x01, 0x00, 0xFD, 0x00, 0xE0, 0, 0, 0, 0x40, 0xF0, 0x00,  //
                                     0xF0, 0x00});
}

inline std::vector<std::uint8_t> MakeAtscVct(std::uint8_t tableId)
{
    // One channel, "KQED" 9.1, program 1, source 1.
    std::vector<std::uint8_t> b = {0x01, 0, 'K', 0, 'Q', 0, 'E', 0, 'D', 0, 0, 0, 0, 0, 0};
    const std::vector<std::uint8_t> rest = {0xF0, 0x24, 0x01,  // reserved, major 9, minor 1
                                            0x04, 0, 0, 0, 0, 0x00, 0x01, 0x00, 0x01,
                                            0x0D, 0xC2,        // no ETM, visible, service_type 2
                                            0x00, 0x01, 0xFC, 0x00, 0xFC, 0x00};
    b.insert(b.end(), rest.begin(), rest.end());
    return MakePsipSection(tableId, 0x0001, b);
}

inline std::vector<std::uint8_t> MakeAtscRrt(std::uint8_t region, const std::string& name)
{
    std::vector<std::uint8_t> mss = MakeMss(name);
    std::vector<std::uint8_t> b = {static_cast<std::uint8_t>(mss.size())};
    b.insert(b.end(), mss.begin(), mss.end());
    b.push_back(0);  // no dimensions
    b.push_back(0xFC);
    b.push_back(0x00);
    return MakePsipSection(0xCA, static_cast<std::uint16_t>(0xFF00 | region), b);
}

inline std::vector<std::uint8_t> MakeAtscEtt(std::uint32_t etmId, const std::string& text)
{
    std::vector<std::uint8_t> b = {static_cast<std::uint8_t>(etmId >> 24), static_cast<std::uint8_t>(etmId >> 16),
                                   static_cast<std::uint8_t>(etmId >> 8), static_cast<std::uint8_t>(etmId)};
    const std::vector<std::uint8_t> mss = MakeMss(text);
    b.insert(b.end(), mss.begin(), mss.end());
    return MakePsipSection(0xCC, 0x0000, b);
}

inline std::vector<std::uint8_t> MakeAtscEit()
{
    return MakePsipSection(0xCB, 0x0001, {0x00});  // no events
}

inline std::vector<std::uint8_t> MakeAtscStt(std::uint32_t gpsSeconds)
{
    return MakePsipSection(0xCD, 0, {static_cast<std::uint8_t>(gpsSeconds >> 24), static_cast<std::uint8_t>(gpsSeconds >> 16),
                                     static_cast<std::uint8_t>(gpsSeconds >> 8), static_cast<std::uint8_t>(gpsSeconds),
                                     18, 0x60, 0x00});
}

// `seconds` of stream with the TVCT every `vctIntervalMs` milliseconds (a multiple of 100).
inline std::vector<std::uint8_t> BuildAtscStream(int seconds, int vctIntervalMs)
{
    std::vector<std::uint8_t> stream;
    std::uint8_t ccPcr = 0, ccPat = 0, ccPmt = 0, ccPsip = 0, ccEit = 0;
    const std::vector<std::uint8_t> pat = MakePat(0x0001, {{1, 0x30}});
    const std::vector<std::uint8_t> pmt = MakePmt(1, 0x31, {{0x02, 0x31, {}}});
    const std::vector<std::uint8_t> mgt = MakeAtscMgt();
    const std::vector<std::uint8_t> tvct = MakeAtscVct(0xC8);
    const std::vector<std::uint8_t> cvct = MakeAtscVct(0xC9);
    const std::vector<std::uint8_t> eit = MakeAtscEit();
    const int slots = seconds * 100;
    for (int slot = 0; slot < slots; ++slot) {
        int used = 1;
        Append(stream, MakePcrPacket(0x31, ccPcr, static_cast<std::uint64_t>(slot) * 270000u));
        auto put = [&](std::uint16_t pid, const std::vector<std::uint8_t>& section, std::uint8_t& cc) {
            for (const auto& packet : Packetize(pid, section, cc)) {
                Append(stream, packet);
                ++used;
            }
        };
        if (slot % 10 == 0) {
            put(0x0000, pat, ccPat);
            put(0x0030, pmt, ccPmt);
            put(0x1FFB, mgt, ccPsip);
            put(0x1D00, eit, ccEit);
            if ((slot * 10) % vctIntervalMs == 0) {
                put(0x1FFB, tvct, ccPsip);
                put(0x1FFB, cvct, ccPsip);
            }
        }
        if (slot % 100 == 50) {
            put(0x1FFB, MakeAtscStt(1000000000u + static_cast<std::uint32_t>(slot / 100)), ccPsip);
            put(0x1FFB, MakeAtscRrt(1, "U.S."), ccPsip);
            put(0x1FFB, MakeAtscRrt(2, "Canada"), ccPsip);
            put(0x1FFB, MakeAtscEtt(0x00010001, "Channel one"), ccPsip);
            put(0x1FFB, MakeAtscEtt(0x00020001, "Channel two"), ccPsip);
        }
        for (; used < 8; ++used) {
            Append(stream, NullPackets(1));
        }
    }
    return stream;
}

}  // namespace TsTest
