#pragma once
// ST 352 video payload identifiers as received: the picture rate, stream multiplier and link
// information an identifier carries, and reading one from an ancillary packet. The video
// standard an identifier names is MxVidStdPropsSdi's identifier constructor.

#include <cstdint>

#include "Zqapi/public/ZqFraction.h"
#include "Zqapi/public/ZqResult.h"

namespace Zqapi {

class ZqMxAncPacket;

// The four identifier bytes, byte 1 in bits 0-7 up to byte 4 in bits 24-31.
class ZqSmpte352Id {
public:
    explicit ZqSmpte352Id(std::uint32_t id = 0) noexcept : m_Id(id) {}
    virtual ~ZqSmpte352Id() = default;

    std::uint32_t GetType() const noexcept { return m_Id & 0xFF; }
    bool IsProgressivePicture() const noexcept { return (m_Id & 0x4000) != 0; }
    bool IsProgressiveTransport() const noexcept { return (m_Id & 0x8000) != 0; }
    // 2 when bit 23 says the link carries two streams, else 1.
    int GetStreamMultiplier() const noexcept { return (m_Id & 0x800000) != 0 ? 2 : 1; }
    // The link's index for quad-link and single-link 2160-line identifiers; 0 for the others.
    int GetLinkIndex() const noexcept;

    std::uint32_t m_Id;
};

// The picture rate of bits 8-11; 0/0 for a value without one.
ZqRational32 GetSmpte352PictureRate(std::uint32_t id) noexcept;
// ZQAPI_E_INVALID_BUF for a packet without user words, ZQAPI_E_INVALID_ANC unless it is DID 0x41,
// SDID 0x01 with four words; else the identifier from the low bytes of the words.
ZQAPI_RESULT GetSmpte352PayloadIdFromAnc(std::uint32_t& id, const ZqMxAncPacket& packet) noexcept;
// The link number the identifier's link bits give, and the sub-index (-1 where none applies).
std::int32_t GetSmpte352LinkInfo(std::uint32_t id, std::int32_t& subIndex) noexcept;

}  // namespace Zqapi
