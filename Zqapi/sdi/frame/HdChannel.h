#pragma once
// HdChannel: the SDI frame channel between a frame buffer and one port of a device. It receives or
// transmits whole SDI frames and lets the caller read or write the frames of a small ring by
// frame number: raw lines, active video and ancillary data. This base keeps what every variant
// shares: the attachment (device, port HAL, exclusive access), the attach and detach steps, the
// I/O configuration of the port, and the operations in their order; an operation a variant does
// not offer answers ZQAPI_E_NOT_IMPLEMENTED.
//
// Not locked: attach, detach and the transfers are called from the owner's thread.

#include <cstdint>
#include <memory>

#include "Zqapi/hal/ZqHal.h"
#include "Zqapi/public/ZqCapSet.h"
#include "Zqapi/public/ZqFrameBufTrPars.h"
#include "Zqapi/public/ZqResult.h"
#include "Zqapi/public/ZqUtilities.h"

namespace Zqapi {

class Device;

struct HdAttachOptions {
    std::int32_t m_OutputDelay = 0;
    bool m_SkipExclusiveAccess = false;
};

// {port (out), group, value, sub-value}.
struct HdIoConfig {
    std::int32_t m_Port = -1;
    std::int32_t m_Group = 0;
    std::int32_t m_Value = -1;
    std::int32_t m_SubValue = -1;
};

class HdChannel {
public:
    // direction: 0 receive, 1 transmit.
    explicit HdChannel(bool direction);
    virtual ~HdChannel();
    HdChannel(const HdChannel&) = delete;
    HdChannel& operator=(const HdChannel&) = delete;

    virtual ZQAPI_RESULT ReadAnc(ZqFrameBufTrParsAnc2& tr, std::int32_t option);
    virtual ZQAPI_RESULT WriteAnc(ZqFrameBufTrParsAnc2& tr, std::int32_t option);
    // The port is 1-based; pairedPort the first port of the pair the frame buffer keeps together.
    virtual ZQAPI_RESULT Attach(Device* device, std::int32_t port, std::int32_t pairedPort, const HdAttachOptions& options);
    virtual ZQAPI_RESULT ClearFlags(std::int32_t flags);
    virtual ZQAPI_RESULT Configure();
    virtual ZQAPI_RESULT Detach();
    virtual ZQAPI_RESULT DetectVidStd(std::int64_t& standard);
    virtual std::int32_t GetNumFrames();
    virtual ZQAPI_RESULT GetCurFrame(std::int64_t& frame);
    virtual ZQAPI_RESULT GetFlags(std::int32_t& flags, std::int32_t& latched);
    virtual ZQAPI_RESULT GetFrameInfo(std::int64_t frame, std::int32_t& notValid, std::int32_t& rxMode,
                                      std::int64_t& startTime, std::int64_t& endTime);
    virtual ZQAPI_RESULT GetPortInfo(std::int64_t values[3]);
    virtual ZQAPI_RESULT GetRawSize(const ZqFrameBufTrParsRaw& tr, std::int32_t& size);
    virtual ZQAPI_RESULT GetAncSize(const ZqFrameBufTrParsAnc2& tr, std::int32_t& size, std::int32_t& size2);
    virtual ZQAPI_RESULT GetVideoSize(const ZqFrameBufTrParsVideo& tr, std::int32_t& size);
    virtual ZQAPI_RESULT ReadRaw(ZqFrameBufTrParsRaw& tr, std::int32_t option);
    virtual ZQAPI_RESULT ReadFrame(ZqFrameBufTrPars& tr, std::int32_t option);
    virtual ZQAPI_RESULT ReadVideo(ZqFrameBufTrParsVideo& tr, std::int32_t option);
    virtual ZQAPI_RESULT SkipFrame();
    virtual ZQAPI_RESULT SetPortRouting();
    // Not attached: ZQAPI_E_NOT_ATTACHED; group 0, or a combination whose capabilities the port
    // lacks: ZQAPI_E_NOT_SUPPORTED; an invalid combination: the table's error.
    ZQAPI_RESULT SetIoConfig(HdIoConfig& config);
    virtual ZQAPI_RESULT SetRxMode(std::int32_t rxMode, std::int64_t& firstFrame);
    // first frame, ring flag, third argument, three further integers and a seventh.
    virtual ZQAPI_RESULT Start(std::int64_t firstFrame, bool ring, std::int32_t third, std::int32_t a, std::int32_t b,
                               std::int32_t c, std::int32_t seventh);
    virtual ZQAPI_RESULT SetFillSlot(std::int64_t value);
    virtual ZQAPI_RESULT Stop();
    // frame: in the frame waited for (-1 the next), out the frame counter.
    virtual ZQAPI_RESULT WaitFrame(std::int32_t& slot, std::int64_t& startTime, std::int64_t& endTime,
                                   std::int64_t& frame, std::int32_t& kind);
    virtual ZQAPI_RESULT GetFrameRange(std::int64_t& first, std::int64_t& last);
    virtual ZQAPI_RESULT WriteFrame(ZqFrameBufTrPars& tr, std::int32_t option);
    virtual ZQAPI_RESULT WriteRaw(ZqFrameBufTrParsRaw& tr, std::int32_t option);
    virtual ZQAPI_RESULT WriteVideo(ZqFrameBufTrParsVideo& tr, std::int32_t option);

    // ---- Matrix mode: the DMA-based matrix engine drives the port's on-board frame buffers by
    // buffer index. ----

