#pragma once
// What the SDI and matrix code needs of a video standard alone: the line and field timing of its
// SDI frames, its frame rate, the ST 352 payload identifier of each link and stream, reading
// symbols and HD line numbers of raw SDI buffers, and whether a buffer holds one aligned frame.

#include <cstdint>

#include "Zqapi/public/ZqFraction.h"
#include "Zqapi/public/ZqResult.h"

namespace Zqapi {

// A video standard: code 50 (2160P50) to 89 (625I50), -1 none; the variant is 0 except 0/1 for
// 525I59_94 and 0/2 for 625I50.
struct ZqVideoStandard {
    std::int32_t code = -1;
    std::int32_t variant = 0;
};

// SDI line and field timing. Symbols count both interleaved streams of HD. Every number is -1
// after construction or Reset.
class SdiFrameProps {
public:
    SdiFrameProps() noexcept { Reset(); }
    virtual ~SdiFrameProps() = default;

    bool Init(ZqVideoStandard standard) noexcept;  // false for a code outside 50 to 89
    void Reset() noexcept;

    // Symbols of one whole line (EAV + SAV + HANC + active).
    std::int32_t SymbolsPerLine() const noexcept { return eavSymbols + savSymbols + hancSymbols + activeSymbols; }
    bool IsHd() const noexcept { return linesPerFrame > 625; }

    ZqVideoStandard videoStandard;
    std::int32_t linesPerFrame;
    std::int32_t field1First, field1Last, field1FirstActive, field1LastActive;
    std::int32_t field2First, field2Last, field2FirstActive, field2LastActive;
    std::int32_t activeSymbols, activeSymbols2;
    std::int32_t hancSymbols, savSymbols, eavSymbols;
    std::int32_t interlaced, fractional;
    std::int32_t switchingLine1, switchingLine2;
};

class SdiVideoProps {
public:
    virtual ~SdiVideoProps() = default;
    // 2160-line standards need link standard 0 to 3 and take the per-link 1080p timing; every
    // other standard needs -1.
    bool Init(ZqVideoStandard standard, std::int32_t linkStandard) noexcept;

    ZqVideoStandard videoStandard;
    std::int32_t linkStandard = -1;
    SdiFrameProps frame;
};

// Frame rate, reduced; -1/1 for a code outside 50 to 89.
ZqFraction GetFrameRate(ZqVideoStandard standard) noexcept;

// The four bytes of the ST 352 identifier, byte 1 in bits 0-7 ... byte 4 in bits 24-31.
std::uint32_t GetSmpte352PayloadId(ZqVideoStandard standard, std::int32_t linkStandard, std::int32_t linkIndex,
                                   std::int32_t stream) noexcept;

// One symbol stream of a raw SDI buffer: 8-bit (read as value x 4), packed 10-bit (least or most
// significant bit first, from a start bit) or 16-bit words.
class ZqSdiSymbolPtr {
public:
    ZqSdiSymbolPtr(const std::uint8_t* data, std::int32_t numSymbols, int width, bool msbFirst = false,
                   std::int32_t startBit = 0) noexcept
        : m_Data(data), m_StartBit(startBit), m_NumSymbols(numSymbols), m_Width(width), m_MsbFirst(msbFirst)
    {
    }
    void SetOffset(std::int32_t offset) noexcept { m_Offset = offset; }

    // Symbol `index` (plus the offset) as a 10-bit value; the caller keeps the index inside the buffer.
    std::uint32_t GetSymbol(std::int64_t index) const noexcept;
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
// line 3; the line counts of SdiFrameProps for 525I59_94 start at line 4. Otherwise
// ZQAPI_E_BUF_TOO_SMALL, ZQAPI_E_OUT_OF_SYNC, or ZQAPI_E_INVALID_VIDSTD for an unknown standard.
ZQAPI_RESULT CheckSdiFrameSync(const std::uint8_t* data, std::int64_t size, ZqVideoStandard standard,
                               std::int32_t formatFlags) noexcept;

}  // namespace Zqapi
