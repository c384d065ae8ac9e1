#pragma once
// The codes the HD-SDI frame channels, the frame-buffer layer and the matrix pass to each other:
// the symbol layout of a transfer (data format), the ancillary space, the frame modes a USB device
// sends frames in and the receive modes that select them, the status flags, the size rule of a
// transfer and where a frame lives in a channel's ring of eight.

#include <cstdint>

#include "Zqapi/public/ZqResult.h"

namespace Zqapi {

// Data formats: 8-bit symbols (the upper 8 of 10 bits), 10-bit packed least significant bit
// first, 16-bit words, 10-bit packed in the other bit order.
constexpr std::int32_t HDCH_FMT_8B = 32;
constexpr std::int32_t HDCH_FMT_10B = 64;
constexpr std::int32_t HDCH_FMT_16B = 128;
constexpr std::int32_t HDCH_FMT_10B_MSB = 256;

// Ancillary spaces: the horizontal blanking (EAV, HANC, SAV) or, for any other value, the active
// part of the line.
constexpr std::int32_t HDCH_ANC_HANC = 2;
constexpr std::int32_t HDCH_ANC_VANC = 4;

// Receive modes are this base plus a frame mode; every channel starts in frame mode 3.
constexpr std::int32_t HDCH_RXMODE_BASE = 0x10000;
constexpr std::int32_t HDCH_RXMODE_DEFAULT = 0x10003;

// Status flags, each with a current and a latched copy.
constexpr std::int32_t HDCH_FLAG_OVERFLOW = 0x100;
constexpr std::int32_t HDCH_FLAG_SYNC_ERROR = 0x200;

constexpr std::int32_t HDCH_RING_FRAMES = 8;

// What a frame of a frame mode carries: 1 ancillary data only; 2 and 15 every symbol of every line
// (10- and 8-bit); 3 and 4 10- and 8-bit active video with ancillary data; 5 and 6 8-bit video at
// half and a quarter size with ancillary data; 7 to 10 the video of 3 to 6 without it.
struct HdFrameModeInfo {
    bool m_Valid = false;
    bool m_Raw = false;
    bool m_Anc = false;
    std::int32_t m_VideoBits = 0;  // 0: no active video of its own (raw frames hold it in their lines)
    std::int32_t m_Scaling = 1;    // 1 full, 2 half, 3 quarter
    std::int32_t m_RawBits = 0;
};
HdFrameModeInfo GetHdFrameModeInfo(std::int32_t frameMode) noexcept;

// Bits per symbol of a data format: 8, 10, 16, 10; 0 for another code.
std::int32_t HdDataFormatBits(std::int32_t dataFormat) noexcept;
// Bytes of `symbols` symbols in a data format, in whole 32-byte units; 0 for an unknown format.
std::int64_t HdTransferBytes(std::int64_t symbols, std::int32_t dataFormat) noexcept;
// -1 for modes 0 and 11 to 14 (and any other value).
std::int32_t HdFrameModeToRxMode(std::int32_t frameMode) noexcept;
// ZQAPI_E_INVALID_ARG for a receive mode that selects no frame mode (frameMode untouched).
ZQAPI_RESULT HdRxModeToFrameMode(std::int32_t rxMode, std::int32_t& frameMode) noexcept;
// The ring slot of a frame number; ZQAPI_E_INVALID_FRAME for a negative number.
ZQAPI_RESULT HdFrameToSlot(std::int64_t frame, std::int32_t& slot) noexcept;

}  // namespace Zqapi