    // The port's on-board frame buffers (GetNumFrames).
    virtual std::int32_t GetNumFrameBufs() { return GetNumFrames(); }
    // The transfer mode the matrix rows need of the port; stored only. ZQAPI_OK.
    ZQAPI_RESULT SetTransferMode(std::int32_t mode)
    {
        m_TransferMode = mode;
        return ZQAPI_OK;
    }
    std::int32_t TransferMode() const noexcept { return m_TransferMode; }
    // The port's position among its device's matrix ports (-1 unknown); stored only.
    void SetMatrixIndex(std::int32_t index) noexcept { m_MatrixIndex = index; }
    std::int32_t MatrixIndex() const noexcept { return m_MatrixIndex; }
    // Starts matrix operation from an on-board buffer: (first buffer index, 0, several ports carry
    // one picture, the port's output delay in samples, the ST 352 identifiers of links A and B,
    // the flag that suppresses them). The transfers then name buffer indexes in place of frame
    // numbers. Variants without matrix mode answer ZQAPI_E_NOT_IMPLEMENTED here and below.
    virtual ZQAPI_RESULT StartMatrix(std::int64_t firstBuffer, std::int32_t zero, bool multiLink, std::int32_t option2,
                                     std::uint32_t payloadIdA, std::uint32_t payloadIdB, bool payloadIdFlag);
    virtual ZQAPI_RESULT StopMatrix();
    // The on-board buffer the port writes (input) or plays (output) from the next period on.
    virtual ZQAPI_RESULT SetNextFrame(std::int64_t bufferIndex);
    // The current count of the reference clock the port's frame interrupts are timed on (54 MHz).
    virtual ZQAPI_RESULT GetRefClockCount(std::int64_t& count);
    // Ticks per second of that clock, as the device gives it.
    virtual ZQAPI_RESULT GetRefClockFreq(std::int32_t& frequency);
    // Waits up to 100 ms for the port's next frame interrupt. counter: in the counter expected
    // (-1 unknown), out the interrupt's; frameIndex: the buffer the interrupt names, -1 when none
    // came (ZQAPI_E_TIMEOUT); times in reference-clock ticks (prevTime -1 before the first);
    // field: the half of a 3G level-B signal (1 first, 2 second), else 1.
    virtual ZQAPI_RESULT WaitFrameInterrupt(std::int64_t& frameIndex, std::int64_t& prevTime, std::int64_t& time,
                                            std::int64_t& counter, std::int32_t& field);
    // The time of the port's last interrupt for a buffer.
    virtual ZQAPI_RESULT GetFrameTime(std::int64_t frameIndex, std::int64_t& time);
    // The duration in microseconds of the port's last transfer, its bytes, the transfers so far.
    virtual ZQAPI_RESULT GetDmaStats(std::int64_t values[3]);
    // The standard the port's receiver detects ({-1, 0} when none; DetectVidStd's value: the code in
    // the low half, its variant in the high half); it may take a while.
    virtual ZQAPI_RESULT GetVidStd(ZqVideoStandard& standard);
    // The sizes of matrix transfers (GetVideoSize, GetRawSize, GetAncSize), multiples of 32.
    ZQAPI_RESULT GetVideoTrSize(const ZqFrameBufTrParsVideo& tr, std::int32_t& size) { return GetVideoSize(tr, size); }
    ZQAPI_RESULT GetRawTrSize(const ZqFrameBufTrParsRaw& tr, std::int32_t& size) { return GetRawSize(tr, size); }
    ZQAPI_RESULT GetAncTrSize(const ZqFrameBufTrParsAnc2& tr, std::int32_t& size)
    {
        std::int32_t second = 0;
        return GetAncSize(tr, size, second);
    }
    // One record of the port's I/O configuration, read and written through the port's HAL
    // without the capability checks of SetIoConfig (the matrix engine puts back what it read).
    virtual ZQAPI_RESULT ReadIoConfig(HdIoConfig& config);
    virtual ZQAPI_RESULT WriteIoConfig(const HdIoConfig& config);
    Device* GetDevice() const noexcept { return m_Device; }
    std::int32_t DeviceValue() const noexcept { return m_DeviceValue; }
    const ZqCapSet& PortCaps() const noexcept { return m_PortCaps; }

    bool IsAttached() const noexcept { return m_Hal != nullptr; }
    bool Direction() const noexcept { return m_Direction; }
    std::int32_t Port() const noexcept { return m_Port; }
    std::int32_t TypeNumber() const noexcept { return m_TypeNumber; }
    bool HoldsExclusiveAccess() const noexcept { return m_ExclusiveAccess; }

protected:
    // The device category the variant serves (0 PCI/PCIe card, 1 USB device) and the HAL form it
    // asks the factory for.
    virtual std::int32_t Category() const noexcept = 0;
    virtual std::int32_t HalFlag() const noexcept = 0;
    // Steps before the device is stored (the USB variants check their frame properties).
    virtual ZQAPI_RESULT AttachCheck() { return ZQAPI_OK; }
    // The variant's last attach step.
    virtual ZQAPI_RESULT AttachDone() { return ZQAPI_OK; }

    ZqCapSet m_PortCaps;
    std::int32_t m_DevCategory = -1;
    Device* m_Device = nullptr;
    std::int32_t m_DeviceValue = 0;
    std::unique_ptr<ZqHal> m_Hal;
    std::int32_t m_Port = -1;
    std::int32_t m_TypeNumber = 0;
    bool m_ExclusiveAccess = false;
    const bool m_Direction;
    std::int32_t m_PairedPort = -1;
    std::int32_t m_OutputDelay = -1;
    std::int32_t m_TransferMode = 0;
    std::int32_t m_MatrixIndex = -1;
};

}  // namespace Zqapi
