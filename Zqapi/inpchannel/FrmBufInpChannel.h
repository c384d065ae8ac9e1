#pragma once
// FrmBufInpChannel: an input port of a card with an on-board frame buffer. Its cached I/O
// standard picks one of two ways:
// - ASI (34): the port receives a transport stream through the HAL like NonIpInpChannel, but
//   reads with a path of its own that keeps the card's DMA alignment, using a 128-byte bounce
//   buffer for the unaligned head and the tail (alignments above 64 bytes are refused at attach).
// - SDI (anything else): the frame buffer (FrameBufImpl) captures whole frames; a receive thread
//   copies each complete frame raw into a FIFO of frame slots, checking its sync first, and Read
//   serves the caller from it. The thread publishes the write position atomically; Read waits
//   without the channel lock and answers ZQAPI_E_TIMEOUT when reception is stopped or nothing
//   arrives for NonIpInpChannel::kReadStallMs.
// Frames more than five behind the capture, or a full FIFO, are skipped and flag overflow (2).

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "Zqapi/inpchannel/NonIpInpChannel.h"
#include "Zqapi/sdi/frame/FrameBufImpl.h"

namespace Zqapi {

class FrmBufInpChannel : public NonIpInpChannel {
public:
    static constexpr std::int32_t kFifoTarget = 50331648;  // 48 MiB
    static constexpr std::int32_t kBounceBytes = 128;

    explicit FrmBufInpChannel(std::int32_t portIndex);
    ~FrmBufInpChannel() override;

    ZQAPI_RESULT DetectIoStd(std::int32_t& value, std::int32_t& subValue) override;
    // Exclusive access only (ZQAPI_E_EXCL_MANDATORY).
    ZQAPI_RESULT Attach(Device* device, bool exclusive) override;
    ZQAPI_RESULT SetIoConfigItem(std::int32_t group, std::int32_t value, std::int32_t subValue, std::int64_t extra0 = -1,
                                 std::int64_t extra1 = -1) override;
    ZQAPI_RESULT SetLoopBackMode(std::int32_t on) override;
    ZQAPI_RESULT ClearFlags(std::int32_t flags) override;
    ZQAPI_RESULT CheckSdiFrame(std::uint32_t* buffer, const std::uint32_t* dataStart, std::int32_t& count,
                               bool& complete) override;
    ZQAPI_RESULT GetFifoLoad(std::int32_t& bytes) override;
    ZQAPI_RESULT GetFlags(std::int32_t& status, std::int32_t& latched) override;
    ZQAPI_RESULT GetSdiFrameSize(std::uint32_t* buffer, std::int32_t& count, bool& complete) override;
    ZQAPI_RESULT GetMaxFifoSize(std::int32_t& bytes) override;
    ZQAPI_RESULT GetRxControl(std::int32_t& value) override;
    ZQAPI_RESULT GetRxMode(std::int32_t& mode) override;
    ZQAPI_RESULT GetStatus(std::int32_t& packetSize, std::int32_t& second, std::int32_t& lock, std::int32_t& bit0,
                           std::int32_t& bit1, std::int32_t& bit2) override;
    ZQAPI_RESULT GetTsRateBps(std::int32_t& rate) override;
    ZQAPI_RESULT GetSdiFrameFormat(bool& valid, std::int32_t& code) override;
    // Not on the cards of type numbers 200-399, nor on a 2152 whose descriptor value is 0.
    ZQAPI_RESULT PolarityControl(std::int32_t value) override;
    // ASI: any address and length.
    ZQAPI_RESULT CheckReadArgs(const std::uint8_t* buffer, std::int32_t count) override;
    ZQAPI_RESULT Read(std::uint8_t* buffer, std::int32_t count) override;
    ZQAPI_RESULT Reset(std::int32_t mode) override;
    ZQAPI_RESULT SetRxControl(std::int32_t value) override;
    ZQAPI_RESULT SetRxMode(std::int32_t mode) override;
    ZQAPI_RESULT GetStatistics(std::int32_t count, ZqStatistic* statistics) override;

    bool IsAsi() const noexcept { return m_stdItem.m_Value == ZQIO_ASI; }
    std::int32_t DmaAlignment() const noexcept { return m_DmaAlignment; }
    std::int32_t FrameSize() const noexcept { return m_FrameSize; }
    std::int32_t SlotSize() const noexcept { return m_SlotSize; }
    std::int32_t DataFormat() const noexcept { return m_DataFormat; }
    std::int64_t FifoSize() const noexcept { return m_FifoSize; }

private:
    ZQAPI_RESULT AttachFrameBuffer();
    ZQAPI_RESULT SizeFifoLocked();
    ZQAPI_RESULT StartReceiveLocked();
    void StopReceive();
    void ReceiveThread();
    std::int64_t RawLoad() const noexcept;
    std::int32_t FormatFlags() const noexcept;
    ZQAPI_RESULT ReadAsi(std::uint8_t* buffer, std::int32_t count);
    ZQAPI_RESULT ReadSdi(std::uint8_t* buffer, std::int32_t count);

    FrameBufImpl m_FrameBuf;
    std::thread m_Thread;
    std::atomic<bool> m_Stop{false};

    // The FIFO: whole frame slots; only Read moves the read position, only the thread the write one.
    std::unique_ptr<std::uint8_t[]> m_FifoStore;
    std::uint8_t* m_Fifo = nullptr;  // 4096-aligned
    std::int64_t m_FifoSize = 0;
    std::atomic<std::int64_t> m_ReadPos{0};
    std::atomic<std::int64_t> m_WritePos{0};
    std::int32_t m_LeftInFrame = 0;
    std::int32_t m_FrameSize = 0;
    std::int32_t m_SlotSize = 0;
    std::int32_t m_DmaAlignment = 32;
    std::recursive_mutex m_Lock;
    std::mutex m_DataMutex;  // with m_DataArrived: a frame was published or reception stopped
    std::condition_variable m_DataArrived;
    std::atomic<std::int32_t> m_RxControl{0};
    std::int32_t m_DataFormat = 32;
    std::atomic<std::uint8_t> m_Overflow{0}, m_OverflowLatched{0};
    std::unique_ptr<std::uint8_t[]> m_BounceStore;
    std::uint8_t* m_Bounce = nullptr;  // 64-byte aligned
    std::int32_t m_BounceCount = 0;
};

// SpiInpChannel: a parallel (SPI) port: NonIpInpChannel that reads the port's SPI mode and SPI
// standard at attach and passes the two SPI-only queries to the port HAL as they are.
class SpiInpChannel : public NonIpInpChannel {
public:
    static constexpr std::int32_t kSpiMode = 6, kSpiStd = 7;
    explicit SpiInpChannel(std::int32_t portIndex) : NonIpInpChannel(portIndex) {}

    ZQAPI_RESULT Attach(Device* device, bool exclusive) override;
    ZQAPI_RESULT SetIoConfigItem(std::int32_t group, std::int32_t value, std::int32_t subValue, std::int64_t extra0 = -1,
                                 std::int64_t extra1 = -1) override;

    ZQAPI_RESULT SpiQuerySingle(std::int32_t query, std::int32_t& value) override;
    ZQAPI_RESULT SpiQueryPair(std::int32_t query, std::int32_t& first, std::int32_t& second) override;

    std::int32_t SpiMode() const noexcept { return m_SpiMode; }
    std::int32_t SpiStd() const noexcept { return m_SpiStd; }

private:
    std::int32_t m_SpiMode = -1, m_SpiStd = -1;
};

}  // namespace Zqapi
