#pragma once
// Video-standard utilities of the public surface: the frame properties of a video standard on a
// link standard, and the conversions between video-standard codes, I/O-standard codes (the values
// of the IOSTD configuration group) and link standards.

#include <cstdint>

#include "Zqapi/public/ZqResult.h"
#include "Zqapi/public/ZqUtilities.h"

namespace Zqapi {

// I/O standards that carry SDI video.
constexpr std::int32_t ZQAPI_IOSTD_12GSDI = 31;
constexpr std::int32_t ZQAPI_IOSTD_3GSDI = 32;
constexpr std::int32_t ZQAPI_IOSTD_6GSDI = 33;
constexpr std::int32_t ZQAPI_IOSTD_HDSDI = 40;
constexpr std::int32_t ZQAPI_IOSTD_SDI = 47;
constexpr std::int32_t ZQAPI_IOSTD_SPISDI = 49;

struct ZqVidStdFrameProps {
    ZqVideoStandard m_VidStd;           // {-1, 0} when not valid
    std::int32_t m_LinkStd = -1;
    std::uint8_t m_IsNotSd = 0;          // more than 625 lines, a 3G standard or a 2160-line one
    std::uint8_t m_Is4k = 0;
    std::int32_t m_ActiveWidth = 0;      // of the active picture, 2160-line standards whole
    std::int32_t m_ActiveHeight = 0;
    std::uint8_t m_IsInterlaced = 0;
    std::int32_t m_NumLines = 0;         // of one frame of one link
    double m_FrameRate = 0.0;
    double m_FieldRate = 0.0;            // twice the frame rate when interlaced
    std::uint8_t m_IsFractional = 0;     // a rate of n/1001
    std::int32_t m_NumSymsPerFrame = 0;
    std::int32_t m_NumSymsPerLine = 0;
    std::int32_t m_NumHancSyms = 0;
    std::int32_t m_NumVideoSyms = 0;
    std::int32_t m_NumEavSyms = 0;
    std::int32_t m_NumSavSyms = 0;
    // Field 1, then field 2 (-1 for a progressive standard's second field).
    std::int32_t m_Field1FirstLine = -1, m_Field1LastLine = -1, m_Field1FirstActive = -1, m_Field1LastActive = -1;
    std::int32_t m_Field2FirstLine = -1, m_Field2LastLine = -1, m_Field2FirstActive = -1, m_Field2LastActive = -1;
};

// 2160-line codes need link standard 0 to 3, every other code -1 (ZQAPI_E_INVALID_LINKSTD);
// ZQAPI_E_INVALID_VIDSTD for an unknown standard.
ZQAPI_RESULT GetVidStdFrameProps(const ZqVideoStandard& vs, std::int32_t linkStd, ZqVidStdFrameProps& out);
ZQAPI_RESULT GetVidStdFramePropsNoLink(const ZqVideoStandard& vs, ZqVidStdFrameProps& out);

// The video standard an I/O standard and its sub-value name; the out is first set to none (not
// in the Keep form). ZQAPI_E_INVALID_VIDSTD for an I/O standard without video.
ZQAPI_RESULT IoStdToVidStd(std::int32_t ioStd, std::int32_t subValue, ZqVideoStandard& out) noexcept;
ZQAPI_RESULT IoStdToVidStdKeep(std::int32_t ioStd, std::int32_t subValue, ZqVideoStandard& out) noexcept;
// Also the link standard: 2 for 6G-SDI, 3 for 12G-SDI, else -1.
ZQAPI_RESULT IoStdToVidStdLinkStd(std::int32_t ioStd, std::int32_t subValue, ZqVideoStandard& out,
                                  std::int32_t& linkStd) noexcept;
// The I/O standard and sub-value of a video standard on a link standard; a 2160-line standard on
// quad links is carried as its per-link standard.
ZQAPI_RESULT VidStdToIoStd(const ZqVideoStandard& vs, std::int32_t linkStd, std::int32_t& ioStd,
                           std::int32_t& subValue);
ZQAPI_RESULT VidStdToIoStdNoLink(const ZqVideoStandard& vs, std::int32_t& ioStd, std::int32_t& subValue);

}  // namespace Zqapi
