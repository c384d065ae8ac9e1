#pragma once
// HdChannelUsbMx: the USB frame channel of the matrix framework. It receives the same word stream
// as HdChannelUsb, but keeps each line's HANC and VANC as raw symbol runs per stream (no packet
// index), fills only the slot it is told to fill (no ring), time-stamps frames against the nominal
// frame period (a frame after a break in the device's frame count ends 5 ms before its completion;
// otherwise at the latest 1.00002 periods after its start) and hands ancillary data out as whole
// 16-bit line parts with their timing references (HD: C and Y into two buffers). Raw reads take
// only 10-bit raw frames in 10-bit form; video reads only frames with their own picture (modes 3
// to 10).

#include "Zqapi/sdi/frame/HdChannelUsb.h"

namespace Zqapi {

class HdChannelUsbMx : public HdChannelUsb {
public:
    explicit HdChannelUsbMx(const MxFramePropsSdi& props) : HdChannelUsb(props, true) {}

    // HANC (space 2) needs the timing-reference flag and other spaces must not have it
    // (ZQAPI_E_NOT_SUPPORTED); HD needs the split flag and SD must not have it
    // (ZQAPI_E_INVALID_BUF). Always 16-bit symbols, whatever the data format.
    ZQAPI_RESULT ReadAnc(ZqFrameBufTrParsAnc2& tr, std::int32_t option) override;
    // The ring flag and the third argument must be clear (ZQAPI_E_NOT_SUPPORTED).
    ZQAPI_RESULT Start(std::int64_t firstFrame, bool ring, std::int32_t third, std::int32_t a, std::int32_t b,
                       std::int32_t c, std::int32_t seventh) override;
    ZQAPI_RESULT SkipFrame() override { return ZQAPI_E_NOT_IMPLEMENTED; }
    ZQAPI_RESULT GetFrameRange(std::int64_t&, std::int64_t&) override { return ZQAPI_E_NOT_IMPLEMENTED; }

    // The frame period in 54 MHz ticks, computed at Start.
    std::int64_t FramePeriod() const noexcept { return m_FramePeriod; }
};

}  // namespace Zqapi
