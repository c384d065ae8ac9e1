#pragma once
// The ST 352 payload identifier of each link and stream of a video standard, reading symbols and
// HD line numbers of raw SDI buffers, and whether a buffer holds one aligned frame. The timing
// these rest on is MxFramePropsSdi.

#include <cstdint>

#include "Zqapi/public/ZqResult.h"
#include "Zqapi/public/ZqUtilities.h"

namespace Zqapi {

// The four bytes of the ST 352 identifier, byte 1 in bits 0-7 ... byte 4 in bits 24-31.
std::uint32_t GetSmpte352PayloadId(ZqVideoStandard standard, std::int32_t linkStandard, std::int32_t linkIndex,
                                   std::int32_t stream) noexcept;

// One symbol stream of a raw SDI buffer: bytes (width 8), 16-bit words (width 16) or, for any
// other width, 10-bit symbols packed from a start bit, least or most significant bit first.
class ZqSdiSymbolPtr {
public:
    ZqSdiSymbolPtr(const std::uint8_t* data, std::int32_t numSymbols, int width, bool msbFirst = false,
                   std::int32_t startBit = 0) noexcept
        : m_Data(data), m_StartBit(startBit), m_NumSymbols(numSymbols), m_Width(width), m_MsbFirst(msbFirst)
    {
    }
    // The start index: symbol i of the reads is symbol offset + i of the buffer.
    void SetOffset(std::int32_t offset) noexcept { m_Offset = offset; }
    std::int32_t GetNumSymbols() const noexcept { return m_NumSymbols; }

    // Symbol `index` (plus the offset) as stored: a byte, a 16-bit word or a 10-bit value. The read
    // does not wrap at the frame size; the caller keeps the index inside the buffer.
    std::uint32_t GetSymbol(std::int64_t index) const noexcept;
    // The same as a 10-bit value: a byte counts as the upper eight bits.
    std::uint32_t GetSymbol10(std::int64_t index) const noexcept
    {
        return m_Width == 8 ? GetSymbol(index) * 4 : GetSymbol(index);
    }
    // The line number of the HD EAV at the offset, or -1 when there is no EAV of both streams there
    // or the streams' numbers differ.
    std::int32_t GetHdLineNumber() const noexcept;

private:
    const std::uint8_t* m_Data;
    std::int32_t m_StartBit;
    std::int32_t m_NumSymbols;
    int m_Width;
    bool m_MsbFirst;
    std::int32_t m_Offset = 0;
};

// Format flags of a raw SDI buffer: 0x80 16-bit symbols, 0x40 10-bit least significant bit first,
// 0x100 10-bit most significant bit first, none of them 8-bit.
// ZQAPI_OK when the buffer holds a whole frame that starts at the frame's first line: HD frames
// at line number 1; SD frames at the first line of field 1 (an EAV with F = 0, V = 1), ending with
// the field 2 blanking line before it (F = 1, V = 1). That is line 1 (and 625) of 625-line frames
// and line 4 (and 3) of 525-line frames, whose field 2 runs from line 266 through 525 and on to
// line 3; the line counts of MxFramePropsSdi for 525I59_94 start at line 4. Otherwise
// ZQAPI_E_BUF_TOO_SMALL, ZQAPI_E_OUT_OF_SYNC, or ZQAPI_E_INVALID_VIDSTD for an unknown standard.
ZQAPI_RESULT CheckSdiFrameSync(const std::uint8_t* data, std::int64_t size, ZqVideoStandard standard,
                               std::int32_t formatFlags) noexcept;

}  // namespace Zqapi
