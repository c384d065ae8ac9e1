#pragma once
// HdChannelUsbMx: the USB frame channel of the matrix framework. It receives the same word stream
// as HdChannelUsb, but keeps each line's HANC and VANC as raw symbol runs per stream (no packet
// index), fills only the slot it is told to fill (no ring), time-stamps frames against the nominal
// frame period (a frame after a break in the device's frame count ends 5 ms before its completion
// but not before the frame before; otherwise at the latest 1.00002 periods after its start and at
// the earliest two periods before its completion) and hands ancillary data out as whole 16-bit
// line parts with their timing references (HD: C and Y into two buffers). Raw reads take only
// 10-bit raw frames in 10-bit form; video reads only frames with their own picture (modes 3 to
// 10).
//
// In the DMA-based matrix engine the slots stand in for the on-board frame buffers: the transfer
// mode the rows need (0x10000 + a frame mode) is the receive mode, the next buffer is the fill
// slot, a completed frame is the frame interrupt (its slot, its end time on the 54 MHz port clock
// that also serves as the port's reference clock), and the transfers are the reads of the slot.

#include <atomic>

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
    // No data call-back: every chunk of the stream goes to the parser.
    ZQAPI_RESULT SetDataCallback(DataCallback, void*) = delete;
    ZQAPI_RESULT GetFrameRange(std::int64_t&, std::int64_t&) override { return ZQAPI_E_NOT_IMPLEMENTED; }

    // The frame period in 54 MHz ticks, computed at Start.
    std::int64_t FramePeriod() const noexcept { return m_FramePeriod; }

    // Matrix mode. StartMatrix takes the transfer mode as the receive mode (one naming no frame
    // mode: ZQAPI_E_INVALID_ARG) and starts reception into slot `firstBuffer`; a picture over
    // several ports cannot be received (ZQAPI_E_NOT_SUPPORTED), the second argument must be 0.
    ZQAPI_RESULT StartMatrix(std::int64_t firstBuffer, std::int32_t zero, bool multiLink, std::int32_t option2,
                             std::uint32_t payloadIdA, std::uint32_t payloadIdB, bool payloadIdFlag) override;
    ZQAPI_RESULT StopMatrix() override { return Stop(); }
    // The slot the frame after the current one goes to (0 to 7, else ZQAPI_E_INVALID_ARG).
    ZQAPI_RESULT SetNextFrame(std::int64_t bufferIndex) override;
    ZQAPI_RESULT GetRefClockCount(std::int64_t& count) override;
    ZQAPI_RESULT GetRefClockFreq(std::int32_t& frequency) override;
    // A completed frame: its slot, its end time and the one before (-1 for the first), the
    // interrupt counter (see HdChannelUsb::Irq), field 1. ZQAPI_E_TIMEOUT after 100 ms of the port
    // clock without one, ZQAPI_E_NOT_STARTED while stopped.
    ZQAPI_RESULT WaitFrameInterrupt(std::int64_t& frameIndex, std::int64_t& prevTime, std::int64_t& time,
                                    std::int64_t& counter, std::int32_t& field) override;
    // The end time of the frame the slot holds (ZQAPI_E_INVALID_FRAME when it holds none).
    ZQAPI_RESULT GetFrameTime(std::int64_t frameIndex, std::int64_t& time) override;
    // The last read's duration in microseconds and bytes, and the reads so far.
    ZQAPI_RESULT GetDmaStats(std::int64_t values[3]) override;
    ZQAPI_RESULT ReadRaw(ZqFrameBufTrParsRaw& tr, std::int32_t option) override;
    ZQAPI_RESULT ReadVideo(ZqFrameBufTrParsVideo& tr, std::int32_t option) override;

private:
    ZQAPI_RESULT ReadAncLines(ZqFrameBufTrParsAnc2& tr);
    // Keeps the figures of one read.
    ZQAPI_RESULT Measured(ZQAPI_RESULT result, std::int64_t startUs, std::int64_t bytes);

    std::atomic<std::int64_t> m_ReadUs{0}, m_ReadBytes{0}, m_Reads{0};
};

}  // namespace Zqapi
