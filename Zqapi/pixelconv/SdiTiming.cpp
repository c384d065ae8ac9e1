// SDI timing, frame rates, ST 352 identifiers and the alignment check of raw SDI frames.

#include "Zqapi/pixelconv/SdiTiming.h"

namespace Zqapi {

namespace {

// Codes 50 to 89 form one closed range, and Rate has a case for each of them. Init and
// GetSmpte352PayloadId test this first, which is why their chains of range tests can end in a
// plain else.
bool KnownCode(std::int32_t code) { return code >= 50 && code <= 89; }

// Frame rate as numerator/denominator by code.
void Rate(std::int32_t code, std::int64_t& num, std::int64_t& den)
{
    // The denominator is preset to 1, so just the 1001 rates override it. An unlisted code yields
    // -1/1, and GetFrameRate returns that unchanged.
    den = 1;
    switch (code) {
    case 50: case 51: case 56: case 57: case 85:
        num = 50;
        return;
    case 52: case 53: case 58: case 59: case 86:
        num = 60000;
        den = 1001;
        return;
    case 54: case 55: case 60: case 61: case 87:
        num = 60;
        return;
    case 62: case 70: case 75: case 80:
        num = 24000;
        den = 1001;
        return;
    case 63: case 71: case 76: case 81:
        num = 24;
        return;
    case 64: case 67: case 72: case 77: case 82: case 89:
        num = 25;
        return;
    case 66: case 69: case 74: case 79: case 84:
        num = 30;
        return;
    case 65: case 68: case 73: case 78: case 83: case 88:
        num = 30000;
        den = 1001;
        return;
    default:
        num = -1;
        return;
    }
}

// The ST 352 picture-rate nibble of a frame rate.
std::uint32_t RateNibble(std::int32_t code)
{
    std::int64_t n, d;
    Rate(code, n, d);
    // Three rates have the denominator 1001, so 60000 is what remains for 0xA. In the switch
    // below, 60 lands in the default, as would the -1 of an unknown code, so the code must be
    // checked before the call.
    if (d == 1001)
        return n == 24000 ? 0x2 : n == 30000 ? 0x6 : 0xA;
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

// ---- Frame timing ----

void SdiFrameProps::Reset() noexcept
{
    videoStandard = {-1, -1};
    linesPerFrame = -1;
    field1First = field1Last = field1FirstActive = field1LastActive = -1;
    field2First = field2Last = field2FirstActive = field2LastActive = -1;
    activeSymbols = activeSymbols2 = hancSymbols = savSymbols = eavSymbols = -1;
    interlaced = fractional = switchingLine1 = switchingLine2 = -1;
}

bool SdiFrameProps::Init(ZqVideoStandard standard) noexcept
{
    Reset();
    const std::int32_t c = standard.code;
    // Reset has already run here, so a rejected code leaves the fields at -1 rather than at the
    // values of an earlier Init.
    if (!KnownCode(c))
        return false;
    std::int64_t num, den;
    Rate(c, num, den);
    videoStandard = standard;
    fractional = den == 1001 ? 1 : 0;
    // Codes 75 to 79 share the two-field line layout of 67 to 69; the ST 352 identifier tells the
    // two groups apart by 0x40 in its second byte.
    interlaced = (c >= 67 && c <= 69) || (c >= 75 && c <= 79) || c == 88 || c == 89 ? 1 : 0;
    // The whole-number rate the HANC width follows (29.97 as 30, 59.94 as 60, 23.98 as 24).
    const std::int64_t rate = den == 1001 ? (num + 999) / 1000 : num;
    if (c <= 79) {  // 1125-line standards: 1080 lines, and each link of 2160 lines
        linesPerFrame = 1125;
        activeSymbols = 3840;
        savSymbols = 8;
        eavSymbols = 16;
        // The blanking fills the line to the length its rate needs: 3840 + 8 + 16 + 1416 = 5280
        // symbols at 25 or 50, 5500 at 24 and 4400 at 30 or 60.
        hancSymbols = rate == 25 || rate == 50 ? 1416 : rate == 24 ? 1636 : 536;
        if (interlaced) {
            field1First = 1, field1Last = 563, field1FirstActive = 21, field1LastActive = 560;
            field2First = 564, field2Last = 1125, field2FirstActive = 584, field2LastActive = 1123;
            switchingLine1 = 7, switchingLine2 = 569;
        } else {
            // First and last lines are inclusive, so 42 to 1121 is 1080 active lines. The field 2
            // values and switchingLine2 keep the -1 from Reset, which marks a frame without a
            // second field.
            field1First = 1, field1Last = 1125, field1FirstActive = 42, field1LastActive = 1121;
            switchingLine1 = 7;
        }
    } else if (c <= 87) {  // 720p
        linesPerFrame = 750;
        activeSymbols = 2560;
        savSymbols = 8;
        eavSymbols = 16;
        hancSymbols = rate == 60 ? 716 : rate == 50 ? 1376 : rate == 30 ? 4016 : rate == 25 ? 5336 : 5666;
        field1First = 1, field1Last = 750, field1FirstActive = 26, field1LastActive = 745;
        switchingLine1 = 7;
    } else if (c == 88) {
        linesPerFrame = 525;
        activeSymbols = 1440;
        hancSymbols = 268;
        savSymbols = eavSymbols = 4;
        // Variant 1 starts the active picture earlier while the line count stays 525: 5 to 260 and
        // 267 to 522 give 256 lines per field, against 244 and 243 otherwise.
        field1First = 1, field1Last = 262, field1FirstActive = standard.variant == 1 ? 5 : 17, field1LastActive = 260;
        field2First = 263, field2Last = 525, field2FirstActive = standard.variant == 1 ? 267 : 280, field2LastActive = 522;
        switchingLine1 = 7, switchingLine2 = 270;
    } else {
        linesPerFrame = 625;
        activeSymbols = 1440;
        hancSymbols = 280;
        savSymbols = eavSymbols = 4;
        // Variant 2 plays the same part for 625 lines: 304 active lines per field instead of 288.
        field1First = 1, field1Last = 312, field1FirstActive = standard.variant == 2 ? 7 : 23, field1LastActive = 310;
        field2First = 313, field2Last = 625, field2FirstActive = standard.variant == 2 ? 320 : 336, field2LastActive = 623;
        switchingLine1 = 6, switchingLine2 = 319;
    }
    activeSymbols2 = activeSymbols;
    return true;
}

bool SdiVideoProps::Init(ZqVideoStandard standard, std::int32_t linkStandard) noexcept
{
    const std::int32_t c = standard.code;
    const bool uhd = (c >= 50 && c <= 55) || (c >= 62 && c <= 66);
    // A 2160-line code needs a link standard from 0 to 3, and other codes must pass exactly -1. A
    // mismatch returns before any member is changed.
    if (uhd ? (linkStandard < 0 || linkStandard > 3) : linkStandard != -1)
        return false;
    ZqVideoStandard timing = standard;
    // The frame timing is that of one link, taken from the 1080-line code of equal rate: 52
    // becomes 58 (both 60000/1001) and 64 becomes 72 (both 25).
    if (c >= 50 && c <= 55)
        timing = {c + 6, 0};
    else if (c >= 62 && c <= 66)
        timing = {c + 8, 0};
    if (!frame.Init(timing))
        return false;
    videoStandard = standard;
    this->linkStandard = linkStandard;
    return true;
}

ZqFraction GetFrameRate(ZqVideoStandard standard) noexcept
{
    std::int64_t num, den;
    Rate(standard.code, num, den);
    return ZqFraction(num, den);
}

// ---- ST 352 ----

std::uint32_t GetSmpte352PayloadId(ZqVideoStandard standard, std::int32_t linkStandard, std::int32_t linkIndex,
                                   std::int32_t stream) noexcept
{
    const std::int32_t c = standard.code;
    if (!KnownCode(c))
        return 0x01000000u;
    const std::uint32_t rate = RateNibble(c);
    std::uint32_t b1 = 0, b2 = 0, b4 = 1;
    // The link number goes into the top two bits of byte 4, so link 3 adds 0xC0. An index outside
    // 0 to 3 counts as link 0.
    const std::uint32_t linkAdd = linkIndex >= 0 && linkIndex <= 3 ? std::uint32_t(linkIndex) * 0x40 : 0;
    const std::uint32_t streamBits = std::uint32_t(stream & 1);
    if (c == 88 || c == 89) {
        b1 = 0x81, b2 = rate;
    } else if (c >= 80) {
        // The order of these tests matters: 88 and 89 are already taken, so this means 80 to 87,
        // and the later test for 75 or more means 75 to 79.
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
            // Byte 4 holds stream and link together without overlap: 1 + 0x20 + 0xC0 = 0xE1 at
            // most.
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
    // Byte 1 sits in the lowest bits and byte 3 stays zero. Code 67 (25 per second) gives 0x85,
    // 0x05, 0x00, 0x01, that is 0x01000585.
    return b1 | b2 << 8 | (b4 & 0xFF) << 24;
}

// ---- Raw SDI buffers ----

std::uint32_t ZqSdiSymbolPtr::GetSymbol(std::int64_t index) const noexcept
{
    const std::int64_t i = index + m_Offset;
    // Bytes are scaled to the 10-bit range, so 0xFF reads as 0x3FC. That is why the sync tests
    // below ignore the two lowest bits.
    if (m_Width == 8)
        return std::uint32_t(m_Data[i]) * 4;
    if (m_Width == 16)
        return std::uint32_t(m_Data[2 * i]) | std::uint32_t(m_Data[2 * i + 1]) << 8;
    // Symbol 1 from start bit 0 begins at bit 10, so q is byte 1 and g is 2. An even start bit
    // keeps g at 6 or less, so two bytes hold the whole symbol and the shift by 6 - g cannot go
    // negative.
    const std::int64_t p = m_StartBit + 10 * i;
    const std::uint8_t* q = m_Data + p / 8;
    const int g = int(p % 8);
    if (m_MsbFirst)
        return ((std::uint32_t(q[0]) * 256 + q[1]) >> (6 - g)) & 0x3FF;
    return ((std::uint32_t(q[1]) << (8 - g)) & 0x3FF) | (std::uint32_t(q[0]) >> g);
}

std::int32_t ZqSdiSymbolPtr::GetHdLineNumber() const noexcept
{
    if ((GetSymbol(0) & ~3u) != 0x3FC || (GetSymbol(1) & ~3u) != 0x3FC)
        return -1;
    // The sync words come doubled, one per interleaved stream: two of 0x3FC, then four zeros.
    // Symbols 6 and 7 are not tested.
    for (int k = 2; k <= 5; ++k)
        if (GetSymbol(k) != 0)
            return -1;
    const auto line = [&](int hi, int lo) {
        return std::int32_t(((GetSymbol(hi) & 0x3C) << 5) | ((GetSymbol(lo) >> 2) & 0x7F));
    };
    const std::int32_t a = line(10, 8), b = line(11, 9);
    // Both streams must carry the same number; otherwise the line counts as unreadable.
    return a == b ? a : -1;
}

ZQAPI_RESULT CheckSdiFrameSync(const std::uint8_t* data, std::int64_t size, ZqVideoStandard standard,
                               std::int32_t formatFlags) noexcept
{
    SdiFrameProps props;
    if (!props.Init(standard))
        return ZQAPI_E_INVALID_VIDSTD;
    const std::int64_t lines = props.linesPerFrame, perLine = props.SymbolsPerLine();
    const std::int64_t symbols = lines * perLine;
    // The 16-bit flag wins over the 10-bit ones. 0x100 alone selects 10 bits as well as the
    // high-bit-first order.
    const int width = (formatFlags & 0x80) ? 16 : (formatFlags & 0x140) ? 10 : 8;
    const bool msbFirst = width == 10 && (formatFlags & 0x100) != 0;
    // This must precede the symbol reads, since the last line is read near the end of the buffer.
    if (size < symbols * width / 8)
        return ZQAPI_E_BUF_TOO_SMALL;
    const std::int64_t lastLine = ((lines - 1) * perLine) % symbols;
    ZqSdiSymbolPtr first(data, std::int32_t(symbols), width, msbFirst);
    ZqSdiSymbolPtr last(data, std::int32_t(symbols), width, msbFirst);
    last.SetOffset(std::int32_t(lastLine));
    // A missing sync pattern gives -1, which matches neither 1 nor the line count, so it too ends
    // as out of sync.
    if (props.IsHd())
        return first.GetHdLineNumber() == 1 && last.GetHdLineNumber() == lines ? ZQAPI_OK : ZQAPI_E_OUT_OF_SYNC;
    // SD: the EAV of the first line of field 1 (XYZ with F = 0, V = 1) and of the last field 2
    // blanking line (F = 1, V = 1). The same words serve 525- and 625-line frames: a 525-line frame
    // starts at line 4, so its last line is line 3, still field 2 blanking.
    static constexpr std::uint32_t kFirst[4] = {0x3FC, 0, 0, 0x2D8}, kLast[4] = {0x3FC, 0, 0, 0x3C4};
    for (int k = 0; k < 4; ++k)
        if ((first.GetSymbol(k) & ~3u) != kFirst[k] || (last.GetSymbol(k) & ~3u) != kLast[k])
            return ZQAPI_E_OUT_OF_SYNC;
    return ZQAPI_OK;
}

}  // namespace Zqapi
