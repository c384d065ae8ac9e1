// Frame properties of video standards and the I/O-standard conversions.

#include "Zqapi/sdi/ZqVidStdUtilities.h"

#include "Zqapi/pixelconv/PxCnv.h"
#include "Zqapi/sdi/MxFramePropsSdi.h"
#include "Zqapi/sdi/ZqMxVideoProps.h"

namespace Zqapi {

namespace {

// A 2160-line code needs a link standard from 0 to 3 and other codes need exactly -1. The code
// itself is not validated, so callers must still do that.
bool LinkStdFits(std::int32_t code, std::int32_t linkStd) noexcept
{
    return IsVidStd4k({code, 0}) ? linkStd >= 0 && linkStd <= 3 : linkStd == -1;
}

}  // namespace

ZQAPI_RESULT GetVidStdFrameProps(const ZqVideoStandard& vs, std::int32_t linkStd, ZqVidStdFrameProps& out)
{
    // The link standard is judged before the code, so an unsuitable link hides an unknown code
    // behind ZQAPI_E_INVALID_LINKSTD.
    if (!LinkStdFits(vs.m_VidStd, linkStd))
        return ZQAPI_E_INVALID_LINKSTD;
    const MxVidStdPropsSdi standard(vs, linkStd);
    if (!standard.IsValid())
        return ZQAPI_E_INVALID_VIDSTD;
    const MxFramePropsSdi& frame = standard.m_FrameProps;
    // Of this piece just the width and line count are read. For a 2160-line standard they describe
    // the whole picture, while the frame properties of a quad link describe one link.
    const ZqMxVideoProps video = standard.GetVideoProps(MX_PXFMT_UYVY10);

    // Filling a local copy keeps the caller's structure unchanged when an error is returned above.
    ZqVidStdFrameProps p;
    p.m_VidStd = standard.m_VidStd;
    p.m_LinkStd = standard.m_LinkStd;
    p.m_Is4k = standard.Is4k();
    p.m_IsNotSd = frame.GetNumLines() > 625 || frame.Is3g() || standard.Is4k();
    p.m_ActiveWidth = video.width;
    p.m_ActiveHeight = video.numLines;
    p.m_IsInterlaced = frame.IsInterlaced();
    p.m_NumLines = frame.GetNumLines();
    p.m_FrameRate = frame.m_FrameRateDen == 0 ? 0.0 : double(frame.m_FrameRateNum) / double(frame.m_FrameRateDen);
    // An interlaced frame is two fields, so 30000/1001 frames give about 59.94 fields per second.
    p.m_FieldRate = p.m_IsInterlaced ? 2 * p.m_FrameRate : p.m_FrameRate;
    p.m_IsFractional = frame.m_FrameRateDen == 1001;
    p.m_NumSymsPerFrame = frame.GetNumSymsPerFrame();
    p.m_NumSymsPerLine = frame.GetNumSymsPerLine();
    p.m_NumHancSyms = frame.m_NumHancSyms;
    p.m_NumVideoSyms = frame.m_NumVideoSyms;
    p.m_NumEavSyms = frame.m_NumEavSyms;
    p.m_NumSavSyms = frame.m_NumSavSyms;
    p.m_Field1FirstLine = frame.GetFirstLine(1);
    p.m_Field1LastLine = frame.GetLastLine(1);
    p.m_Field1FirstActive = frame.GetFirstVideoLine(1);
    p.m_Field1LastActive = frame.GetLastVideoLine(1);
    p.m_Field2FirstLine = frame.GetFirstLine(2);
    p.m_Field2LastLine = frame.GetLastLine(2);
    p.m_Field2FirstActive = frame.GetFirstVideoLine(2);
    p.m_Field2LastActive = frame.GetLastVideoLine(2);
    out = p;
    return ZQAPI_OK;
}

ZQAPI_RESULT GetVidStdFramePropsNoLink(const ZqVideoStandard& vs, ZqVidStdFrameProps& out)
{
    // With -1 as the link standard, a 2160-line code ends in ZQAPI_E_INVALID_LINKSTD.
    return GetVidStdFrameProps(vs, -1, out);
}

// Leaves out unchanged on failure, unlike the two wrappers below, which preset it to -1. For the
// SDI forms the sub-value becomes the code without a range check, so ZQAPI_OK does not prove that
// the code exists.
ZQAPI_RESULT IoStdToVidStdKeep(std::int32_t ioStd, std::int32_t subValue, ZqVideoStandard& out) noexcept
{
    switch (ioStd) {
    case ZQAPI_IOSTD_12GSDI:
    case ZQAPI_IOSTD_3GSDI:
    case ZQAPI_IOSTD_6GSDI:
    case ZQAPI_IOSTD_HDSDI:
    case ZQAPI_IOSTD_SDI:
        out = {subValue, 0};
        return ZQAPI_OK;
    case ZQAPI_IOSTD_SPISDI:
        // The SPI forms of the two SD standards.
        if (subValue == 90 || subValue == 91) {
            // The SPI values lie two above the SD codes: 90 becomes 88 and 91 becomes 89.
            out = {subValue - 2, 0};
            return ZQAPI_OK;
        }
        return ZQAPI_E_INVALID_VIDSTD;
    default:
        return ZQAPI_E_INVALID_VIDSTD;
    }
}

ZQAPI_RESULT IoStdToVidStd(std::int32_t ioStd, std::int32_t subValue, ZqVideoStandard& out) noexcept
{
    out = {-1, 0};
    return IoStdToVidStdKeep(ioStd, subValue, out);
}

ZQAPI_RESULT IoStdToVidStdLinkStd(std::int32_t ioStd, std::int32_t subValue, ZqVideoStandard& out,
                                  std::int32_t& linkStd) noexcept
{
    out = {-1, 0};
    linkStd = -1;
    // The link standard follows from the I/O standard alone and is set before the conversion,
    // whatever the sub-value. These are the pairings VidStdToIoStd uses in the other direction.
    if (ioStd == ZQAPI_IOSTD_6GSDI)
        linkStd = 2;
    else if (ioStd == ZQAPI_IOSTD_12GSDI)
        linkStd = 3;
    return IoStdToVidStdKeep(ioStd, subValue, out);
}

ZQAPI_RESULT VidStdToIoStd(const ZqVideoStandard& vs, std::int32_t linkStd, std::int32_t& ioStd, std::int32_t& subValue)
{
    // Both outputs start at -1, so they hold no stale values after an error return.
    ioStd = subValue = -1;
    const std::int32_t c = vs.m_VidStd;
    if (!LinkStdFits(c, linkStd))
        return ZQAPI_E_INVALID_LINKSTD;
    if (c < 50 || c > 89)
        return ZQAPI_E_INVALID_VIDSTD;
    if (IsVidStd4k(vs)) {
        // Code 50 with link standard 3 stays whole as 12G, and code 62 with link standard 2 as 6G.
        if (c <= 55 && linkStd == 3) {
            ioStd = ZQAPI_IOSTD_12GSDI;
        } else if (c >= 62 && linkStd == 2) {
            ioStd = ZQAPI_IOSTD_6GSDI;
        } else {
            // Quad links, or a single link slower than the standard needs: each link carries the
            // per-link standard.
            const MxVidStdPropsSdi standard(vs, linkStd);
            if (!standard.IsValid())
                return ZQAPI_E_INTERNAL;
            // The recursion goes one level deep: it passes -1, and LinkStdFits refuses a 2160-line
            // code with that value.
            return VidStdToIoStd(standard.m_FrameProps.m_VidStd, -1, ioStd, subValue);
        }
    } else if (c <= 61) {
        // The 2160-line codes were dealt with above, so this range leaves 56 to 61; 67 to 87 are
        // HD, and 88 and 89 SD.
        ioStd = ZQAPI_IOSTD_3GSDI;
    } else if (c <= 87) {
        ioStd = ZQAPI_IOSTD_HDSDI;
    } else {
        ioStd = ZQAPI_IOSTD_SDI;
    }
    subValue = c;
    return ZQAPI_OK;
}

ZQAPI_RESULT VidStdToIoStdNoLink(const ZqVideoStandard& vs, std::int32_t& ioStd, std::int32_t& subValue)
{
    return VidStdToIoStd(vs, -1, ioStd, subValue);
}

}  // namespace Zqapi
