/*
 * Sizes a stored SD frame from its format word and tests whether a buffer starts on a frame
 * boundary. The word selects a geometry counted in symbols, and timing references are then read at
 * offsets taken from it, through a symbol pointer that knows the storage width. ReadTrs brings the
 * fourth symbol to the 10-bit layout, so the EAV and SAV tests share one set of masks.
 * CheckSdFrameSync compares the byte size before it reads any symbol; that order must stay,
 * because the readers do not look at the byte size themselves.
 */
#include "Zqapi/sdi/ZqSdiUtility.h"

#include "Zqapi/sdi/SdiTiming.h"

namespace Zqapi {

std::int32_t SdiFrameSizeBytes(std::int32_t format)
{
    const bool active = (format & ZQSDI_FMT_ACTIVE) != 0;
    const bool is625 = (format & ZQSDI_FMT_625) != 0;
    const bool is525 = (format & ZQSDI_FMT_525) != 0;
    if ((format & ZQSDI_FMT_8BIT) != 0) {
        if (is625) return active ? 831744 : 1080000;
        if (is525) return active ? 703228 : 900900;
        return -1;
    }
    if ((format & ZQSDI_FMT_16BIT) != 0) {
        if (is625) return active ? 1663488 : 2160000;
        if (is525) return active ? 1406456 : 1801800;
        return -2;
    }
    // Ten-bit sizes are the symbol count times 10/8: 525 full lines hold 900,900 symbols, which is
    // 1,126,125 bytes and becomes 1,126,128 after rounding.
    if (is625) return active ? (is525 ? 1039681 : 1039680) : (is525 ? 1350003 : 1350000);
    if (is525) return active ? 879036 : 1126128;
    return -1;
}

ZqSdFrameGeometry GetSdFrameGeometry(std::int32_t flags) noexcept
{
    ZqSdFrameGeometry g;
    g.m_SymbolSize = (flags & ZQSDI_FMT_16BIT) != 0 ? 16 : (flags & ZQSDI_FMT_10BIT) != 0 ? 10 : 8;
    const bool active = (flags & ZQSDI_FMT_ACTIVE) != 0;
    if ((flags & ZQSDI_FMT_625) != 0) {
        g.m_SymsPerLine = 1728;
        // A line is stored as EAV, blanking, SAV, then 1440 active symbols, so the SAV starts at
        // 1728 - 1440 - 4 = 284; with 525 lines it is 1716 - 1440 - 4 = 272.
        g.m_SavOffset = 284;
        g.m_FrameSyms = active ? 831744 : 1080000;
        g.m_LastLineStart = 624 * 1728;
    } else if ((flags & ZQSDI_FMT_525) != 0) {
        g.m_SymsPerLine = 1716;
        g.m_SavOffset = 272;
        g.m_FrameSyms = active ? 703228 : 900900;
        g.m_LastLineStart = 524 * 1716;
    }
    return g;
}

bool ZqSdiUtility::ReadTrs(const ZqSdiSymbolPtr& p, std::int32_t flags, std::uint32_t& xyz) noexcept
{
    if ((flags & ZQSDI_FMT_8BIT) != 0 && (p.GetSymbol(0) != 0xFF || p.GetSymbol(1) != 0 || p.GetSymbol(2) != 0))
        return false;
    if ((flags & (ZQSDI_FMT_10BIT | ZQSDI_FMT_16BIT)) != 0
        && (p.GetSymbol(0) != 0x3FF || p.GetSymbol(1) != 0 || p.GetSymbol(2) != 0))
        return false;
    xyz = p.GetSymbol(3);
    // Scaling puts F, V and H at 0x100, 0x080 and 0x040 as in 10-bit symbols: 0xB6 becomes 0x2D8,
    // with V and H set and F clear.
    if ((flags & ZQSDI_FMT_8BIT) != 0)
        xyz *= 4;
    return true;
}

bool ZqSdiUtility::IsEavOfField(const ZqSdiSymbolPtr& p, std::int32_t flags, std::int32_t& field) noexcept
{
    std::uint32_t xyz = 0;
    if (!ReadTrs(p, flags, xyz))
        return false;
    // The field is written even when the answer is false, so a SAV also reports its field here.
    if (field == -1) {
        field = (xyz & 0x100) != 0 ? 2 : 1;
        return (xyz & 0x040) != 0;
    }
    // The mask covers F and H but not V, so the EAV of an active line passes as well as one in
    // blanking.
    if (field == 1)
        return (xyz & 0x140) == 0x040;
    if (field == 2)
        return (xyz & 0x140) == 0x140;
    return false;
}

bool ZqSdiUtility::IsBlankingSavOfField(const ZqSdiSymbolPtr& p, std::int32_t flags, std::int32_t field) noexcept
{
    std::uint32_t xyz = 0;
    if (!ReadTrs(p, flags, xyz))
        return false;
    if (field == 1)
        return (xyz & 0x1C0) == 0x080;
    if (field == 2)
        return (xyz & 0x1C0) == 0x180;
    return false;
}

ZQAPI_RESULT ZqSdiUtility::CheckSdFrameSync(const std::uint8_t* frame, std::int64_t size, std::int32_t flags) const
{
    if (frame == nullptr)
        return ZQAPI_E_INVALID_BUF;
    const ZqSdFrameGeometry g = GetSdFrameGeometry(flags);
    if ((flags & ZQSDI_FMT_ACTIVE) != 0 && g.m_FrameSyms <= 0) {
        // Only the first timing reference is read, which needs no line standard: its four
        // symbols must be there.
        const std::int64_t need = (4 * std::int64_t(g.m_SymbolSize) + 7) / 8;
        if (size < need)
            return ZQAPI_E_INVALID_SIZE;
        std::uint32_t xyz = 0;
        return ReadTrs(ZqSdiSymbolPtr(frame, 4, g.m_SymbolSize), flags, xyz) ? ZQAPI_OK : ZQAPI_E_OUT_OF_SYNC;
    }
    const std::int32_t need = SdiFrameSizeBytes(flags);
    if (need < 0 || size < need)
        return ZQAPI_E_INVALID_SIZE;
    if (g.m_FrameSyms <= 0)
        return ZQAPI_E_INVALID_SIZE;
    const auto at = [&](std::int64_t index) {
        ZqSdiSymbolPtr p(frame, g.m_FrameSyms, g.m_SymbolSize);
        p.SetOffset(std::int32_t(index));
        return p;
    };
    if ((flags & ZQSDI_FMT_ACTIVE) != 0) {
        std::uint32_t xyz = 0;
        return ReadTrs(at(0), flags, xyz) ? ZQAPI_OK : ZQAPI_E_OUT_OF_SYNC;
    }
    // Line 1 (of field 1, in blanking), then the last line (of field 2, in blanking).
    std::int32_t field = 1;
    if (!IsEavOfField(at(0), flags, field))
        return ZQAPI_E_OUT_OF_SYNC;
    const std::int64_t sav = g.m_SavOffset % g.m_FrameSyms;
    if (!IsBlankingSavOfField(at(sav), flags, 1))
        return ZQAPI_E_OUT_OF_SYNC;
    std::int64_t last = g.m_LastLineStart;
    if (last < 0 || last >= g.m_FrameSyms)
        last = sav;
    field = 2;
    if (!IsEavOfField(at(last), flags, field))
        return ZQAPI_E_OUT_OF_SYNC;
    // With 625 lines the last line starts at symbol 624 x 1728 = 1,078,272 and its SAV at
    // 1,078,556.
    if (!IsBlankingSavOfField(at((g.m_SavOffset + last) % g.m_FrameSyms), flags, 2))
        return ZQAPI_E_OUT_OF_SYNC;
    return ZQAPI_OK;
}

}  // namespace Zqapi
