#pragma once
// An ancillary-data packet as the user sees it: DID, SDID or DBN, the user-data words (10-bit
// values, not owned: they live in the frame's word store or the received buffer), the checksum
// word and where the packet was found.

#include <cstdint>

namespace Zqapi {

class ZqMxAncPacket {
public:
    ZqMxAncPacket() = default;
    virtual ~ZqMxAncPacket() = default;

    std::int32_t m_Did = -1;
    std::int32_t m_Sdid = -1;
    std::int32_t m_DataCount = 0;  // user-data words
    std::int32_t m_Checksum = 0;
    const std::uint16_t* m_UserWords = nullptr;
    std::int32_t m_LineNumber = -1;
    std::int32_t m_Position = -1;  // word offset in its buffer as the parser recorded it
};

}  // namespace Zqapi
