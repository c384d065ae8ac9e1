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

class ZqSdiSymbolPtr;

// The geometry a frame check's flags name: 625 lines (0x08) or 525 (0x10), each -1 without one.
struct ZqSdFrameGeometry {
    std::int32_t m_SymsPerLine = -1;
    std::int32_t m_SavOffset = -1;   // first SAV symbol of a line that starts with its EAV
    std::int32_t m_FrameSyms = -1;   // symbols of the stored frame (of its active video with 0x02)
    std::int32_t m_LastLineStart = -1;
    std::int32_t m_SymbolSize = 8;   // 16 with 0x80, else 10 with 0x40, else 8
};
ZqSdFrameGeometry GetSdFrameGeometry(std::int32_t flags) noexcept;

class ZqSdiUtility {
public:
    // No operation of the library codes symbol differences, so no coding tables are ever built;
    // the flag is kept for callers that ask for none.
    explicit ZqSdiUtility(bool noTables = true) noexcept { (void)noTables; }
    virtual ~ZqSdiUtility() = default;

    // The timing reference at the pointer's start: 8-bit (0x20) FF 00 00 XY with XYZ = XY x 4,
    // 10-bit packed (0x40) and 16-bit (0x80) 3FF 000 000 XYZ. False when a required symbol differs.
    static bool ReadTrs(const ZqSdiSymbolPtr& p, std::int32_t flags, std::uint32_t& xyz) noexcept;
    // An EAV of the field (1 or 2; -1 takes the field from the F bit and answers whether it is an
    // EAV at all).
    static bool IsEavOfField(const ZqSdiSymbolPtr& p, std::int32_t flags, std::int32_t& field) noexcept;
    // The SAV of a vertical blanking line of the field (H clear, V set, F as the field).
    static bool IsBlankingSavOfField(const ZqSdiSymbolPtr& p, std::int32_t flags, std::int32_t field) noexcept;

    // Whether a received SD frame is aligned on the frame, with the frame-check flags (ZQSDI_FMT_*).
    // ZQAPI_E_INVALID_BUF without a buffer; ZQAPI_E_INVALID_SIZE when `size` bytes are fewer than
    // one stored frame of the format (a full frame needs a line standard); ZQAPI_E_OUT_OF_SYNC
    // when the frame is not aligned; else ZQAPI_OK. Active video (0x02) must begin with a timing
    // reference; without a line standard only those four symbols are needed. A full frame must begin with the EAV and the blanking SAV of its first line in
    // field 1, and its last line with the EAV and the blanking SAV of field 2. 10-bit symbols are
    // packed least significant bit first. The buffer is only read.
    ZQAPI_RESULT CheckSdFrameSync(const std::uint8_t* frame, std::int64_t size, std::int32_t flags) const;
    ZQAPI_RESULT CheckFrameSync(const std::uint8_t* frame, std::int64_t size, std::int32_t format) const
    {
        return CheckSdFrameSync(frame, size, format);
    }
};

}  // namespace Zqapi
