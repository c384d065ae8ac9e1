#pragma once
// HdChannelPcie: the frame channel of an SDI port of a PCI/PCIe card. The card keeps the frame
// ring in its own memory; every operation is one or two frame-buffer requests of the port's HAL,
// and frame data moves by DMA straight into or out of the caller's buffer (whose address and size
// must suit the card's DMA alignment). One class serves receive (direction 0) and transmit
// (direction 1) ports: reads on a transmit channel and writes on a receive channel give
// ZQAPI_E_INTERNAL.

#include "Zqapi/sdi/frame/HdChannel.h"

namespace Zqapi {

class HdChannelPcie : public HdChannel {
public:
    explicit HdChannelPcie(bool direction) : HdChannel(direction) {}
    ~HdChannelPcie() override = default;

    ZQAPI_RESULT ReadAnc(ZqFrameBufTrParsAnc2& tr, std::int32_t option) override;
    ZQAPI_RESULT WriteAnc(ZqFrameBufTrParsAnc2& tr, std::int32_t option) override;
    ZQAPI_RESULT ClearFlags(std::int32_t flags) override;
    // Transmit ports with capability 32 get the device's output preparation; then the paired port.
    ZQAPI_RESULT Configure() override;
    ZQAPI_RESULT DetectVidStd(std::int64_t& standard) override;
    std::int32_t GetNumFrames() override;
    ZQAPI_RESULT GetCurFrame(std::int64_t& frame) override;
    ZQAPI_RESULT GetFlags(std::int32_t& flags, std::int32_t& latched) override;
    ZQAPI_RESULT GetFrameInfo(std::int64_t frame, std::int32_t& notValid, std::int32_t& rxMode, std::int64_t& startTime,
                              std::int64_t& endTime) override;
    ZQAPI_RESULT GetPortInfo(std::int64_t values[3]) override;
    ZQAPI_RESULT GetRawSize(const ZqFrameBufTrParsRaw& tr, std::int32_t& size) override;
    ZQAPI_RESULT GetAncSize(const ZqFrameBufTrParsAnc2& tr, std::int32_t& size, std::int32_t& size2) override;
    ZQAPI_RESULT GetVideoSize(const ZqFrameBufTrParsVideo& tr, std::int32_t& size) override;
    ZQAPI_RESULT ReadRaw(ZqFrameBufTrParsRaw& tr, std::int32_t option) override;
    // A generic record of kind 0 to 3 (ZQAPI_E_INVALID_ARG for another).
    ZQAPI_RESULT ReadFrame(ZqFrameBufTrPars& tr, std::int32_t option) override;
    ZQAPI_RESULT ReadVideo(ZqFrameBufTrParsVideo& tr, std::int32_t option) override;
    ZQAPI_RESULT SkipFrame() override;
    // Ports 1 to 4 (ZQAPI_E_INTERNAL otherwise); a HAL of a single card answers
    // ZQAPI_E_NOT_SUPPORTED.
    ZQAPI_RESULT SetPortRouting() override;
    // Stored only; the first frame is -1.
    ZQAPI_RESULT SetRxMode(std::int32_t rxMode, std::int64_t& firstFrame) override;
    ZQAPI_RESULT Start(std::int64_t firstFrame, bool ring, std::int32_t third, std::int32_t a, std::int32_t b,
                       std::int32_t c, std::int32_t seventh) override;
    ZQAPI_RESULT SetFillSlot(std::int64_t value) override;
    ZQAPI_RESULT Stop() override;
    ZQAPI_RESULT WaitFrame(std::int32_t& slot, std::int64_t& startTime, std::int64_t& endTime, std::int64_t& frame,
                           std::int32_t& kind) override;
    // A receive channel: [c - N + 2, c]; a transmit channel [c + 2, c + N] (c the card's current
    // frame, N its ring).
    ZQAPI_RESULT GetFrameRange(std::int64_t& first, std::int64_t& last) override;
    ZQAPI_RESULT WriteFrame(ZqFrameBufTrPars& tr, std::int32_t option) override;
    ZQAPI_RESULT WriteRaw(ZqFrameBufTrParsRaw& tr, std::int32_t option) override;
    ZQAPI_RESULT WriteVideo(ZqFrameBufTrParsVideo& tr, std::int32_t option) override;

    // ---- Matrix mode: the ring's frames are the port's buffers, addressed by index ----
    // zero must be 0 (ZQAPI_E_INVALID_ARG); the output delay is the transmit port's.
    ZQAPI_RESULT StartMatrix(std::int64_t firstBuffer, std::int32_t zero, bool multiLink, std::int32_t option2,
                             std::uint32_t payloadIdA, std::uint32_t payloadIdB, bool payloadIdFlag) override;
    ZQAPI_RESULT StopMatrix() override;
    ZQAPI_RESULT SetNextFrame(std::int64_t bufferIndex) override;
    ZQAPI_RESULT GetRefClockCount(std::int64_t& count) override;
    ZQAPI_RESULT WaitFrameInterrupt(std::int64_t& frameIndex, std::int64_t& prevTime, std::int64_t& time,
                                    std::int64_t& counter, std::int32_t& field) override;
    ZQAPI_RESULT GetFrameTime(std::int64_t frameIndex, std::int64_t& time) override;
    ZQAPI_RESULT GetDmaStats(std::int64_t values[3]) override;

    std::int32_t RxMode() const noexcept { return m_RxMode; }

    // Bytes handed to the driver at most per transfer.
    static constexpr std::int32_t kMaxTransfer = 16 * 1024 * 1024;

protected:
    std::int32_t Category() const noexcept override { return 0; }
    std::int32_t HalFlag() const noexcept override { return 1; }
    ZQAPI_RESULT AttachDone() override { return Configure(); }

private:
    enum class SizeOnError { Keep, Write };
    // Size query, size check, DMA, size out.
    ZQAPI_RESULT Transfer(ZqFrameBufTrPars& tr, const ZqFbTransferDesc& desc, bool write, SizeOnError onError,
                          bool exactSize);
    ZQAPI_RESULT QuerySize(const ZqFbTransferDesc& desc, std::int32_t& size);

    std::int32_t m_RxMode = 0x10003;
};

}  // namespace Zqapi
