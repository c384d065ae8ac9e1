// ST 352 identifiers and the alignment check of raw SDI frames.

#include "Zqapi/sdi/SdiTiming.h"

#include "Zqapi/sdi/MxFramePropsSdi.h"

namespace Zqapi {

namespace {

// Builds the 32-bit payload identifier of a link and stream, and tests whether a raw buffer begins
// at a frame's first line. For the identifier, the standard code selects bytes 1 and 2, a rate
// nibble goes into byte 2, and link and stream numbers go into the upper bits of byte 4. For the
// test, CheckSdiFrameSync takes the frame's dimensions from MxFramePropsSdi, places two readers on
// the same borrowed buffer, at its first and last line, and compares line numbers (HD) or timing
// words (SD). Both comparisons read through GetSymbol10, so the same 10-bit constants serve 8-bit
// buffers.
bool KnownCode(std::int32_t code) { return code >= 50 && code <= 89; }

// The ST 352 picture-rate nibble of a frame rate.
std::uint32_t RateNibble(std::int32_t code)
{
    const ZqRational32 r = GetVidStdFrameRate({code, 0});
    const std::int64_t n = r.m_Num;
    if (r.m_Den == 1001)
        return n == 24000 ? 0x2 : n == 30000 ? 0x6 : 0xA;
    // The numerator alone is compared, so a whole rate has to arrive with denominator 1: 25/1
    // gives 5, while 50/2 would give 9.
    switch (n) {
    case 24:
        return 0x3;
    case 25:
        return 0x5;
    case 30:
        return 0x7;
    case 50:
        return 0x9;
    default:
        return 0xB;
    }
}

}  // namespace

// ---- ST 352 ----

std::uint32_t GetSmpte352PayloadId(ZqVideoStandard standard, std::int32_t linkStandard, std::int32_t linkIndex,
                                   std::int32_t stream) noexcept
{
    const std::int32_t c = standard.m_VidStd;
    // Past this test the code lies in 50 to 89, which is what makes the last branch below exactly
    // 62 to 66.
    if (!KnownCode(c))
        return 0x01000000u;
    const std::uint32_t rate = RateNibble(c);
    std::uint32_t b1 = 0, b2 = 0, b4 = 1;
    // Links 0 to 3 become 0, 0x40, 0x80 and 0xC0, the top two bits of byte 4; an index outside
    // that range counts as link 0.
    const std::uint32_t linkAdd = linkIndex >= 0 && linkIndex <= 3 ? std::uint32_t(linkIndex) * 0x40 : 0;
    const std::uint32_t streamBits = std::uint32_t(stream & 1);
    // The ranges are tested from the top down, so `c >= 80` sees 80 to 87 and `c >= 75` sees 75 to
    // 79; reordering the branches changes the result.
    if (c == 88 || c == 89) {
        b1 = 0x81, b2 = rate;
    } else if (c >= 80) {
        b1 = 0x84, b2 = 0x40 + rate;
    } else if (c >= 67 && c <= 69) {
        b1 = 0x85, b2 = rate;
    } else if (c >= 70 && c <= 74) {
        b1 = 0x85, b2 = 0xC0 + rate;
    } else if (c >= 75) {
        b1 = 0x85, b2 = 0x40 + rate;
    } else if (c >= 56 && c <= 61) {
        if ((c - 56) % 2 == 0) {
            b1 = 0x89, b2 = 0xC0 + rate;
        } else {
            b1 = 0x8A, b2 = 0x40 + rate, b4 += streamBits * 0x40;
        }
    } else if (c >= 50 && c <= 55) {
        if ((c - 50) % 2 == 0) {
            if (linkStandard == 3)
                b1 = 0xCE, b2 = 0xC0 + rate;
            else if (linkStandard == 0)
                b1 = 0x97, b2 = 0xC0 + rate, b4 += linkAdd;
            else
                b1 = 0x89, b2 = 0xC0 + rate;
        } else if (linkStandard == 0) {
            // The link number occupies bits 6 and 7 here, so the stream bit moves down to bit 5:
            // link 2, stream 1 gives 1 + 0x20 + 0x80 = 0xA1.
            b1 = 0x98, b2 = 0x40 + rate, b4 += streamBits * 0x20 + linkAdd;
        } else {
            b1 = 0x8A, b2 = 0x40 + rate, b4 += streamBits * 0x40;
        }
    } else {  // 62-66: 2160p at 23.98 to 30
        if (linkStandard == 2)
            b1 = 0xC0, b2 = 0xC0 + rate;
        else if (linkStandard == 0)
            b1 = 0x97, b2 = 0xC0 + rate, b4 += linkAdd;
        else
            b1 = 0x85, b2 = 0xC0 + rate;
    }
    // Byte 3 stays 0. With b1 = 0x8A, b2 = 0x49 and b4 = 0x41 the result is 0x4100498A.
    return b1 | b2 << 8 | (b4 & 0xFF) << 24;
}

// ---- Raw SDI buffers ----

std::uint32_t ZqSdiSymbolPtr::GetSymbol(std::int64_t index) const noexcept
{
    const std::int64_t i = index + m_Offset;
    if (m_Width == 8)
        return m_Data[i];
    if (m_Width == 16)
        return std::uint32_t(m_Data[2 * i]) | std::uint32_t(m_Data[2 * i + 1]) << 8;
    // Two bytes hold a whole symbol while g is at most 6; since 10i is even, an even start bit
    // guarantees that.
    const std::int64_t p = m_StartBit + 10 * i;
    const std::uint8_t* q = m_Data + p / 8;
    const int g = int(p % 8);
    if (m_MsbFirst)
        return ((std::uint32_t(q[0]) * 256 + q[1]) >> (6 - g)) & 0x3FF;
    // Symbol 1 from start bit 0 has p = 10 and g = 2: the first byte gives its low six bits, the
    // second its upper four.
    return ((std::uint32_t(q[1]) << (8 - g)) & 0x3FF) | (std::uint32_t(q[0]) >> g);
}

std::int32_t ZqSdiSymbolPtr::GetHdLineNumber() const noexcept
{
    // Dropping the two low bits lets 0x3FF and an 8-bit 0xFF (read as 0x3FC) both match.
    if ((GetSymbol10(0) & ~3u) != 0x3FC || (GetSymbol10(1) & ~3u) != 0x3FC)
        return -1;
    for (int k = 2; k <= 5; ++k)
        if (GetSymbol10(k) != 0)
            return -1;
    // Bits 2-5 of the high word become bits 7-10, and bits 2-8 of the low word become bits 0-6:
    // 0x20 and 0x194 give 1024 + 101 = 1125.
    const auto line = [&](int hi, int lo) {
        return std::int32_t(((GetSymbol10(hi) & 0x3C) << 5) | ((GetSymbol10(lo) >> 2) & 0x7F));
    };
    const std::int32_t a = line(10, 8), b = line(11, 9);
    return a == b ? a : -1;
}

ZQAPI_RESULT CheckSdiFrameSync(const std::uint8_t* data, std::int64_t size, ZqVideoStandard standard,
                               std::int32_t formatFlags) noexcept
{
    const MxFramePropsSdi props(standard);
    if (!props.IsValid())
        return ZQAPI_E_INVALID_VIDSTD;
    const std::int64_t lines = props.GetNumLines(), perLine = props.GetNumSymsPerLine();
    const std::int64_t symbols = lines * perLine;
    // 0x80 takes precedence over the 10-bit flags, and 0x100 selects most significant bit first
    // even when 0x40 is also set.
    const int width = (formatFlags & 0x80) ? 16 : (formatFlags & 0x140) ? 10 : 8;
    const bool msbFirst = width == 10 && (formatFlags & 0x100) != 0;
    // This must precede the symbol reads, which have no bounds check of their own.
    if (size < symbols * width / 8)
        return ZQAPI_E_BUF_TOO_SMALL;
    const std::int64_t lastLine = ((lines - 1) * perLine) % symbols;
    ZqSdiSymbolPtr first(data, std::int32_t(symbols), width, msbFirst);
    ZqSdiSymbolPtr last(data, std::int32_t(symbols), width, msbFirst);
    last.SetOffset(std::int32_t(lastLine));
    if (props.IsHd())
        return first.GetHdLineNumber() == 1 && last.GetHdLineNumber() == lines ? ZQAPI_OK : ZQAPI_E_OUT_OF_SYNC;
    // SD: the EAV of the first line of field 1 (XYZ with F = 0, V = 1) and of the last field 2
    // blanking line (F = 1, V = 1). The same words serve 525- and 625-line frames: a 525-line frame
    // starts at line 4, so its last line is line 3, still field 2 blanking.
    static constexpr std::uint32_t kFirst[4] = {0x3FC, 0, 0, 0x2D8}, kLast[4] = {0x3FC, 0, 0, 0x3C4};
    for (int k = 0; k < 4; ++k)
        if ((first.GetSymbol10(k) & ~3u) != kFirst[k] || (last.GetSymbol10(k) & ~3u) != kLast[k])
            return ZQAPI_E_OUT_OF_SYNC;
    return ZQAPI_OK;
}

}  // namespace Zqapi
