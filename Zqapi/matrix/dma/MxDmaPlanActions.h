#pragma once
// The DMA actions of the transfer plans: one action per transfer, holding a new data buffer
// shaped for it and the transfer's parameters, its size as the first channel of the stage gives
// it. Each returns null when the action or its buffer cannot be made.

#include "Zqapi/matrix/actions/MxAction.h"
#include "Zqapi/sdi/MxFramePropsSdi.h"

#include <cstdint>

namespace Zqapi {

class HdChannel;

namespace Dez1_0 {

struct MxVideoDmaSpec {
    std::int32_t m_ChannelIndex = 0;
    std::int32_t m_Field = 1;
    std::int32_t m_Link = -1;  // the buffer's link; -1 none
    std::int32_t m_Scaling = 1;
    std::int32_t m_Stride = -1;
    std::int32_t m_Option = 0;
    std::int32_t m_PixelFormat = 1;  // of the transfer
    std::int32_t m_FirstLine = 1;    // absolute
    std::int32_t m_NumLines = 0;
};

MxActionDma* MxNewVideoDma(HdChannel* first, const MxVidStdPropsSdi& standard, const MxVideoDmaSpec& spec);
MxActionDma* MxNewRawDma(HdChannel* first, const MxFramePropsSdi& props, std::int32_t channelIndex,
                         std::int32_t link, std::int32_t firstLine, std::int32_t numLines, std::int32_t dataFormat,
                         std::int32_t option, std::int32_t stride);
// space 4 the vertical blanking of a field, 2 the horizontal blanking.
MxActionDma* MxNewAncDma(HdChannel* first, const MxFramePropsSdi& props, std::int32_t link, std::int32_t space,
                         std::int32_t timingRef, std::int32_t split, std::int32_t dataFormat, std::int32_t firstLine,
                         std::int32_t numLines);

}  // namespace Dez1_0

}  // namespace Zqapi
