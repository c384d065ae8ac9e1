#pragma once
// What an audio/video input port receives: the detected video standard with its link standard and
// ST 352 payload identifier, and the status of each embedded audio channel.

#include <cstdint>

#include "Zqapi/public/ZqUtilities.h"

namespace Zqapi {

struct ZqVidStdInfo {
    ZqVideoStandard m_VidStd;           // {-1, 0}: nothing detected
    std::int32_t m_LinkStd = -1;        // 2160 lines: 0 or 1 four 3G links, 2 one 6G link, 3 one 12G link
    std::int32_t m_LinkNumber = -1;     // the link (from 1) this port receives
    std::uint32_t m_Vpid = 0;           // ST 352 identifier, byte 1 in bits 0-7; 0 none
    std::uint32_t m_Vpid2 = 0;          // a second identifier word of the classic driver
    std::int32_t m_AspectRatio = 0;     // 1, 2 or 3; 0 none
    ZqVideoStandard m_NativeVidStd;     // as received, before a down-scaling substitution
    std::int32_t m_NativeLinkStd = -1;
};

struct ZqAudioStatus {
    std::int32_t m_Index = 0;           // the driver's channel word
    bool m_IsPresent = false;
    std::int32_t m_Value = 0;           // the driver's value word (the simulated cards: the sample rate)
    std::int32_t m_Content = 0;         // 1 PCM, 2 data, 3 unknown; 0 none
    std::int32_t m_NumStatusBytes = 0;  // at most 24
    std::uint8_t m_ChannelStatus[24] = {};  // the AES3 channel-status block
};

}  // namespace Zqapi
