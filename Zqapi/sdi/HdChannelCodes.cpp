/*
 * Translates between the codes of the HD-SDI channels. One switch expands a frame mode into what
 * its frames carry, and both receive-mode conversions rely on it to decide which modes exist.
 * Transfer sizes follow from the symbol width of a data format, and frame numbers become ring
 * slots by masking; no state is kept.
 */
#include "Zqapi/sdi/HdChannelCodes.h"

namespace Zqapi {

HdFrameModeInfo GetHdFrameModeInfo(std::int32_t frameMode) noexcept
{
    HdFrameModeInfo info;
    switch (frameMode) {
    case 1:
        info.m_Anc = true;
        break;
    case 2:
    case 15:
        info.m_Raw = true;
        info.m_Anc = true;  // the blanking travels with the lines
        info.m_RawBits = frameMode == 2 ? 10 : 8;
        break;
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10: {
        // Modes 7 to 10 fold onto 3 to 6: mode 9 becomes base 5, 8-bit video at half size, but
        // without ancillary data.
        const std::int32_t base = frameMode <= 6 ? frameMode : frameMode - 4;
        info.m_Anc = frameMode <= 6;
        info.m_VideoBits = base == 3 ? 10 : 8;
        info.m_Scaling = base == 5 ? 2 : base == 6 ? 3 : 1;
        break;
    }
    default:
        return info;
    }
    info.m_Valid = true;
    return info;
}

std::int32_t HdDataFormatBits(std::int32_t dataFormat) noexcept
{
    switch (dataFormat) {
    case HDCH_FMT_8B:
        return 8;
    case HDCH_FMT_10B:
    case HDCH_FMT_10B_MSB:
        return 10;
    case HDCH_FMT_16B:
        return 16;
    default:
        return 0;
    }
}

std::int64_t HdTransferBytes(std::int64_t symbols, std::int32_t dataFormat) noexcept
{
    const std::int64_t bits = symbols * HdDataFormatBits(dataFormat);
    if (bits <= 0)
        return 0;
    // Rounds up to 256-bit units: 100 symbols of 10 bits are 1000 bits, so 4 units or 128 bytes.
    return (bits + 255) / 256 * 32;
}

std::int32_t HdFrameModeToRxMode(std::int32_t frameMode) noexcept
{
    return GetHdFrameModeInfo(frameMode).m_Valid ? HDCH_RXMODE_BASE + frameMode : -1;
}

ZQAPI_RESULT HdRxModeToFrameMode(std::int32_t rxMode, std::int32_t& frameMode) noexcept
{
    const std::int32_t mode = rxMode - HDCH_RXMODE_BASE;
    if (rxMode < HDCH_RXMODE_BASE || !GetHdFrameModeInfo(mode).m_Valid)
        return ZQAPI_E_INVALID_ARG;
    frameMode = mode;
    return ZQAPI_OK;
}

ZQAPI_RESULT HdFrameToSlot(std::int64_t frame, std::int32_t& slot) noexcept
{
    if (frame < 0)
        return ZQAPI_E_INVALID_FRAME;
    // The mask equals a modulo only while the ring size is a power of two; frame 13 gives slot 5.
    slot = std::int32_t(frame & (HDCH_RING_FRAMES - 1));
    return ZQAPI_OK;
}

}  // namespace Zqapi
