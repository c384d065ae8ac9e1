#include "Zqapi/sdi/ZqSdiUtility.h"

#include "Zqapi/public/ZqUtilities.h"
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
    if (is625) return active ? (is525 ? 1039681 : 1039680) : (is525 ? 1350003 : 1350000);
    if (is525) return active ? 879036 : 1126128;
    return -1;
}

ZQAPI_RESULT ZqSdiUtility::CheckFrameSync(const std::uint8_t* frame, std::int64_t size, std::int32_t format) const
{
    if (frame == nullptr) return ZQAPI_E_INVALID_BUF;
    const std::int32_t need = SdiFrameSizeBytes(format);
    if (need < 0 || size < need) return ZQAPI_E_INVALID_SIZE;
    const int width = (format & ZQSDI_FMT_8BIT) != 0 ? 8 : (format & ZQSDI_FMT_16BIT) != 0 ? 16 : 10;
    if ((format & ZQSDI_FMT_ACTIVE) != 0) {
        // Active video: each line's SAV comes first.
        const ZqSdiSymbolPtr p(frame, need, width);
        return p.GetSymbol(0) >> 2 == 0xFF && p.GetSymbol(1) == 0 && p.GetSymbol(2) == 0 ? ZQAPI_OK
                                                                                         : ZQAPI_E_OUT_OF_SYNC;
    }
    ZqVideoStandard standard;
    standard.m_VidStd = (format & ZQSDI_FMT_625) != 0 ? 89 : 88;
    const ZQAPI_RESULT r = CheckSdiFrameSync(frame, size, standard, width == 16 ? 0x80 : width == 10 ? 0x40 : 0);
    if (r == ZQAPI_E_BUF_TOO_SMALL) return ZQAPI_E_INVALID_SIZE;
    return r == ZQAPI_OK ? ZQAPI_OK : ZQAPI_E_OUT_OF_SYNC;
}

}  // namespace Zqapi
