#pragma once
// Whole SD-SDI frames as the classic cards' input channels deliver them (525 or 625 lines, stored
// as 8-bit, 10-bit packed or 16-bit symbols): the size of one stored frame, and whether a received
// frame buffer is aligned on the frame.
//
// A frame-format word describes the stored frame: bit 0 (0x01) a full frame, bit 1 (0x02) active
// video only, bit 3 (0x08) 625 lines, bit 4 (0x10) 525 lines, bit 5 (0x20) 8-bit symbols, bit 6
// (0x40) 10-bit symbols, bit 7 (0x80) 16-bit symbols (neither bit 5 nor bit 7: 10-bit).

#include "Zqapi/public/ZqResult.h"

#include <cstdint>

namespace Zqapi {

inline constexpr std::int32_t ZQSDI_FMT_FULL = 0x01;
inline constexpr std::int32_t ZQSDI_FMT_ACTIVE = 0x02;
inline constexpr std::int32_t ZQSDI_FMT_625 = 0x08;
inline constexpr std::int32_t ZQSDI_FMT_525 = 0x10;
inline constexpr std::int32_t ZQSDI_FMT_8BIT = 0x20;
inline constexpr std::int32_t ZQSDI_FMT_10BIT = 0x40;
inline constexpr std::int32_t ZQSDI_FMT_16BIT = 0x80;

// Bytes of one stored frame: 625 lines 1,080,000 (8-bit), 1,350,000 (10-bit), 2,160,000 (16-bit);
// active video 831,744, 1,039,680, 1,663,488; 525 lines 900,900, 1,126,128, 1,801,800; active video
// 703,228, 879,036, 1,406,456 (10-bit 525-line sizes rounded up to a multiple of 4 bytes). Without
// a line standard -1 (8 and 10-bit) or -2 (16-bit). With both line bits the 625-line size, plus 1
// (active video) or 3 (full frame) for 10-bit symbols.
std::int32_t SdiFrameSizeBytes(std::int32_t format);

class ZqSdiUtility {
public:
    ZqSdiUtility() = default;
    virtual ~ZqSdiUtility() = default;

    // ZQAPI_E_INVALID_BUF without a buffer; ZQAPI_E_INVALID_SIZE when `size` bytes are fewer than
    // one stored frame of the format (or the format has no line standard); ZQAPI_E_OUT_OF_SYNC when
    // the frame is not aligned; else ZQAPI_OK. A full frame must begin with the first line of field
    // 1 and end with the last blanking line of field 2 (CheckSdiFrameSync); active video must begin
    // with a timing reference. 10-bit symbols are packed least significant bit first.
    ZQAPI_RESULT CheckFrameSync(const std::uint8_t* frame, std::int64_t size, std::int32_t format) const;
};

}  // namespace Zqapi
